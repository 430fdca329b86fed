// The Steward program started as a process from a private program folder.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/FileLock.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/main/StewardApp.h"

namespace fs = std::filesystem;

namespace {

// Each test gets two fresh temporary folders. program holds the Steward executable and any files a
// test puts beside it, and home stands for the user's home with its config and runtime folders.
class StewardProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy, not a link: the program folder is where the executable really lies.
        fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Steward", program / "Steward");
        // Owner read, write and execute are granted so that execve can run the copy.
        fs::permissions(program / "Steward", fs::perms::owner_all);
        fs::create_directories(home / "config");
        fs::create_directories(home / "runtime");
        // The runtime folder is owner-only, as an XDG runtime folder is expected to be.
        fs::permissions(home / "runtime", fs::perms::owner_all);
    }
    // Only tests that call this give Steward its language library. Without it, Steward stops at
    // the built-in message, as the first test shows.
    void AddLanguageLibrary() {
        fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Stewardl.dll", program / "Stewardl.dll");
    }
    // Runs Steward to its end (at most 60 s) and returns the recorded messages.
    std::string Run() {
        WaitExit(Start());
        return stest::ReadFile(home / "messages.txt");
    }
    // Forks and execs Steward with only the variables in env, so its profile, runtime lock and
    // message log all land in the test's home folder. Returns the child's pid without waiting for
    // it.
    pid_t Start() {
        const std::string log = home / "messages.txt";
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (home / "runtime"), "XDG_CONFIG_HOME=" + (home / "config"),
                                        "HOME=" + home.Path(), "QT_QPA_PLATFORM=offscreen", "VG_MESSAGE_LOG=" + log,
                                        "VG_DPI=96"};
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> envp;
            // The pointers refer into env's strings, which stay alive in the child until execve
            // replaces the process.
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::string exe = program / "Steward";
            char* argv[] = {exe.data(), nullptr};
            execve(exe.c_str(), argv, envp.data());
            // This is reached only when execve fails; _exit leaves without running the test
            // framework's exit handlers in the forked copy.
            _exit(127);
        }
        return pid;
    }
    // Polls every 20 ms instead of blocking, so a hung Steward is killed after 60 s and reaped,
    // and the test records a failure instead of hanging.
    void WaitExit(pid_t pid) {
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "Steward did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Maps every path below the program folder to its content, or to "<folder>" for anything that
    // is not a regular file. Two snapshots compare equal only when no file was added, removed or
    // changed.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(program.Path()))
            files[e.path().string()] = e.is_regular_file() ? stest::ReadFile(e.path().string()) : "<folder>";
        return files;
    }

    vg::test::TempFolder program;
    vg::test::TempFolder home;
};

}  // namespace

TEST_F(StewardProcess, WithoutTheLanguageLibraryOnlyTheBuiltInMessageAppears) {
    stest::WriteFile(program / "Vigilor2.ini", "[General]\r\nLogDays = 3\r\n");
    const auto before = Contents();
    // Each line of the log is a number, a tab and the text. Here there is exactly message 0 with
    // the loading error.
    EXPECT_EQ(Run(), "0\tError loading Stewardl.dll\n");
    EXPECT_EQ(Contents(), before);
    EXPECT_TRUE(fs::is_empty(home / "config"));  // no profile access before the message
}

TEST_F(StewardProcess, WhileTheRecorderRunsItShows148AndChangesNoFile) {
    AddLanguageLibrary();
    stest::WriteFile(program / "Vigilor2.ini", "[General]\r\nLogDays = 3\r\n");
    const auto before = Contents();
    // Sets XDG_RUNTIME_DIR in this test process too, so the lock taken here lives in the same
    // runtime folder that the child sees.
    vg::test::ScopedEnv runtime("XDG_RUNTIME_DIR", home / "runtime");
    vg::SingleInstance recorder(steward::kSingleInstanceName);  // what the recorder holds
    ASSERT_TRUE(recorder.Acquired());
    const std::string messages = Run();
    EXPECT_EQ(messages.substr(0, 4), "148\t") << messages;
    // Exactly one line is expected: message 148 and nothing after it.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1);
    EXPECT_EQ(Contents(), before);
}

TEST_F(StewardProcess, RunsHoldingTheLockAndATerminateClosesItWritingTheFiles) {
    AddLanguageLibrary();
    const pid_t pid = Start();
    vg::test::ScopedEnv runtime("XDG_RUNTIME_DIR", home / "runtime");
    bool held = false;
    // Allows up to 600 polls of 50 ms, that is 30 s, for the child to take the single-instance
    // lock.
    for (int i = 0; i < 600 && !held; ++i) {
        held = vg::SingleInstance::IsHeld(steward::kSingleInstanceName);
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(held);
    // The start entry of the daily log is written once the window has loaded.
    auto logWritten = [&] {
        for (const auto& e : fs::recursive_directory_iterator(program.Path()))
            if (e.path().string().ends_with("_log.txt")) return true;
        return false;
    };
    for (int i = 0; i < 600 && !logWritten(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(logWritten());
    kill(pid, SIGTERM);
    WaitExit(pid);
    // After SIGTERM the lock is released, all five settings files exist in the program folder, and
    // no message was recorded.
    EXPECT_FALSE(vg::SingleInstance::IsHeld(steward::kSingleInstanceName));
    for (const char* f : {"Vigilor2.ini", "Events.ini", "Regions.ini", "Record.sch", "Sound.sch"})
        EXPECT_TRUE(fs::exists(program / f)) << f;
    EXPECT_EQ(stest::ReadFile(home / "messages.txt"), "");
}

TEST_F(StewardProcess, ATerminateAsksNothingAndLeavesAFileThatDidNotLoadAsItIs) {
    AddLanguageLibrary();
    // Its headers lost: told at start, and at close only the administrator may have it replaced.
    const std::string damaged = "LogDays = 3\r\nNoDevices = 1\r\n[00408C000001]\r\nDeviceId = 8\r\n";
    // The file lacks the section header, so it does not load.
    stest::WriteFile(program / "Vigilor2.ini", damaged);
    const pid_t pid = Start();
    auto logWritten = [&] {
        for (const auto& e : fs::recursive_directory_iterator(program.Path()))
            if (e.path().string().ends_with("_log.txt")) return true;
        return false;
    };
    for (int i = 0; i < 600 && !logWritten(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(logWritten());
    // The start message is recorded once the window has shown it.
    for (int i = 0; i < 600 && stest::ReadFile(home / "messages.txt").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGTERM);
    WaitExit(pid);
    // The recording presenter would answer Yes to a question: none may be asked.
    const std::string messages = stest::ReadFile(home / "messages.txt");
    // The first message must be 5003 and no 5004 may follow, and the damaged file must stay byte
    // for byte as it was written.
    EXPECT_EQ(messages.substr(0, 5), "5003\t") << messages;
    EXPECT_EQ(messages.find("5004\t"), std::string::npos) << messages;
    EXPECT_EQ(stest::ReadFile(program / "Vigilor2.ini"), damaged);
}
