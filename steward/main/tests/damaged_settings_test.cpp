// Steward on settings files it cannot make sense of: the administrator is told at start, and a
// file that did not load is replaced at close only when the administrator says so. A device
// whose driver library is missing keeps every line of every file.
#include <gtest/gtest.h>

#include <QLineEdit>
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
#include "steward/alerts/AlertPanels.h"
#include "steward/main/MainDlg.h"
#include "platform/Utf8Text.h"

using namespace steward;
namespace fs = std::filesystem;

namespace {

// The fixed seed 30 gives the same bytes on every run, so a failing case can be rerun; each
// generated number is cut down to one char.
std::string RandomBytes(size_t n) {
    std::mt19937 gen(30);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Random bytes without a line end.
std::string OneLineOfJunk(size_t n) {
    // Turning CR and LF into 'j' keeps the junk on a single line, so the reader meets one line of
    // 1 MB.
    std::string s = RandomBytes(n);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = 'j';
    return s;
}

// Every line already as PrintableText shows it.
bool IsPrintableText(const std::string& text) {
    // at may reach text.size(), so the piece after a final '\n' is checked too: "a\nb" gives "a"
    // and "b", "a\n" gives "a" and "".
    for (size_t at = 0, end; at <= text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        // A line equals its PrintableText form only when nothing in it needed replacing.
        if (vg::PrintableText(line, line.size()) != line) return false;
    }
    return true;
}

// Removes the first occurrence only; when part is absent the text comes back unchanged.
std::string Without(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

}  // namespace

TEST(DamagedSettings, AFileThatDidNotLoadIsToldAndReplacedOnlyWhenTheAdministratorSaysSo) {
    const auto yes = vg::MessageAnswer::Yes, no = vg::MessageAnswer::No;
    // A damaged file gives two messages in this order: what is wrong, then the question whether to
    // replace it.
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
             // Dropping the header line leaves the [General] entries standing before any section.
             stest::WriteFile(f + "Vigilor2.ini", Without(stest::ReadFile(f + "Vigilor2.ini"), "[General]\r\n"));
         },
         no, toldAndAsked, false, "entries stand outside any section: a section header was lost"},
        {"a device's header lost, kept",
         [](const std::string& f) {
             // The device stays listed in [Devices] while its own section header is gone.
             stest::WriteFile(f + "Vigilor2.ini", Without(stest::ReadFile(f + "Vigilor2.ini"), "[00408C000001]\r\n"));
         },
         no, toldAndAsked, false, "device 00408C000001 is listed in [Devices] without a section"},
        {"a zero byte in a label, replaced",
         [](const std::string& f) {
             std::string text = stest::ReadFile(f + "Vigilor2.ini");
             // find gives the 'F' of "Front door"; + 5 lands after "Front", so the zero byte goes
             // just before " door".
             text.insert(text.find("Front door") + 5, std::string(1, '\0'));
             stest::WriteFile(f + "Vigilor2.ini", text);
         },
         yes, toldAndAsked, true, "what could be read from it is shown"},
        {"20 KB of random bytes, kept", [](const std::string& f) { stest::WriteFile(f + "Vigilor2.ini", RandomBytes(20000)); },
         no, toldAndAsked, false},
        {"an empty file, kept", [](const std::string& f) { stest::WriteFile(f + "Vigilor2.ini", ""); }, no, toldAndAsked, false},
        {"one line of 1 MB of junk, kept",
         [](const std::string& f) { stest::WriteFile(f + "Vigilor2.ini", "j" + OneLineOfJunk(1 << 20)); }, no, toldAndAsked,
         false, "the file holds no settings section"},
        {"a header and 1 MB of junk on one line, kept",
         [](const std::string& f) { stest::WriteFile(f + "Vigilor2.ini", "[General]" + OneLineOfJunk(1 << 20)); }, no,
         toldAndAsked, false, "a section header with text after its closing bracket (\"[General]"},
        {"a zero byte in Events.ini, kept",
         [](const std::string& f) {
             std::string text = stest::ReadFile(f + "Events.ini");
             // + 2 puts the zero byte between "Do" and "or" of the event name.
             text.insert(text.find("Door") + 2, std::string(1, '\0'));
             stest::WriteFile(f + "Events.ini", text);
         },
         no, toldAndAsked, false, "Events.ini: a zero byte in ["},
        {"an entry before any section of Record.sch, kept",
         [](const std::string& f) { stest::WriteFile(f + "Record.sch", "Schedule=1\r\n" + stest::ReadFile(f + "Record.sch")); },
         no, toldAndAsked, false, "Record.sch: 1 entries stand outside any section"},
        {"headers lost, kept",
         [](const std::string& f) {
             const std::string text = stest::ReadFile(f + "Vigilor2.ini");
             // Both headers go, so the remaining entries have no section to belong to.
             stest::WriteFile(f + "Vigilor2.ini", Without(Without(text, "[General]\r\n"), "[Devices]\r\n"));
         },
         no, toldAndAsked, false},
        {"headers lost, replaced",
         [](const std::string& f) {
             // The same damage as the case before, but the answer is yes, so the file must be
             // written afresh.
             const std::string text = stest::ReadFile(f + "Vigilor2.ini");
             stest::WriteFile(f + "Vigilor2.ini", Without(Without(text, "[General]\r\n"), "[Devices]\r\n"));
         },
         yes, toldAndAsked, true},
        {"Events.ini unreadable, kept",
         [](const std::string& f) {
             // A folder under the file's name cannot be read as a settings file.
             fs::remove(f + "Events.ini");
             fs::create_directory(f + "Events.ini");
         },
         no, toldAndAsked, false},
        {"the driver library missing: no question, every line kept",
         [](const std::string& f) { fs::remove(f + "Devices/A_Four.dll"); }, yes, {str::kDevicesWithoutDriver}, false},
    };
    // Each case gets its own fixture and folder. The driver-missing case answers yes, yet expects
    // no question and no write: yes alone never causes a replacement.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stest::StewardFixture fx;
        const std::string folder = fx.ProgramFolder();
        stest::WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}, {"00408C000002", "Yard", "10.0.0.5"}});
        c.damage(folder);
        // The snapshot is taken after the damage, so "kept" means the damaged bytes survive the
        // close unchanged.
        const auto before = stest::Snapshot(folder);
        fx.messages.AnswerFor(str::kReplaceDamaged, c.answer);
        {
            // Neither profile nor log is given.
            CMainDlg dlg(folder, nullptr, nullptr);
            // True means the window is still open after the start.
            ASSERT_TRUE(dlg.OnInitDialog());
            // Closing writes every file; this is the step at which a replacement would happen. The
            // block ends the dialog before the checks run.
            dlg.OnCancel();
        }
        // The message ids must match in count and order.
        EXPECT_EQ(fx.messages.Ids(), c.messages);
        if (!fx.messages.Entries().empty())
            EXPECT_NE(fx.messages.Entries()[0].text.find(c.told), std::string::npos) << fx.messages.Entries()[0].text;
        // Whatever bytes a file holds, what is told is printable text.
        for (const auto& m : fx.messages.Entries()) EXPECT_TRUE(IsPrintableText(m.text)) << m.text;
        const auto after = stest::Snapshot(folder);
        if (c.replaced) {
            EXPECT_NE(after.at("Vigilor2.ini"), before.at("Vigilor2.ini"));
            // A written file holds the [General] header again, unlike the damaged one.
            EXPECT_NE(after.at("Vigilor2.ini").find("[General]"), std::string::npos);
        } else {
            // Every file of the folder, not only the damaged one, is byte for byte as before.
            EXPECT_EQ(after, before);
        }
    }
}

