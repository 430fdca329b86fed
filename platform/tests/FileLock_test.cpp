/*
 * Tests the file-based locks NamedMutex and SingleInstance, together with the RuntimeFolder and
 * RuntimeFilePath mapping from lock names to files. The fixture points XDG_RUNTIME_DIR at a
 * private temporary folder for each test. LockHolder forks a child process that takes a lock,
 * reports the outcome through one pipe and holds the lock until the parent closes a second pipe or
 * kills the child. The cross-process tests use it to check exclusion between processes and the
 * release of the lock when the holder dies.
 */
#include "platform/FileLock.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TempFolder.h"

using namespace std::chrono_literals;
using vg::NamedMutex;
using vg::SingleInstance;

namespace {

// Every test gets its own runtime folder, so parallel test processes never share a lock name.
class FileLockTest : public ::testing::Test {
protected:
    // runtime_ is declared before env_, so the folder exists before XDG_RUNTIME_DIR points at it;
    // destruction runs in reverse, restoring the variable before the folder goes.
    vg::test::TempFolder runtime_;
    vg::test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path().c_str()};
};

// A child process that takes a lock and holds it until the parent closes the pipe (or kills it).
class LockHolder {
public:
    // Chooses whether the child takes a NamedMutex or a SingleInstance.
    enum Kind { kMutex, kInstance };
    LockHolder(Kind kind, const std::string& name) {
        int up[2], down[2];
        // If a pipe cannot be made, no child is started, Acquired stays false and Release has
        // nothing to wait for.
        if (pipe(up) != 0 || pipe(down) != 0) return;
        pid_ = fork();
        // The child closes the pipe ends it does not use; otherwise the parent closing down[1]
        // would never give the child's read an end of file.
        if (pid_ == 0) {
            close(up[0]);
            close(down[1]);
            char ok = 0;
            if (kind == kMutex) {
                NamedMutex m(name);
                ok = m.TryLock() ? 1 : 0;
                (void)!write(up[1], &ok, 1);
                // The child blocks here with the lock object still in scope, so the lock is held
                // until the parent closes its end.
                char c;
                (void)!read(down[0], &c, 1);
            } else {
                SingleInstance s(name);
                ok = s.Acquired() ? 1 : 0;
                (void)!write(up[1], &ok, 1);
                char c;
                (void)!read(down[0], &c, 1);
            }
            // _exit makes the forked copy skip the atexit handlers and static destructors it
            // inherited from the test process.
            _exit(0);
        }
        // Closing up[1] here lets the read below return end of file if the child dies before it
        // reports, instead of blocking.
        close(up[1]);
        close(down[0]);
        release_ = down[1];
        char ok = 0;
        // True only if the child wrote the byte 1; a failed lock or an early end of file both give
        // false.
        acquired_ = read(up[0], &ok, 1) == 1 && ok == 1;
        close(up[0]);
    }
    ~LockHolder() { Release(); }
    bool Acquired() const { return acquired_; }
    void Release() {
        // Closing the write end wakes the child's read, so the child drops its lock and exits;
        // Reap then waits until that exit is complete.
        if (release_ >= 0) close(release_);
        release_ = -1;
        Reap();
    }
    void Kill() {
        // SIGKILL skips the child's destructors, so only the end of the process frees the lock.
        if (pid_ > 0) kill(pid_, SIGKILL);
        Release();
    }

private:
    void Reap() {
        // pid_ is set to -1 afterwards, so a second Release or the destructor does not wait again.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int release_ = -1;
    bool acquired_ = false;
};

}  // namespace

TEST_F(FileLockTest, RuntimeFolderFollowsXdgRuntimeDir) {
    // The folder is returned with a trailing slash.
    EXPECT_EQ(vg::RuntimeFolder(), runtime_.Path() + "/");
}

