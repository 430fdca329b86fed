#pragma once
// Shared helpers of the image-database tests: temporary folders and JPEG-like byte blocks.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ImageDbEnv.h"

namespace vg::test {

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/imagedb-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path_ = ::mkdtemp(buf.data());
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A byte block that starts like a JPEG and whose content is a function of the seed, so that a
// reader can check every byte it gets back.
inline std::vector<uint8_t> FakeJpeg(uint32_t seed, size_t size = 0) {
    if (size == 0) size = 200 + (seed * 7919u) % 3000;
    std::vector<uint8_t> v(size);
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345;
        v[i] = static_cast<uint8_t>(x >> 16);
    }
    v[0] = 0xFF;
    v[1] = 0xD8;
    v[2] = 0xFF;
    v[size - 2] = 0xFF;
    v[size - 1] = 0xD9;
    return v;
}

inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs body in a child process; its exit code (128 + signal when killed).
inline int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the engine reports while the object lives (from any thread of this process).
struct CollectedReports {
    std::mutex mu;
    std::vector<std::string> lines;
    CollectedReports() {
        ImageDbEnv::Current().report = [this](const std::string& t) {
            std::lock_guard<std::mutex> lock(mu);
            lines.push_back(t);
        };
    }
    ~CollectedReports() { ImageDbEnv::Reset(); }
};

}  // namespace vg::test
