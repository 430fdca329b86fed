/*
 * Tests for UserProfile, a per-user settings file read and written through ProfileFile. The tests
 * cover where the file lives, its modes, values read back by a second object, refusal to replace
 * anything that is not a regular file, two processes writing at once, and stores edited by hand or
 * damaged. Each test gets its own temporary folder as XDG_CONFIG_HOME, so every store it writes
 * lands there and is removed afterwards.
 */
#include "platform/UserProfile.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <chrono>
#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

const char* const kCompany = "Kivo Vazivazevoveze";
const char* const kProfile = "Kivo Camera Recorder";

class UserProfileTest : public ::testing::Test {
protected:
    vg::test::TempFolder config_;
    // config_ is declared first, so it is built first and its path exists before env_ points the
    // variable at it; destruction runs in reverse, so the variable is restored before the folder
    // goes.
    vg::test::ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path().c_str()};
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // Gives 0 when stat fails, so a missing file fails any mode check instead of matching one.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST_F(UserProfileTest, LivesUnderTheConfigFolderWithPrivateModes) {
    vg::UserProfile store(kCompany, kProfile);
    // The config folder, then the company name as a folder, then the profile name with ".ini".
    EXPECT_EQ(store.Path(), config_.Path() + "/Kivo Vazivazevoveze/Kivo Camera Recorder.ini");
    EXPECT_EQ(store.GetString("General", "AdminPassword", "none"), "none");  // nothing written yet
    EXPECT_EQ(store.GetInt("General", "UpdateClock", 3600), 3600);

    // This first write creates the company folder and the file, and the lines below check their
    // modes.
    ASSERT_TRUE(store.WriteString("General", "AdminPassword", "00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(ModeOf(store.Path()), 0600u);
    EXPECT_EQ(ModeOf(config_.Path() + "/Kivo Vazivazevoveze"), 0700u);
}

TEST_F(UserProfileTest, ValuesReadBackAndChangeOneAtATime) {
    vg::UserProfile store(kCompany, kProfile);
    ASSERT_TRUE(store.WriteString("Mail", "Server", "smtp.example.com"));
    ASSERT_TRUE(store.WriteInt("Mail", "Port", 25));
    ASSERT_TRUE(store.WriteString("Mail", "Sender", "  padded  "));
    ASSERT_TRUE(store.WriteInt("SMS", "Delay", -5));
    // Section and key names match ignoring case, so this replaces Port=25 rather than adding a
    // key.
    ASSERT_TRUE(store.WriteInt("mail", "PORT", 587));  // same key, other case

    vg::UserProfile other(kCompany, kProfile);  // a second user of the store sees it all
    EXPECT_EQ(other.GetString("MAIL", "server", ""), "smtp.example.com");
    EXPECT_EQ(other.GetInt("Mail", "Port", 0), 587);
    EXPECT_EQ(other.GetString("Mail", "Sender", ""), "  padded  ");
    EXPECT_EQ(other.GetInt("SMS", "Delay", 0), -5);
    // A buffer of 5 holds 4 characters and the terminator, so "smtp.example.com" comes back as
    // "smtp".
    EXPECT_EQ(other.GetString("Mail", "Server", "", 5), "smtp");

    EXPECT_TRUE(store.DeleteKey("Mail", "Server"));
    EXPECT_FALSE(store.DeleteKey("Mail", "Server"));
    // A separate object sees the deletion, so its reads are expected to reflect the file as it is
    // now.
    EXPECT_EQ(other.GetString("Mail", "Server", "gone"), "gone");
    EXPECT_EQ(other.GetInt("Mail", "Port", 0), 587);
    EXPECT_EQ(ModeOf(store.Path()), 0600u);
}

TEST_F(UserProfileTest, FallsBackToHomeConfigAndKeepsNamesOneComponent) {
    vg::test::ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    vg::test::ScopedEnv home("HOME", config_.Path().c_str());
    // The slashes become "_", so "../escape/x" is the single file name ".._escape_x.ini".
    vg::UserProfile store(kCompany, "../escape/x");
    EXPECT_EQ(store.Path(), config_.Path() + "/.config/Kivo Vazivazevoveze/.._escape_x.ini");
    ASSERT_TRUE(store.WriteString("General", "A", "1"));
    EXPECT_EQ(ModeOf(config_.Path() + "/.config"), 0700u);

    // A relative XDG_CONFIG_HOME is passed over, and the path falls back to HOME/.config again.
    vg::test::ScopedEnv relative("XDG_CONFIG_HOME", "relative/folder");  // not absolute: ignored
    EXPECT_EQ(vg::UserProfile(kCompany, kProfile).Path(),
              config_.Path() + "/.config/Kivo Vazivazevoveze/Kivo Camera Recorder.ini");
}

// Something else where the store belongs (a folder, a FIFO, a link to nothing) is read as
// nothing without blocking and never replaced by a write.
TEST_F(UserProfileTest, AStoreThatCannotBeReadIsNotOverwritten) {
    const struct {
        const char* what;
        std::function<int(const std::string&)> make;
        mode_t type;  // S_IFMT bits lstat must still see
    } cases[] = {
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700); }, S_IFDIR},
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, S_IFIFO},
        {"a dangling link", [](const std::string& p) { return symlink((p + ".gone").c_str(), p.c_str()); }, S_IFLNK},
    };
    vg::UserProfile store(kCompany, kProfile);
    ASSERT_EQ(mkdir((config_.Path() + "/Kivo Vazivazevoveze").c_str(), 0700), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.make(store.Path()), 0);
        // Under a watchdog: a reader blocked on the FIFO is let go by a writer opening it.
        auto done = std::async(std::launch::async, [&] {
            return std::make_pair(store.GetString("General", "A", "none"), store.WriteString("General", "A", "1"));
        });
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked";
            // After the 10-second limit, this keeps opening the FIFO for writing without blocking
            // until the call returns. That open fails while no reader has it open, so the loop
            // retries, and once it succeeds the blocked reader is let go.
            while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                if (const int fd = open(store.Path().c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
        }
        const auto [read, written] = done.get();
        EXPECT_EQ(read, "none");
        EXPECT_FALSE(written);
        struct stat st {};
        ASSERT_EQ(lstat(store.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "it was replaced";
        // The object is removed so that the next case can make its own at the same path.
        std::filesystem::remove(store.Path());
    }
}

// Two programs changing different values at the same moment: neither change is lost.
TEST_F(UserProfileTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
    constexpr int kKeys = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            vg::UserProfile store(kCompany, kProfile);
            bool ok = true;
            // "&& ok" comes after the call, so every write still runs after an earlier one has
            // failed.
            for (int i = 0; i < kKeys; ++i) ok = store.WriteInt("P" + std::to_string(c), "K" + std::to_string(i), i) && ok;
            // _exit skips gtest and the fixture's destructors in the child, so only the parent
            // removes the folder.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both processes replace the same file, so all 80 values are found only if neither write is
    // based on a copy that lacks the other process's changes.
    const vg::ProfileFile p = vg::ProfileFile::Load(vg::UserProfile(kCompany, kProfile).Path());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(p.GetInt("P" + std::to_string(c), "K" + std::to_string(i), -1), i) << c << "/" << i;
}

// A store written by hand: CR alone as line end is read like CR LF and a write keeps every other
// section and key; a store that cannot be understood is read as far as it goes, named, and never
// rewritten (a write that changes nothing is no write).
TEST_F(UserProfileTest, AHandWrittenStoreKeepsWhatItHolds) {
    vg::UserProfile store(kCompany, kProfile);
    ASSERT_EQ(mkdir((config_.Path() + "/Kivo Vazivazevoveze").c_str(), 0700), 0);
    auto write = [&](const std::string& text) { std::ofstream(store.Path(), std::ios::binary) << text; };
    auto read = [&] {
        std::ifstream in(store.Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // CR alone ends each line here.
    write("[Mail]\rSMTPServer=mail.example.com\rSubject=Alarm\r[SMS]\rCOMPort=COM2\r[Extra]\rKeep=1\r");
    EXPECT_EQ(store.Damage(), "");
    EXPECT_EQ(store.GetString("Mail", "Subject", ""), "Alarm");
    ASSERT_TRUE(store.WriteString("Mail", "Subject", "Gate"));
    const vg::ProfileFile p = vg::ProfileFile::Load(store.Path());
    EXPECT_EQ(p.Sections(), (std::vector<std::string>{"Mail", "SMS", "Extra"}));
    EXPECT_EQ(std::make_tuple(p.GetString("Mail", "SMTPServer", ""), p.GetString("Mail", "Subject", ""),
                              p.GetString("SMS", "COMPort", ""), p.GetString("Extra", "Keep", "")),
              std::make_tuple("mail.example.com", "Gate", "COM2", "1"));

    // The three texts are a zero byte in a value, text after a header's bracket, and an entry
    // outside any section.
    const std::string damaged[] = {
        std::string("[Mail]\r\nSubject=Door") + '\0' + "open\r\nServer=x\r\n",
        "[Mail]Subject=" + std::string(1 << 20, 'j') + "\r\nSubject=Door\r\nServer=x\r\n",
        "Subject=Door\r\n",
    };
    for (const std::string& text : damaged) {
        write(text);
        SCOPED_TRACE(store.Damage());
        EXPECT_NE(store.Damage(), "");
        // The write is expected to succeed only when the file already holds Server=x, since that
        // write changes nothing. The third text has no Server, so there it must fail.
        EXPECT_EQ(store.WriteString("Mail", "Server", "x"), text.find("Server=x") != std::string::npos);  // no change
        EXPECT_FALSE(store.WriteString("Mail", "Subject", "Gate"));
        EXPECT_FALSE(store.WriteString("General", "AdminPassword", "00"));
        EXPECT_FALSE(store.DeleteKey("Mail", "Subject"));
        // After all these attempts, the file must still hold the same bytes.
        EXPECT_EQ(read(), text);
    }
}