TEST_F(FileLockTest, RuntimeFolderFallsBackToPrivateTmpFolder) {
    // Without XDG_RUNTIME_DIR the fallback must be a real folder, not a symlink (hence lstat),
    // with mode 0700 and owned by the effective user.
    vg::test::ScopedEnv noXdg("XDG_RUNTIME_DIR", nullptr);
    const std::string folder = vg::RuntimeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    ASSERT_EQ(lstat(folder.substr(0, folder.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(FileLockTest, RuntimeFilePathKeepsNamesDistinctAndInsideTheFolder) {
    const std::string folder = vg::RuntimeFolder();
    struct Case {
        std::string name, file;
    } cases[] = {
        {"Vigilor running!", "Vigilor%20running%21.lock"},
        {"a/b", "a%2Fb.lock"},
        {"a_b", "a_b.lock"},
        {"../etc/passwd", "%2E.%2Fetc%2Fpasswd.lock"},
        {".hidden", "%2Ehidden.lock"},
        {"", "%00.lock"},
        {"/HOME/USER/AUDIO/CAM_1_lock", "%2FHOME%2FUSER%2FAUDIO%2FCAM_1_lock.lock"},
    };
    // As the cases show, characters other than letters, digits and underscore are percent-encoded
    // in hex; a leading dot becomes %2E and '/' becomes %2F, so no name is hidden or leaves the
    // folder. The empty name becomes %00.
    for (const Case& c : cases) EXPECT_EQ(vg::RuntimeFilePath(c.name, ".lock"), folder + c.file) << c.name;
    // Long names stay within the file-name limit and distinct.
    const std::string a = vg::RuntimeFilePath(std::string(400, 'x') + "a", ".lock");
    const std::string b = vg::RuntimeFilePath(std::string(400, 'x') + "b", ".lock");
    EXPECT_NE(a, b);
    // 401 characters plus the suffix would exceed the 255-byte file-name limit, yet the two names
    // must still map to different files.
    EXPECT_LE(a.size() - folder.size(), 255u);
}

TEST_F(FileLockTest, NamedMutexExcludesASecondObjectInTheSameProcess) {
    NamedMutex a("audio_lock"), b("audio_lock");
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    EXPECT_TRUE(a.Lock());
    // Two objects in one process exclude each other, so the lock is not tied to the process alone.
    EXPECT_FALSE(b.TryLock());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(b.Lock(80));
    // A timed Lock fails only after waiting at least its timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
    a.Unlock();
    EXPECT_TRUE(b.TryLock());
    EXPECT_FALSE(a.TryLock());
    b.Unlock();
    NamedMutex other("another");
    EXPECT_TRUE(other.TryLock());  // names are independent
}

TEST_F(FileLockTest, NamedMutexLockWaitsForARelease) {
    NamedMutex a("m"), b("m");
    ASSERT_TRUE(a.Lock(0));
    std::thread t([&] {
        std::this_thread::sleep_for(50ms);
        a.Unlock();
    });
    // Lock(5000) succeeds once the thread unlocks a, about 50 ms later.
    EXPECT_TRUE(b.Lock(5000));
    t.join();
    // Destroying the holder releases the lock too.
    {
        NamedMutex c("m2");
        ASSERT_TRUE(c.Lock());
    }
    // c's destructor released m2 when its block ended.
    NamedMutex d("m2");
    EXPECT_TRUE(d.TryLock());
}

TEST_F(FileLockTest, NamedMutexExcludesAnotherProcess) {
    LockHolder child(LockHolder::kMutex, "shared");
    ASSERT_TRUE(child.Acquired());
    NamedMutex m("shared");
    EXPECT_FALSE(m.TryLock());
    EXPECT_FALSE(m.Lock(50));
    child.Release();
    // Release has already reaped the child, so the lock is free when Lock runs.
    EXPECT_TRUE(m.Lock(5000));
    // The other process now waits for us.
    LockHolder second(LockHolder::kMutex, "shared");
    EXPECT_FALSE(second.Acquired());
}

TEST_F(FileLockTest, ForFileLocksAnExistingFileAndRefusesAMissingOne) {
    const std::string file = runtime_ / "audio.idx";
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // Two ForFile objects on the same path exclude each other just as two named objects do.
    NamedMutex a = NamedMutex::ForFile(file);
    NamedMutex b = NamedMutex::ForFile(file);
    ASSERT_TRUE(a.IsValid());
    EXPECT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock());
    NamedMutex moved(std::move(a));  // the lock moves with the object
    // The moved-from object becomes invalid, and the lock stays held by moved.
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(b.TryLock());
    moved.Unlock();
    EXPECT_TRUE(b.TryLock());

    NamedMutex missing = NamedMutex::ForFile(runtime_ / "no such file");
    EXPECT_FALSE(missing.IsValid());
    // An invalid mutex fails every lock attempt.
    EXPECT_FALSE(missing.Lock(10));
    EXPECT_FALSE(missing.TryLock());
    missing.Unlock();  // harmless
}

TEST_F(FileLockTest, SingleInstanceInOneProcess) {
    const std::string name = "Vigilor running!";
    EXPECT_FALSE(SingleInstance::IsHeld(name));
    {
        SingleInstance first(name);
        EXPECT_TRUE(first.Acquired());
        EXPECT_TRUE(SingleInstance::IsHeld(name));
        SingleInstance second(name);
        EXPECT_FALSE(second.Acquired());
        // Checks that a failed guard does not release or disturb the lock held by first.
        EXPECT_TRUE(SingleInstance::IsHeld(name));  // the failed guard took nothing away
    }
    EXPECT_FALSE(SingleInstance::IsHeld(name));
    SingleInstance again(name);
    EXPECT_TRUE(again.Acquired());
    EXPECT_FALSE(again.Failed());
    SingleInstance taken(name);
    EXPECT_FALSE(taken.Failed());  // held elsewhere is not a failure

    // A lock file that cannot be opened is a failure, not "already running".
    ASSERT_EQ(mkdir(vg::RuntimeFilePath("broken", ".lock").c_str(), 0700), 0);
    SingleInstance broken("broken");
    EXPECT_FALSE(broken.Acquired());
    EXPECT_TRUE(broken.Failed());
}

TEST_F(FileLockTest, SingleInstanceAcrossProcessesEndsWithTheHolder) {
    const std::string name = "Vigilor running!";
    LockHolder child(LockHolder::kInstance, name);
    ASSERT_TRUE(child.Acquired());
    EXPECT_TRUE(SingleInstance::IsHeld(name));
    {
        SingleInstance mine(name);
        EXPECT_FALSE(mine.Acquired());
    }
    child.Kill();  // even a process that dies without cleaning up gives the name back
    // Kill has reaped the child, so the lock is free before IsHeld looks.
    EXPECT_FALSE(SingleInstance::IsHeld(name));
    SingleInstance mine(name);
    EXPECT_TRUE(mine.Acquired());
    LockHolder late(LockHolder::kInstance, name);
    EXPECT_FALSE(late.Acquired());
}

TEST_F(FileLockTest, IsHeldProbeDoesNotMakeAStartingGuardFail) {
    const std::string name = "probe";
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        while (!stop) SingleInstance::IsHeld(name);
    });
    int acquired = 0;
    for (int i = 0; i < 50; ++i) {
        SingleInstance s(name);
        acquired += s.Acquired() ? 1 : 0;
    }
    stop = true;
    prober.join();
    // Every guard must win, so a probe must never make the name look held while a guard is being
    // built.
    EXPECT_EQ(acquired, 50);
}