TEST(DamagedSettings, DevicesWithoutTheirDriverAreNamedAndBackWithTheDriver) {
    stest::StewardFixture fx;
    const std::string folder = fx.ProgramFolder();
    stest::WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
    // Moving the library out of Devices makes the driver missing while keeping it at hand to put
    // back.
    fs::rename(folder + "Devices/A_Four.dll", folder + "A_Four.dll");
    {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.OnCancel();
    }
    // Only the devices-without-driver message is expected; no file is reported damaged.
    ASSERT_EQ(fx.messages.Entries().size(), 1u);
    // The message names the device by its label, its id and its model.
    EXPECT_NE(fx.messages.Entries()[0].text.find("\"Front door\" (00408C000001, model 8)"), std::string::npos)
        << fx.messages.Entries()[0].text;
    // With the driver back, a second dialog on the same folder must find the device as written,
    // which shows the first run's close kept its lines.
    fs::rename(folder + "A_Four.dll", folder + "Devices/A_Four.dll");
    CMainDlg dlg(folder, nullptr, nullptr);
    ASSERT_TRUE(dlg.OnInitDialog());
    const auto* record = dlg.Document().devices.Lookup("00408C000001");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Label, "Front door");
    ASSERT_EQ(record->events.size(), 1u);
    EXPECT_EQ(record->events[0][0].name, "Door Front door");
    // The first cell of the settings still points at the device.
    EXPECT_EQ(dlg.Document().settings.cells[0].device, "00408C000001");
    dlg.OnCancel();
}

