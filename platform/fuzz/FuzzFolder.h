#pragma once
// A fresh folder for each fuzz input, removed afterwards, so no input sees another's files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vg::fuzz {

class FuzzFolder {
public:
    FuzzFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vg-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~FuzzFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;
    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const void* data, size_t size) const {
        std::ofstream(*this / name, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
    }

private:
    std::string path_;
};

// Splits an input into parts: each part but the last is preceded by its length (two bytes,
// little-endian); a length past the end takes the rest.
class InputParts {
public:
    InputParts(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    std::string Next() {
        if (end_ - p_ < 2) return Rest();
        size_t n = size_t(p_[0]) | size_t(p_[1]) << 8;
        p_ += 2;
        if (n > size_t(end_ - p_)) n = size_t(end_ - p_);
        std::string part(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return part;
    }
    std::string Rest() {
        std::string part(reinterpret_cast<const char*>(p_), size_t(end_ - p_));
        p_ = end_;
        return part;
    }
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace vg::fuzz
