// The recorder program started as a process from a temporary program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/imagedb/DatabaseMoveJournal.h"
#include "monitor/tests/TestSupport.h"
#include "platform/FileLock.h"
#include "platform/MessageBus.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(e.path(), folder).string());
    return names;
}

// A program folder with a copy of the recorder (the program folder is where the executable
// really lies, so a symbolic link would not do), and private runtime and settings folders.
class RecorderProcess : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Virered", program / "Virered");
        fs::permissions(program / "Virered", fs::perms::owner_all);
        fs::create_directory(home / "config");
        fs::create_directory(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
    }
    void AddLanguageLibrary() {
        fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", program / "Dozadeda.dll");
    }
    std::string MessageLog(const std::string& name) const { return home / (name + ".messages"); }

    pid_t Start(const std::string& name, const std::string& dpi, std::vector<std::string> extraEnv = {}) {
        std::vector<std::string> env = {
            "XDG_RUNTIME_DIR=" + (home / "runtime"), "XDG_CONFIG_HOME=" + (home / "config"), "HOME=" + home.Path(),
            "QT_QPA_PLATFORM=offscreen", "VIRERED_MESSAGE_LOG=" + MessageLog(name), "VIRERED_DPI=" + dpi};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::string exe = program / "Virered";
            char* argv[] = {exe.data(), nullptr};
            execve(exe.c_str(), argv, envp.data());
            _exit(127);
        }
        return pid;
    }
    // Waits up to the limit; the exit status, or -1 when the process still runs.
    static int WaitExit(pid_t pid, std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    bool WaitForEndpoint(const std::string& name, std::chrono::seconds limit) {
        rtest::ScopedEnv env("XDG_RUNTIME_DIR", home / "runtime");
        auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            for (const auto& n : vg::BusEndpoints())
                if (n == name) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    rtest::TempFolder program;
    rtest::TempFolder home;
};

TEST_F(RecorderProcess, MissingLanguageLibraryEndsWithTheBuiltInMessageAndTouchesNothing) {
    auto before = Listing(program.Path());
    pid_t pid = Start("only", "96");
    // A start that failed ends with a non-zero status, so a script can tell.
    ASSERT_EQ(WaitExit(pid, std::chrono::seconds(20)), 1);
    EXPECT_EQ(rtest::ReadFile(MessageLog("only")), "0\tError loading Dozadeda.dll\n");
    EXPECT_EQ(Listing(program.Path()), before);
    EXPECT_TRUE(Listing(home / "runtime").empty());  // not even the single-instance lock
}

TEST_F(RecorderProcess, WrongDpiEndsWithString190BeforeAnyWindowAndTouchesNothing) {
    AddLanguageLibrary();
    rtest::WriteFile(program / "Vigilor2.ini", "[General]\r\nLogPath = \"" + program.Path() + "\"\r\nLogDays = 5\r\n");
    auto before = Listing(program.Path());
    pid_t pid = Start("dpi", "120");
    ASSERT_EQ(WaitExit(pid, std::chrono::seconds(20)), 1);
    std::string log = rtest::ReadFile(MessageLog("dpi"));
    EXPECT_EQ(log.rfind("190\t", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_EQ(Listing(program.Path()), before);  // no log file, no settings written
    rtest::ScopedEnv env("XDG_RUNTIME_DIR", home / "runtime");
    EXPECT_FALSE(vg::SingleInstance::IsHeld("Vigilor running!"));
}

// The administration program holds the single-instance name for its whole run. While it moves a
// database (the move holds its journal locked), a recorder started says that the database is
// being moved, not that a recorder runs already, and touches nothing; once the move is over the
// open administration program is refused as before.
TEST_F(RecorderProcess, AStartDuringADatabaseMoveSaysTheDatabaseIsBeingMoved) {
    AddLanguageLibrary();
    rtest::WriteFile(program / "Vigilor2.ini", "[General]\r\nLogPath = \"" + program.Path() + "\"\r\nLogDays = 5\r\n");
    std::unique_ptr<vg::SingleInstance> steward;
    {
        rtest::ScopedEnv env("XDG_RUNTIME_DIR", home / "runtime");
        steward = std::make_unique<vg::SingleInstance>("Vigilor running!");
    }
    ASSERT_TRUE(steward->Acquired());
    {
        vg::DatabaseMoveJournal journal;
        std::string error;
        ASSERT_TRUE(journal.Begin(program.Path() + "/",
                                  {"00408C123456_2", "00408C123456", 2, home.Path() + "/Old/", home.Path() + "/New/"},
                                  &error))
            << error;
        const auto before = Listing(program.Path());
        const pid_t pid = Start("moving", "96");
        ASSERT_EQ(WaitExit(pid, std::chrono::seconds(20)), 1);
        const std::string log = rtest::ReadFile(MessageLog("moving"));
        EXPECT_EQ(log.rfind("4171\t", 0), 0u) << log;
        EXPECT_NE(log.find("00408C123456_2"), std::string::npos) << log;
        EXPECT_EQ(Listing(program.Path()), before);
        EXPECT_TRUE(journal.End(&error)) << error;
    }
    const pid_t pid = Start("open", "96");
    ASSERT_EQ(WaitExit(pid, std::chrono::seconds(20)), 1);
    const std::string log = rtest::ReadFile(MessageLog("open"));
    EXPECT_EQ(log.rfind("155\t", 0), 0u) << log;
}

TEST_F(RecorderProcess, SecondInstanceIsRefusedAndTheFirstRunsOnAndEndsCleanly) {
    AddLanguageLibrary();
    rtest::WriteFile(program / "Vigilor2.ini",
                     "[General]\r\nLogPath              = \"" + program.Path() + "\"\r\nLogDays              = 5\r\n\r\n"
                     "[Screen]\r\nWidth               = 2\r\nHeight              = 2\r\n");
    // A viewer that was running before the recorder hears its call to register again.
    std::string viewerOut = home / "viewer.out";
    pid_t viewer = fork();
    if (viewer == 0) {
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        if (!freopen(viewerOut.c_str(), "w", stdout)) _exit(126);
        std::string peer = std::string(VIGIL_TOOLS_DIR) + "/msgpeer";
        execl(peer.c_str(), peer.c_str(), "listen", "viewer", "--count", "1", "--seconds", "30", (char*)nullptr);
        _exit(127);
    }
    ASSERT_TRUE(WaitForEndpoint("viewer", std::chrono::seconds(10)));

    pid_t first = Start("first", "96");
    ASSERT_TRUE(WaitForEndpoint("Kivo Camera Recorder", std::chrono::seconds(30)));
    ASSERT_EQ(WaitExit(viewer, std::chrono::seconds(10)), 0);
    EXPECT_EQ(rtest::ReadFile(viewerOut), "ready\nFernstead New Image Registration\t2\t0\tKivo Camera Recorder\tpost\n");

    // The first recorder has finished starting once its daily log holds the start entry.
    auto started = [&] {
        for (const auto& e : fs::directory_iterator(program.Path()))
            if (e.path().string().ends_with("_log.txt") && rtest::ReadFile(e.path()).find("Recorder started") != std::string::npos)
                return true;
        return false;
    };
    for (int i = 0; i < 200 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(started());
    auto programBefore = Listing(program.Path());
    auto runtimeBefore = Listing(home / "runtime");
    pid_t second = Start("second", "96");
    ASSERT_EQ(WaitExit(second, std::chrono::seconds(20)), 1);
    EXPECT_EQ(Listing(program.Path()), programBefore);
    EXPECT_EQ(Listing(home / "runtime"), runtimeBefore);
    std::string log = rtest::ReadFile(MessageLog("second"));
    EXPECT_EQ(log.rfind("155\t", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    // The first recorder was not disturbed.
    EXPECT_EQ(WaitExit(first, std::chrono::seconds(0)), -1);
    EXPECT_TRUE(WaitForEndpoint("Kivo Camera Recorder", std::chrono::seconds(1)));

    // SIGTERM (a service manager, a system shutdown) ends the run in order without the exit
    // question, which nobody would answer.
    kill(first, SIGTERM);
    ASSERT_EQ(WaitExit(first, std::chrono::seconds(20)), 0);
    std::string firstLog = rtest::ReadFile(MessageLog("first"));
    EXPECT_EQ(firstLog.find("160\t"), std::string::npos) << firstLog;
    EXPECT_FALSE(WaitForEndpoint("Kivo Camera Recorder", std::chrono::seconds(0)));
    std::string daily;
    for (const auto& e : fs::directory_iterator(program.Path()))
        if (e.path().string().size() > 8 && e.path().string().ends_with("_log.txt")) daily = rtest::ReadFile(e.path());
    EXPECT_NE(daily.find("Recorder started"), std::string::npos) << daily;
    EXPECT_NE(daily.find("Recorder stopped"), std::string::npos) << daily;
}

// Steward was killed after it had switched the camera to the new folder but before the old
// files went: the recorder's start finishes the move before it opens any database, and says so
// in its daily log. A journal of a move that had not reached the switch is undone instead.
TEST_F(RecorderProcess, AStartSettlesAMoveThatWasCutOff) {
    AddLanguageLibrary();
    const std::string oldRoot = home / "old/", newRoot = home / "new/";
    struct Camera {
        std::string key;
        int camera;
        bool switched;
    } cameras[] = {{"00408C123456_1", 1, true}, {"00408C123456_2", 2, false}};
    std::string ini = "[General]\r\nLogPath = \"" + program.Path() + "\"\r\nLogDays = 5\r\n\r\n"
                      "[Screen]\r\nWidth = 2\r\nHeight = 2\r\n\r\n[00408C123456]\r\n";
    for (const Camera& c : cameras) {
        ini += "DatabasePath" + std::to_string(c.camera) + " = \"" + (c.switched ? newRoot : oldRoot) + "\"\r\n";
        for (const std::string& root : {oldRoot, newRoot}) {
            fs::create_directories(root + c.key);
            rtest::WriteFile(root + c.key + "/" + c.key + ".pqz", "index");
            rtest::WriteFile(root + c.key + "/" + c.key + "_00001.pic", "images");
        }
        rtest::WriteFile(program / ("DatabaseMove-" + c.key + ".journal"),
                         "[DatabaseMove]\nKey=" + c.key + "\nSection=00408C123456\nCamera=" + std::to_string(c.camera) +
                             "\nFrom=" + oldRoot + "\nTo=" + newRoot + "\nEnd=1\n");
    }
    rtest::WriteFile(program / "Vigilor2.ini", ini);
    pid_t pid = Start("settle", "96");
    auto started = [&] {
        for (const auto& e : fs::directory_iterator(program.Path()))
            if (e.path().string().ends_with("_log.txt") && rtest::ReadFile(e.path()).find("Recorder started") != std::string::npos)
                return true;
        return false;
    };
    for (int i = 0; i < 600 && !started() && WaitExit(pid, std::chrono::seconds(0)) == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(started());
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitExit(pid, std::chrono::seconds(20)), 0);
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.key);
        const std::string kept = (c.switched ? newRoot : oldRoot) + c.key + "/", gone = (c.switched ? oldRoot : newRoot) + c.key + "/";
        EXPECT_EQ(rtest::ReadFile(kept + c.key + "_00001.pic"), "images");
        EXPECT_TRUE(fs::exists(kept + c.key + ".pqz"));
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_FALSE(fs::exists(program / ("DatabaseMove-" + c.key + ".journal")));
    }
    std::string daily;
    for (const auto& e : fs::directory_iterator(program.Path()))
        if (e.path().string().ends_with("_log.txt")) daily = rtest::ReadFile(e.path());
    EXPECT_NE(daily.find("finished the move of 00408C123456_1"), std::string::npos) << daily;
    EXPECT_NE(daily.find("undid the move of 00408C123456_2"), std::string::npos) << daily;
}

}  // namespace