// Something else in a settings file's place (a FIFO, a folder, a link to nothing): Steward and the
// recorder's start-up check name it at once instead of hanging on it, and nothing is written over
// it, even when the administrator agrees to replace damaged files.
TEST(DamagedSettings, ASettingsFileThatIsNoRegularFileIsNamedAtOnceAndNeverReplaced) {
    // Each of the five files is made into each of the three kinds in turn, fifteen runs in all.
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
            // Yes to replacing, so the test shows that even agreement writes nothing over the odd
            // file.
            fx.messages.AnswerFor(str::kReplaceDamaged, vg::MessageAnswer::Yes);
            // A reader that blocks on the FIFO is let go by a writer opening it, and fails.
            std::atomic<bool> done{false};
            // Waits up to 200 x 50 ms = 10 s. If a FIFO run is not done by then, it records a
            // failure and keeps opening the FIFO for writing without blocking, which lets a reader
            // stuck in open go on, so the test ends instead of hanging.
            std::thread watchdog([&] {
                for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // For a folder or a link there is nothing to release, so the thread only waits.
                if (done || k.type != fs::file_type::fifo) return;
                ADD_FAILURE() << "a reader blocked on the FIFO";
                while (!done) {
                    const int fd = open((folder + file).c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            // The recorder's start-up check runs first, on its own, against the same folder.
            const std::vector<std::string> unusable = vg::config::UnusableSettingsFiles(folder);
            {
                CMainDlg dlg(folder, nullptr, nullptr);
                ASSERT_TRUE(dlg.OnInitDialog());
                dlg.OnCancel();
            }
            // Set after the dialog is gone, so the watchdog stops polling and can be joined.
            done = true;
            watchdog.join();
            ASSERT_EQ(unusable.size(), 1u);
            // rfind with position 0 matches only at the start, so the entry must begin with the
            // file's name.
            EXPECT_EQ(unusable[0].rfind(file, 0), 0u) << unusable[0];
            ASSERT_FALSE(fx.messages.Entries().empty());
            EXPECT_EQ(fx.messages.Entries()[0].id, str::kDamagedSettings);
            EXPECT_NE(fx.messages.Entries()[0].text.find("not a regular file"), std::string::npos)
                << fx.messages.Entries()[0].text;
            // symlink_status looks at the entry itself without following a link, so the type must
            // still be the kind that was made.
            EXPECT_EQ(fs::symlink_status(folder + file).type(), k.type) << "it was written over";
        }
    }
}

// The per-user store (e-mail and SMS settings) as an administrator may find it. With CR alone as
// line end it is read whole: the e-mail panel shows its values and a change keeps every other
// section and key. With a zero byte in a text it is named at start and the panel shows the text as
// read, but neither the panel's OK nor Close writes it.
TEST(DamagedSettings, APerUserStoreIsReadWholeAndNeverWrittenWhenItCannotBeUnderstood) {
    // CR alone ends each line; [Extra] is a section no panel knows, used to show that unknown keys
    // are kept.
    const std::string store = "[Mail]\rEnabled=1\rSMTPServer=mail.example.com\rRecipients=a@example.com\rSubject=Door@open\r"
                              "Message=Alarm\r[SMS]\rEnabled=1\rRecipient=+4912345\rCOMPort=COM2\r[Extra]\rKeep=1\r";
    std::string withNul = store;
    // The search starts at "Subject", so the '@' of "Door@open" is hit, not the one in the
    // recipient; the zero byte makes the subject read as "Door".
    withNul[withNul.find('@', withNul.find("Subject"))] = '\0';
    std::string plain = store;
    // A space in place of the '@' gives the subject "Door open".
    plain[plain.find('@', plain.find("Subject"))] = ' ';
    const struct {
        const char* what;
        std::string text;
        const char* shown;  // the subject in the panel
        std::vector<unsigned> messages;
    } cases[] = {
        {"CR alone", plain, "Door open", {}},
        {"a zero byte in the subject", withNul, "Door", {str::kDamagedSettings, steward::kMsgNotStored}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stest::StewardFixture fx;
        const std::string folder = fx.ProgramFolder();
        stest::WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
        vg::UserProfile profile = vg::config::OpenUserProfile();
        fs::create_directories(fs::path(profile.Path()).parent_path());
        stest::WriteFile(profile.Path(), c.text);
        const auto files = stest::Snapshot(folder);
        std::string shown;
        bool enabled = false;
        // Dialog "140" is made to open the e-mail panel; on panel "151" the subject field is read,
        // set to "Gate open" and control 1 clicked. Only a panel left accepted returns Accepted;
        // any other dialog, and a panel whose OK was refused, is rejected.
        const vg::ui::ModalHandler previous = vg::ui::SetModalHandler([&](QDialog& d) {
            if (d.objectName() == "140") EXPECT_TRUE(vg::ui::ClickControl(d, 1031));  // options: "E-mail..."
            if (d.objectName() == "151") {
                auto* subject = d.findChild<QLineEdit*>("1014");
                shown = subject->text().toStdString();
                enabled = subject->isEnabled();
                subject->setText("Gate open");
                EXPECT_TRUE(vg::ui::ClickControl(d, 1));
                if (d.result() == QDialog::Accepted) return int(QDialog::Accepted);
            }
            d.reject();
            return int(QDialog::Rejected);
        });
        {
            // This time the per-user profile is given, so the panels read and write the store.
            CMainDlg dlg(folder, &profile, nullptr);
            ASSERT_TRUE(dlg.OnInitDialog());
            EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kOptions));
            // Closing through the Close button goes the way the administrator's close does,
            // writing every file.
            EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
        }
        // Restores the handler that was in place before the case.
        vg::ui::SetModalHandler(previous);
        EXPECT_EQ(shown, c.shown);
        // The field stays editable even when the store cannot be understood.
        EXPECT_TRUE(enabled);
        EXPECT_EQ(fx.messages.Ids(), c.messages);
        // Nothing the panel did changes any file of the program folder.
        EXPECT_EQ(stest::Snapshot(folder), files);
        if (!c.messages.empty()) {
            // The start message names the store's path and the section and key of the zero byte.
            EXPECT_NE(fx.messages.Entries()[0].text.find(profile.Path() + ": a zero byte in [Mail] Subject"), std::string::npos)
                << fx.messages.Entries()[0].text;
            // The refused OK says why, not only that it failed.
            EXPECT_NE(fx.messages.Entries()[1].text.find("cannot be understood: a zero byte in [Mail] Subject"), std::string::npos)
                << fx.messages.Entries()[1].text;
            // The refused OK and the close leave the store byte for byte as written.
            EXPECT_EQ(stest::ReadFile(profile.Path()), c.text);
            // A damaged store is not compared key by key.
            continue;
        }
        // The original text parsed in memory is compared with the file as written after the edit.
        const vg::ProfileFile before = vg::ProfileFile::Parse(c.text), after = vg::ProfileFile::Load(profile.Path());
        for (const std::string& section : before.Sections())
            for (const std::string& key : before.Keys(section))
                if (key != "Subject") EXPECT_EQ(after.Find(section, key), before.Find(section, key)) << section << " " << key;
        // Only the subject changed, to the text typed into the panel.
        EXPECT_EQ(after.GetString("Mail", "Subject", ""), "Gate open");
    }
}
