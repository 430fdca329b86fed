// Something that is not a regular file where an image file or an index belongs: a FIFO must not
// hang a reader or the writer, and a symlink must not lead either of them out of the database
// folder. Each case runs in a child process under a watchdog, so that a hang fails the test
// instead of stopping it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ImageDatabase.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "TestUtil.h"

namespace vg {
namespace {

using test::FakeJpeg;
using test::TempDir;

constexpr uint64_t kBase = 132000000000000000ull;
constexpr uint64_t kSecond = 10000000ull;

// Runs body in a child process; its text (empty when all went well) comes back through a pipe.
// A child that does not finish within the watchdog's time is killed and reported as hung.
std::string RunWithWatchdog(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string out = body();
        if (!out.empty() && ::write(fds[1], out.data(), out.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    pollfd p{fds[0], POLLIN, 0};
    char buf[512];
    for (;;) {
        const int r = ::poll(&p, 1, 20000);
        if (r <= 0) {
            ::kill(child, SIGKILL);
            out += " HUNG";
            break;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}

std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& n : test::ListDir(folder)) {
        const auto b = test::ReadAll(folder + "/" + n);
        out[n] = std::string(b.begin(), b.end());
    }
    return out;
}

int Walk(const std::string& path) {
    ImageDatabase r;
    r.SetFilePath(path);
    if (!r.Open(1, 0)) return -1;
    int n = 0;
    for (int ok = r.MoveFirst(); ok; ok = r.MoveNext()) ++n;
    return n;
}

struct HostileCase {
    const char* name;
    std::function<void(const std::string& folder, const std::string& outside)> setup;
    const char* reported;  // the file a log line names
    int readerWalk;        // -1: the reader's open is refused
    bool writerAdds;
    int finalWalk;         // after the writer added one image (-1: refused)
};

TEST(HostileFiles, NonRegularAndSymlinkedFilesAreRefusedWithoutBlocking) {
    const ImageStoreOptions saved = ImageStore::DefaultOptions();
    ImageStoreOptions o = saved;
    o.maxFileBytes = 5 * 3016;  // five records a file: ten records make two full files
    ImageStore::SetDefaultOptions(o);
    auto moveOut = [](const std::string& from, const std::string& to) { ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0); };
    const std::vector<HostileCase> cases = {
        {"index is a FIFO",
         [&](const std::string& f, const std::string& out) {
             moveOut(f + "/Cam_1.pqz", out + "/Cam_1.pqz");
             ASSERT_EQ(::mkfifo((f + "/Cam_1.pqz").c_str(), 0644), 0);
         },
         "Cam_1.pqz", -1, false, -1},
        {"index is a symlink to an index elsewhere",
         [&](const std::string& f, const std::string& out) {
             moveOut(f + "/Cam_1.pqz", out + "/Cam_1.pqz");
             ASSERT_EQ(::symlink((out + "/Cam_1.pqz").c_str(), (f + "/Cam_1.pqz").c_str()), 0);
         },
         "Cam_1.pqz", -1, false, -1},
        {"newest image file is a FIFO",
         [&](const std::string& f, const std::string& out) {
             moveOut(f + "/Cam_1_00002.pic", out + "/Cam_1_00002.pic");
             ASSERT_EQ(::mkfifo((f + "/Cam_1_00002.pic").c_str(), 0644), 0);
         },
         "Cam_1_00002.pic", 5, true, 6},
        {"newest image file is a symlink out of the folder",
         [&](const std::string& f, const std::string& out) {
             moveOut(f + "/Cam_1_00002.pic", out + "/Cam_1_00002.pic");
             ASSERT_EQ(::symlink((out + "/Cam_1_00002.pic").c_str(), (f + "/Cam_1_00002.pic").c_str()), 0);
         },
         "Cam_1_00002.pic", 5, true, 6},
        {"next image file is a dangling symlink",
         [&](const std::string& f, const std::string& out) {
             ASSERT_EQ(::symlink((out + "/made.pic").c_str(), (f + "/Cam_1_00003.pic").c_str()), 0);
         },
         "Cam_1_00003.pic", 10, true, 11},
        {"writer lock is a FIFO",
         [&](const std::string& f, const std::string&) { ASSERT_EQ(::mkfifo((f + "/Cam_1.chk").c_str(), 0644), 0); },
         "Cam_1.chk", 10, false, 10},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, outside;
        const std::string path = dir.path() + "/Cam_1.pqz";
        {
            ImageDatabase w;
            w.SetFilePath(path);
            ASSERT_TRUE(w.Open(0, 1));
            for (uint32_t n = 1; n <= 10; ++n) {
                const auto j = FakeJpeg(n, 3000);
                ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), kBase + n * kSecond, n, 0));
            }
            ASSERT_TRUE(w.Close());
        }
        ::unlink((dir.path() + "/Cam_1.chk").c_str());
        c.setup(dir.path(), outside.path());
        const auto outsideBefore = Contents(outside.path());
        const std::string problems = RunWithWatchdog([&] {
            std::string out, log;
            ImageDbEnv::Current().report = [&](const std::string& t) { log += t + "\n"; };
            const int reader = Walk(path);
            if (reader != c.readerWalk)
                out += " reader walked " + std::to_string(reader) + " not " + std::to_string(c.readerWalk) + ";";
            ImageDatabase w;
            w.SetFilePath(path);
            const auto j = FakeJpeg(50, 3000);
            const bool added = w.Open(1, 1) && w.AddImageAt(j.data(), uint32_t(j.size()), kBase + 50 * kSecond, 50, 0);
            w.Close();
            if (added != c.writerAdds) out += std::string(" writer ") + (added ? "added;" : "did not add;");
            const int after = Walk(path);
            if (after != c.finalWalk)
                out += " the last walk found " + std::to_string(after) + " not " + std::to_string(c.finalWalk) + ";";
            if (log.find(c.reported) == std::string::npos) out += " no log line names " + std::string(c.reported) + ";";
            // Every open (three reader walks and the writer, each trying up to three ways) finds
            // the same file again: the line that says what it is is written once.
            std::vector<std::string> lines;
            for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
                const std::string line = log.substr(at, end - at);
                if (line.find("is not a regular file") != std::string::npos &&
                    std::find(lines.begin(), lines.end(), line) != lines.end())
                    out += " written again: " + line + ";";
                lines.push_back(line);
            }
            return out;
        });
        EXPECT_EQ(problems, "");
        EXPECT_EQ(Contents(outside.path()), outsideBefore) << "nothing outside the folder is made or changed";
    }
    ImageStore::SetDefaultOptions(saved);
}

}  // namespace
}  // namespace vg
