// Steward on settings files it cannot make sense of: the administrator is told at start, and a
// file that did not load is replaced at close only when the administrator says so. A device
// whose driver library is missing keeps every line of every file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <random>

#include "common/config/SettingsCheck.h"
#include "steward/core/StewardStrings.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/main/MainDlg.h"

using namespace steward;
namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t n) {
    std::mt19937 gen(30);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::string Without(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

}  // namespace

TEST(DamagedSettings, AFileThatDidNotLoadIsToldAndReplacedOnlyWhenTheAdministratorSaysSo) {
    const auto yes = vg::MessageAnswer::Yes, no = vg::MessageAnswer::No;
    const std::vector<unsigned> toldAndAsked = {str::kDamagedSettings, str::kReplaceDamaged};
    const struct {
        const char* what;
        std::function<void(const std::string& folder)> damage;
        vg::MessageAnswer answer;  // to "replace it?"
        std::vector<unsigned> messages;
        bool replaced;  // the damaged file was written over
        const char* told = "";  // part of the first message: what is wrong
    } cases[] = {
        {"[General] header lost: named as such, the device is there with its driver",
         [](const std::string& f) {
             stest::WriteFile(f + "Vigilor2.ini", Without(stest::ReadFile(f + "Vigilor2.ini"), "[General]\r\n"));
         },
         no, toldAndAsked, false, "entries stand outside any section: a section header was lost"},
        {"a device's header lost, kept",
         [](const std::string& f) {
             stest::WriteFile(f + "Vigilor2.ini", Without(stest::ReadFile(f + "Vigilor2.ini"), "[00408C000001]\r\n"));
         },
         no, toldAndAsked, false, "device 00408C000001 is listed in [Devices] without a section"},
        {"a zero byte in a label, replaced",
         [](const std::string& f) {
             std::string text = stest::ReadFile(f + "Vigilor2.ini");
             text.insert(text.find("Front door") + 5, std::string(1, '\0'));
             stest::WriteFile(f + "Vigilor2.ini", text);
         },
         yes, toldAndAsked, true, "what could be read from it is shown"},
        {"20 KB of random bytes, kept", [](const std::string& f) { stest::WriteFile(f + "Vigilor2.ini", RandomBytes(20000)); },
         no, toldAndAsked, false},
        {"an empty file, kept", [](const std::string& f) { stest::WriteFile(f + "Vigilor2.ini", ""); }, no, toldAndAsked, false},
        {"headers lost, kept",
         [](const std::string& f) {
             const std::string text = stest::ReadFile(f + "Vigilor2.ini");
             stest::WriteFile(f + "Vigilor2.ini", Without(Without(text, "[General]\r\n"), "[Devices]\r\n"));
         },
         no, toldAndAsked, false},
        {"headers lost, replaced",
         [](const std::string& f) {
             const std::string text = stest::ReadFile(f + "Vigilor2.ini");
             stest::WriteFile(f + "Vigilor2.ini", Without(Without(text, "[General]\r\n"), "[Devices]\r\n"));
         },
         yes, toldAndAsked, true},
        {"Events.ini unreadable, kept",
         [](const std::string& f) {
             fs::remove(f + "Events.ini");
             fs::create_directory(f + "Events.ini");
         },
         no, toldAndAsked, false},
        {"the driver library missing: no question, every line kept",
         [](const std::string& f) { fs::remove(f + "Devices/A_Four.dll"); }, yes, {str::kDevicesWithoutDriver}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stest::StewardFixture fx;
        const std::string folder = fx.ProgramFolder();
        stest::WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}, {"00408C000002", "Yard", "10.0.0.5"}});
        c.damage(folder);
        const auto before = stest::Snapshot(folder);
        fx.messages.AnswerFor(str::kReplaceDamaged, c.answer);
        {
            CMainDlg dlg(folder, nullptr, nullptr);
            ASSERT_TRUE(dlg.OnInitDialog());
            dlg.OnCancel();
        }
        EXPECT_EQ(fx.messages.Ids(), c.messages);
        if (!fx.messages.Entries().empty())
            EXPECT_NE(fx.messages.Entries()[0].text.find(c.told), std::string::npos) << fx.messages.Entries()[0].text;
        const auto after = stest::Snapshot(folder);
        if (c.replaced) {
            EXPECT_NE(after.at("Vigilor2.ini"), before.at("Vigilor2.ini"));
            EXPECT_NE(after.at("Vigilor2.ini").find("[General]"), std::string::npos);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

TEST(DamagedSettings, DevicesWithoutTheirDriverAreNamedAndBackWithTheDriver) {
    stest::StewardFixture fx;
    const std::string folder = fx.ProgramFolder();
    stest::WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
    fs::rename(folder + "Devices/A_Four.dll", folder + "A_Four.dll");
    {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.OnCancel();
    }
    ASSERT_EQ(fx.messages.Entries().size(), 1u);
    EXPECT_NE(fx.messages.Entries()[0].text.find("\"Front door\" (00408C000001, model 8)"), std::string::npos)
        << fx.messages.Entries()[0].text;
    fs::rename(folder + "A_Four.dll", folder + "Devices/A_Four.dll");
    CMainDlg dlg(folder, nullptr, nullptr);
    ASSERT_TRUE(dlg.OnInitDialog());
    const auto* record = dlg.Document().devices.Lookup("00408C000001");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Label, "Front door");
    ASSERT_EQ(record->events.size(), 1u);
    EXPECT_EQ(record->events[0][0].name, "Door Front door");
    EXPECT_EQ(dlg.Document().settings.cells[0].device, "00408C000001");
    dlg.OnCancel();
}

// Something else in a settings file's place (a FIFO, a folder, a link to nothing): Steward and the
// recorder's start-up check name it at once instead of hanging on it, and nothing is written over
// it, even when the administrator agrees to replace damaged files.
TEST(DamagedSettings, ASettingsFileThatIsNoRegularFileIsNamedAtOnceAndNeverReplaced) {
    const std::vector<std::string> files = {"Vigilor2.ini", "Events.ini", "Regions.ini", "Record.sch", "Sound.sch"};
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        fs::file_type type;
    } kinds[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, fs::file_type::directory},
        {"a dangling link", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }, fs::file_type::symlink},
    };
    for (const std::string& file : files) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(file + " as " + k.what);
            stest::StewardFixture fx;
            const std::string folder = fx.ProgramFolder();
            stest::WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
            fs::remove(folder + file);
            k.make(folder + file);
            fx.messages.AnswerFor(str::kReplaceDamaged, vg::MessageAnswer::Yes);
            // A reader that blocks on the FIFO is let go by a writer opening it, and fails.
            std::atomic<bool> done{false};
            std::thread watchdog([&] {
                for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (done || k.type != fs::file_type::fifo) return;
                ADD_FAILURE() << "a reader blocked on the FIFO";
                while (!done) {
                    const int fd = open((folder + file).c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            const std::vector<std::string> unusable = vg::config::UnusableSettingsFiles(folder);
            {
                CMainDlg dlg(folder, nullptr, nullptr);
                ASSERT_TRUE(dlg.OnInitDialog());
                dlg.OnCancel();
            }
            done = true;
            watchdog.join();
            ASSERT_EQ(unusable.size(), 1u);
            EXPECT_EQ(unusable[0].rfind(file, 0), 0u) << unusable[0];
            ASSERT_FALSE(fx.messages.Entries().empty());
            EXPECT_EQ(fx.messages.Entries()[0].id, str::kDamagedSettings);
            EXPECT_NE(fx.messages.Entries()[0].text.find("not a regular file"), std::string::npos)
                << fx.messages.Entries()[0].text;
            EXPECT_EQ(fs::symlink_status(folder + file).type(), k.type) << "it was written over";
        }
    }
}
