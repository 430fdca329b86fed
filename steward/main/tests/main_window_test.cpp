// Steward's main window on a private program folder: tree texts, label editing, device delete,
// closing, the outside servers, the administrator password and the dpi check.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "common/config/PasswordCipher.h"
#include "common/config/RegistryProfile.h"
#include "common/imagedb/ImageDatabase.h"
#include "monitor/core/RecorderSettings.h"
#ifdef STEWARD_HAVE_RECORDER_CAMERA
#include "monitor/camera/CameraSettings.h"
#endif
#include "platform/MessageBus.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "platform/tests/LineEnds.h"
#include "steward/core/StewardStrings.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/main/AreaHooks.h"
#include "steward/main/MainDlg.h"
#include "steward/main/OutsidePrograms.h"
#include "steward/wizard/DeviceProbe.h"

using namespace steward;
using vg::config::CDeviceRecord;
using stest::kFiles;
using stest::Snapshot;
using stest::WriteConfiguration;
namespace fs = std::filesystem;

namespace {

class MainWindow : public ::testing::Test {
protected:
    stest::StewardFixture fx;
    std::string folder = fx.ProgramFolder();
};

}  // namespace

TEST_F(MainWindow, TreeShowsDevicesWithTheirCamerasAndEditsLabels) {
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}, {"00408C000002", "Yard", "10.0.0.5"}});
    CMainDlg dlg(folder, nullptr, nullptr);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "102_main_window");
    QTreeWidget* tree = vg::ui::Control<QTreeWidget>(dlg, kTreeId);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* front = tree->findItems("Front door (127.0.0.1)", Qt::MatchExactly).value(0);
    ASSERT_NE(front, nullptr);
    ASSERT_EQ(front->childCount(), 4);
    EXPECT_EQ(front->child(2)->text(0), "Camera 3");
    EXPECT_EQ(dlg.BeginLabelEditText(front), "Front door");

    // Buttons follow the selection: delete for a device, nothing device-wide for a camera.
    auto* del = vg::ui::Control<QPushButton>(dlg, btn::kDelete);
    EXPECT_FALSE(del->isEnabled());
    tree->setCurrentItem(front);
    EXPECT_TRUE(del->isEnabled());
    tree->setCurrentItem(front->child(0));
    EXPECT_FALSE(del->isEnabled());

    const struct {
        QTreeWidgetItem* item;
        QString text;
        std::vector<unsigned> messages;
        QString shown;
    } cases[] = {
        {front, "YARD", {str::kDuplicateDeviceLabel}, "Front door (127.0.0.1)"},
        {front, "Gate \"1\"", {str::kUnstorableText}, "Front door (127.0.0.1)"},
        {front, "Gate", {}, "Gate (127.0.0.1)"},
        {front->child(1), "camera 3", {str::kDuplicateCameraLabel}, "Camera 2"},
        {front->child(1), "Drive", {}, "Drive"},
    };
    for (const auto& c : cases) {
        fx.messages.Clear();
        dlg.OnEndLabelEdit(c.item, c.text);
        EXPECT_EQ(fx.messages.Ids(), c.messages) << c.text.toStdString();
        EXPECT_EQ(c.item->text(0), c.shown);
    }
    // Through the tree's own edit box: it starts with the label alone, Enter ends the edit.
    tree->setCurrentItem(front);
    tree->editItem(front);
    QApplication::processEvents();
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Gate");
    editor->setText("Gate A");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
    EXPECT_EQ(front->text(0), "Gate A (127.0.0.1)");
    dlg.OnCancel();
    const std::string saved = stest::ReadFile(folder + "Vigilor2.ini");
    EXPECT_NE(saved.find("\"Gate A\""), std::string::npos);
    EXPECT_NE(saved.find("\"Drive\""), std::string::npos);
}

TEST_F(MainWindow, ClosingUnchangedWritesEveryFileBackByteForByte) {
    // Two devices in different buckets of the device map (one bucket would swap them).
    ASSERT_NE(vg::config::CDeviceMap::Bucket("00408C000001"), vg::config::CDeviceMap::Bucket("00408C000002"));
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}, {"00408C000002", "Yard", "10.0.0.5"}});
    const auto before = Snapshot(folder);
    for (const auto& name : kFiles) ASSERT_TRUE(fs::exists(folder + name)) << name;
    {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
        EXPECT_TRUE(dlg.Closed());
    }
    EXPECT_EQ(Snapshot(folder), before);
    EXPECT_TRUE(fx.messages.Ids().empty());
}

// Labels written on Windows hold Windows-1252 bytes: the tree shows their letters, a label
// confirmed as shown and a Close without a change keep every file byte for byte; a label typed
// in other letter case is the same label; a changed one is stored as UTF-8.
TEST_F(MainWindow, LabelsWrittenInWindows1252ShowTheirLettersAndStayAsReadUntilChanged) {
    WriteConfiguration(folder, {{"00408C000001", "Caf\xe9 \x80", "127.0.0.1"}});
    std::string ini = stest::ReadFile(folder + "Vigilor2.ini");
    const std::string camera2 = "\"Camera 2\"";
    ASSERT_NE(ini.find(camera2), std::string::npos);
    ini.replace(ini.find(camera2), camera2.size(), "\"T\xfcr\"");
    stest::WriteFile(folder + "Vigilor2.ini", ini);
    const auto before = Snapshot(folder);
    const QString device = QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac"), door = QString::fromUtf8("T\xc3\xbcr");
    {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        vg::ui::SaveShot(dlg, stest::ShotFolder(), "102_main_window_windows_1252");
        QTreeWidget* tree = vg::ui::Control<QTreeWidget>(dlg, kTreeId);
        QTreeWidgetItem* front = tree->topLevelItem(0);
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(front->text(0), device + " (127.0.0.1)");
        EXPECT_EQ(dlg.BeginLabelEditText(front), device);
        EXPECT_EQ(front->child(1)->text(0), door);
        dlg.OnEndLabelEdit(front, device);
        dlg.OnEndLabelEdit(front->child(1), door);
        dlg.OnEndLabelEdit(front->child(2), QString::fromUtf8("t\xc3\xbcr"));
        EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kDuplicateCameraLabel});
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
    }
    EXPECT_EQ(Snapshot(folder), before);
    {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        QTreeWidgetItem* front = vg::ui::Control<QTreeWidget>(dlg, kTreeId)->topLevelItem(0);
        dlg.OnEndLabelEdit(front->child(1), door + " 2");
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
    }
    const std::string saved = stest::ReadFile(folder + "Vigilor2.ini");
    EXPECT_NE(saved.find("\"T\xc3\xbcr 2\""), std::string::npos);
    EXPECT_NE(saved.find("\"Caf\xe9 \x80\""), std::string::npos);
}

// A hand-written list and a camera with its own head (model 12) whose pan/tilt/zoom values say
// "none": what the recorder reads from them (the order it works through the devices, whether it
// moves the camera) is the same after Steward was opened and closed, the device without a driver
// (model 77) included. A camera with its own head added in Steward gets its head and comes last.
TEST_F(MainWindow, ClosingUnchangedKeepsTheListOrderAndTheHeadValuesTheRecorderReads) {
    fx.AddDriver(std::string(STEWARD_FAKE_DRIVERS) + "B_Ptz.dll");
    // 00408C000001 and 00408C000012 share a bucket of the device map, which turns them round.
    ASSERT_EQ(vg::config::CDeviceMap::Bucket("00408C000001"), vg::config::CDeviceMap::Bucket("00408C000012"));
    stest::WriteFile(folder + "Vigilor2.ini",
                     "[General]\r\nLogPath=" + folder + "Log\r\n\r\n[Devices]\r\nNoDevices=3\r\n"
                     "Device1=00408C000099\r\nDevice2=00408C000001\r\nDevice3=00408C000012\r\n\r\n"
                     "[00408C000099]\r\nDeviceId=77\r\n\r\n"
                     "[00408C000001]\r\nDeviceId=8\r\nLabel=Front\r\n\r\n"
                     "[00408C000012]\r\nDeviceId=12\r\nLabel=Yard\r\nCom1Driver=0\r\nPtzDriver1=0\r\nPtzAddress1=0\r\n");
    // The list in the recorder's order, and per device the values its camera reader takes.
    auto recorderView = [&] {
        const vg::ProfileFile ini = vg::ProfileFile::Load(folder + "Vigilor2.ini");
        std::string view;
        for (int d = 1; d <= ini.GetInt("Devices", "NoDevices", 0); ++d) {
            const std::string id = ini.GetString("Devices", "Device" + std::to_string(d), "");
            view += id + ":";
            for (const char* key : {"Com1Driver", "PtzDriver1", "PtzAddress1"}) view += " " + std::to_string(ini.GetInt(id, key, 0));
            view += "\n";
        }
        return view;
    };
    const std::string before = recorderView();
    EXPECT_EQ(before, "00408C000099: 0 0 0\n00408C000001: 0 0 0\n00408C000012: 0 0 0\n");
    auto run = [&](const std::function<void(CMainDlg&)>& change) {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        change(dlg);
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
        EXPECT_TRUE(dlg.Closed());
    };
    run([](CMainDlg&) {});
    EXPECT_EQ(recorderView(), before);
    EXPECT_NE(stest::ReadFile(folder + "Vigilor2.ini").find("[00408C000099]\r\nDeviceId=77\r\n"), std::string::npos);

    run([&](CMainDlg& dlg) {
        CDeviceSetupInfo added;
        added.identifier = "00408C000020";
        added.Label = "Gate";
        added.ftpPort = 21;
        added.httpPort = 80;
        auto& doc = dlg.Document();
        doc.devices.SetAt(NewDeviceRecord(added, {}, doc.drivers.FindByTypeName("fake ptz"), folder));
    });
    EXPECT_EQ(recorderView(), before + "00408C000020: 1 1 1\n");
}

// Files an editor or an old tool left with LF or CR alone as line ends, or the three in turn, are
// read whole (every device in the tree, no message), and Close writes back what the files with CR
// LF give, byte for byte.
TEST_F(MainWindow, SettingsFilesWithAnyLineEndsAreReadWholeAndWrittenBackTheSame) {
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}, {"00408C000002", "Yard", "10.0.0.5"}});
    const auto written = Snapshot(folder);
    vg::UserProfile profile = vg::config::OpenUserProfile();
    for (const auto& ends : vg::test::kOtherLineEnds) {
        SCOPED_TRACE(::testing::PrintToString(ends));
        for (const auto& name : kFiles) stest::WriteFile(folder + name, vg::test::WithLineEnds(written.at(name), ends));
        fx.messages.Clear();
        {
            CMainDlg dlg(folder, &profile, nullptr);
            ASSERT_TRUE(dlg.OnInitDialog());
            EXPECT_EQ(vg::ui::Control<QTreeWidget>(dlg, kTreeId)->topLevelItemCount(), 2);
            EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
            EXPECT_TRUE(dlg.Closed());
        }
        EXPECT_EQ(Snapshot(folder), written);
        EXPECT_TRUE(fx.messages.Ids().empty());
    }
}

namespace {

// A file as Steward wrote it with notes at every kind of place: the top, after the first header's
// bracket, before the first section's second key, at that section's end, before the second header
// (after the empty line), at the end of the file.
std::string WithNotes(std::string text, const std::string& name) {
    text.insert(text.find("\r\n"), " ; the first section");
    text.insert(text.find("\r\n", text.find("\r\n") + 2) + 2, "# before the second key\r\nnote without an equals sign\r\n");
    text.insert(text.find("\r\n\r\n") + 2, "; the end of the first section\r\n");
    text.insert(text.find("\r\n\r\n") + 4, "; about the second section\r\n");
    return "; " + name + ", kept by hand\r\n" + text + "; the end of " + name + "\r\n";
}

// Each note (a line that is neither a header nor a key, or the text after a header's bracket) and
// what it stands before: the header or key of the next line that is no note, "" for the empty
// line that ends a section, "(end)" for the end of the file.
std::map<std::string, std::string> NotePlaces(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
        end = std::min(text.find("\r\n", at), text.size());
        lines.push_back(text.substr(at, end - at));
    }
    auto isNote = [](const std::string& l) {
        return !l.empty() && l[0] != '[' && (l[0] == ';' || l[0] == '#' || l.find('=') == std::string::npos);
    };
    auto place = [](const std::string& l) {
        if (l.empty() || l[0] == '[') return l.substr(0, l.find(']') + 1);
        return l.substr(0, l.find_last_not_of(' ', l.find('=') - 1) + 1);
    };
    std::map<std::string, std::string> places;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == '[' && lines[i].back() != ']')
            places[lines[i].substr(lines[i].find(']') + 1)] = place(lines[i]);
        if (!isNote(lines[i])) continue;
        size_t next = i + 1;
        while (next < lines.size() && isNote(lines[next])) ++next;
        places[lines[i]] = next < lines.size() ? place(lines[next]) : "(end)";
    }
    return places;
}

}  // namespace

// An administrator's notes stay where they were written in every settings file: a Close without a
// change writes each file back byte for byte, and after a change to values of every file each note
// still stands before the header, key or section end it stood before.
TEST_F(MainWindow, ClosingKeepsTheNotesOfEverySettingsFileWhereTheyStood) {
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}, {"00408C000002", "Yard", "10.0.0.5"}});
    auto close = [&](const std::function<void(CStewardDocument&)>& change) {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        change(dlg.Document());
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
        EXPECT_TRUE(dlg.Closed());
    };
    close([](CStewardDocument& doc) {  // a range in every schedule file
        for (CDeviceRecord* r : doc.devices.Records())
            for (auto& camera : r->cameras)
                for (auto& list : camera.schedules)
                    if (list.empty()) list.push_back({100, 200});
    });
    std::map<std::string, std::string> noted;
    for (const auto& name : kFiles) {
        noted[name] = WithNotes(stest::ReadFile(folder + name), name);
        stest::WriteFile(folder + name, noted[name]);
    }
    close([](CStewardDocument&) {});
    EXPECT_EQ(Snapshot(folder), noted);
    EXPECT_TRUE(fx.messages.Ids().empty());

    close([](CStewardDocument& doc) {
        doc.settings.general.LogDays = 9;
        for (CDeviceRecord* r : doc.devices.Records()) {
            r->events[0][0].name += " 2";
            r->cameras[0].grid.Set(0, 0, false);
            for (auto& list : r->cameras[0].schedules) list.push_back({300, 400});
        }
    });
    for (const auto& name : kFiles) {
        const std::string saved = stest::ReadFile(folder + name);
        EXPECT_NE(saved, noted[name]) << name << " did not change";
        EXPECT_EQ(NotePlaces(saved), NotePlaces(noted[name])) << name << ":\n" << saved;
    }
}

// A hand-written file that leaves keys out: what the recorder's readers make of it is the same
// after Steward was opened and closed, and a key whose missing value two of them take differently
// (the password) stays out.
TEST_F(MainWindow, ClosingUnchangedLeavesTheRecorderReadingKeysAHandWrittenFileLeftOutAsBefore) {
    const std::string id = "00408C000001";
    stest::WriteFile(folder + "Vigilor2.ini",
                     "[General]\r\nArchiveEnabled=1\r\n\r\n[Devices]\r\nNoDevices=1\r\nDevice1=" + id + "\r\n\r\n"
                     "[Cameras]\r\nMonitorDevice01=" + id + "\r\n\r\n"
                     "[" + id + "]\r\nDeviceId=8\r\nLabel=Front\r\nIPAddress=127.0.0.1\r\nAudioAge=3\r\nAudioAgeType=1\r\n"
                     "TimeLapseMode1=1\r\nTimeLapse1=2\r\n");
    auto recorderView = [&] {
        const vg::ProfileFile ini = vg::ProfileFile::Load(folder + "Vigilor2.ini");
        const vg::GeneralSettings g = vg::ReadGeneralSettings(ini, nullptr);
        std::string view = "log \"" + g.logPath + "\" " + std::to_string(g.logDays) + " days, archive at " +
                           std::to_string(g.archiveHour) + ":" + std::to_string(g.archiveMinute) +
                           (g.archiveMaxAge > 0 ? " with" : " without") + " an age limit\n";
        const std::vector<vg::TileCamera> tiles = vg::ReadCameraLayout(ini, 16, [](int) { return true; });
        view += "tile 1: " + tiles[0].section + " camera " + std::to_string(tiles[0].camera) + "\n";
#ifdef STEWARD_HAVE_RECORDER_CAMERA
        const vg::CameraSettings c = vg::ReadCameraSettings(ini, vg::ProfileFile(), id, 1);
        view += c.address + " password \"" + c.password + "\" half size " + std::to_string(c.halfsize) + " every " +
                std::to_string(c.frameIntervalMs) + " ms, audio kept " + std::to_string(c.audioAgeMins) + " min\n";
#endif
        // As the device's event programming reads it.
        view += "events password \"" + ini.GetString(id, "Password", "") + "\"\n";
        return view;
    };
    const std::string before = recorderView();
    for (int round = 0; round < 2; ++round) {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kClose));
        EXPECT_TRUE(dlg.Closed());
        EXPECT_EQ(recorderView(), before) << "round " << round;
    }
    EXPECT_FALSE(vg::ProfileFile::Load(folder + "Vigilor2.ini").Find(id, "Password").has_value());
}

TEST_F(MainWindow, EscapeDoesNotCloseAndAFailedSaveIsShown) {
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
    CMainDlg dlg(folder, nullptr, nullptr);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &escape);
    EXPECT_FALSE(dlg.Closed());
    // A text the files cannot carry that slipped in is reported at close, not dropped silently.
    dlg.Document().devices.Records()[0]->cameras[0].Label = "bad\nlabel";
    const std::string before = stest::ReadFile(folder + "Vigilor2.ini");
    dlg.OnCancel();
    EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kSaveFailed});
    EXPECT_EQ(stest::ReadFile(folder + "Vigilor2.ini"), before);
}

TEST_F(MainWindow, DeleteRemovesTheDatabasesAndOnlyEmptyFolders) {
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
    // Camera 1 has a database; camera 2's folder also holds a file of someone else's.
    {
        vg::ImageDatabase db;
        db.SetPath(folder, 1, "00408C000001");
        ASSERT_NE(db.Open(0, 1), 0);
        const std::string jpeg("\xff\xd8\xff\xe0 picture \xff\xd9", 15);
        db.AddImage(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()), nullptr, 0, 0);
        db.Close();
    }
    ASSERT_TRUE(fs::exists(folder + "00408C000001_1/00408C000001_1.pqz"));
    // The camera's audio archive lies beside its images and goes with them.
    stest::WriteFile(folder + "00408C000001_1/audio.idx", "index");
    stest::WriteFile(folder + "00408C000001_1/4242.adt", "audio");
    fs::create_directories(folder + "00408C000001_2");
    stest::WriteFile(folder + "00408C000001_2/notes.txt", "keep");

    CMainDlg dlg(folder, nullptr, nullptr);
    ASSERT_TRUE(dlg.OnInitDialog());
    QTreeWidget* tree = dlg.Tree();
    dlg.OnDeleteDevice();  // nothing selected
    EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kNoSelection});
    tree->setCurrentItem(tree->topLevelItem(0));
    fx.messages.Clear();
    fx.messages.AnswerFor(str::kConfirmDeleteDevice, vg::MessageAnswer::No);
    dlg.OnDeleteDevice();
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    fx.messages.AnswerFor(str::kConfirmDeleteDevice, vg::MessageAnswer::Yes);
    EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kDelete));
    EXPECT_EQ(fx.messages.Entries().back().text.find("Front door") != std::string::npos, true);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_FALSE(fs::exists(folder + "00408C000001_1"));
    EXPECT_TRUE(fs::exists(folder + "00408C000001_2/notes.txt"));
    EXPECT_TRUE(dlg.Document().settings.cells[0].Empty());
    dlg.OnCancel();
    EXPECT_EQ(stest::ReadFile(folder + "Vigilor2.ini").find("00408C000001"), std::string::npos);
}

// Steward was killed while it copied camera 1's database to another folder, before the settings
// named it: its next start removes the copies, and the camera's images are all where the
// settings say.
TEST_F(MainWindow, AStartUndoesADatabaseMoveCutOffBeforeTheSwitch) {
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
    const std::string key = "00408C000001_1", newRoot = fx.Home() + "/New/";
    {
        vg::ImageDatabase db;
        db.SetPath(folder, 1, "00408C000001");
        ASSERT_NE(db.Open(0, 1), 0);
        const std::string jpeg("\xff\xd8\xff\xe0 picture \xff\xd9", 15);
        for (int i = 0; i < 3; ++i)
            db.AddImage(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()), nullptr, 0, 0);
        db.Close();
    }
    fs::create_directories(newRoot + key);
    for (const auto& e : fs::directory_iterator(folder + key)) fs::copy_file(e.path(), newRoot + key + "/" + e.path().filename().string());
    stest::WriteFile(vg::DatabaseMoveJournalPath(folder, key), "[DatabaseMove]\nKey=" + key + "\nSection=00408C000001\nCamera=1\nFrom=" +
                                                                   folder + "\nTo=" + newRoot + "\nEnd=1\n");
    CMainDlg dlg(folder, nullptr, nullptr);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_FALSE(fs::exists(newRoot + key));
    EXPECT_FALSE(fs::exists(vg::DatabaseMoveJournalPath(folder, key)));
    EXPECT_EQ(dlg.Document().devices.Lookup("00408C000001")->cameras[0].DatabasePath, folder);
    vg::ImageDatabase db;
    db.SetPath(folder, 1, "00408C000001");
    ASSERT_NE(db.Open(0, 0), 0);
    EXPECT_EQ(db.GetImageCount(), 3u);
    db.Close();
    dlg.OnCancel();
}

TEST_F(MainWindow, OutsideServersAreToldToStopAndStartedAgainFromTheProgramFolder) {
    WriteConfiguration(folder, {});
    vg::BusEndpoint http;
    ASSERT_TRUE(http.Open(kHttpServerTitle));
    const std::string marker = fx.Home() + "/started";
    stest::WriteFile(folder + kHttpServerProgram, "#!/bin/sh\necho \"$0\" > '" + marker + "'\n");
    fs::permissions(folder + kHttpServerProgram, fs::perms::owner_all);
    stest::WriteFile(folder + kFeedServerProgram, "#!/bin/sh\necho feed > '" + marker + ".feed'\n");
    fs::permissions(folder + kFeedServerProgram, fs::perms::owner_all);
    {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        auto message = http.Receive(5000);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->name, kShutdownMessage);
        EXPECT_EQ(message->wParam, 0);
        EXPECT_EQ(message->lParam, 0);
        dlg.OnCancel();
    }
    // Only the server that ran at start is started again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(marker + ".feed"));
    EXPECT_FALSE(StartProgram(folder, "missing.exe"));
}

TEST_F(MainWindow, AdministratorPasswordAndDpiChecksCloseTheWindowWritingTheFiles) {
    const std::string stored = vg::config::EncipherPassword("secret");
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}}, true, stored);
    vg::UserProfile profile = vg::config::OpenUserProfile();
    struct Case {
        const char* typed;
        const char* dpi;
        bool opens;
        std::vector<unsigned> messages;
    } cases[] = {{"wrong", "96", false, {str::kAdminPasswordWrong}},
                 {"secret", "96", true, {}},
                 {"secret", "120", false, {str::kWrongDpi}}};
    for (const auto& c : cases) {
        fx.messages.Clear();
        vg::test::ScopedEnv dpi("VG_DPI", c.dpi);
        fs::remove(folder + "Regions.ini");
        vg::ui::ModalScript script(stest::ShotFolder());
        script.Then("144", [&](QDialog& d) {
            vg::ui::Control<QLineEdit>(d, 1029)->setText(c.typed);
            vg::ui::ClickControl(d, 1);
        });
        CMainDlg dlg(folder, &profile, nullptr);
        EXPECT_EQ(dlg.OnInitDialog(), c.opens) << c.typed << " " << c.dpi;
        EXPECT_EQ(dlg.Closed(), !c.opens);
        EXPECT_EQ(fx.messages.Ids(), c.messages);
        EXPECT_TRUE(script.Problems().empty());
        dlg.OnCancel();
        EXPECT_TRUE(fs::exists(folder + "Regions.ini"));  // written on every close
    }
}

TEST_F(MainWindow, AreaHooksRunForTheirButtonsAndTheWindowDoesTheRest) {
    WriteConfiguration(folder, {{"00408C000001", "Front door", "127.0.0.1"}});
    AreaHooks saved = Hooks();
    AreaHooks& hooks = Hooks();
    hooks.deviceSettings = [](CMainDlg& w) {
        // A device settings dialog that gives the device a new identifier and one camera less.
        w.SelectedDevice()->identifier = "00408C000009";
        return true;
    };
    hooks.schedules = [](CMainDlg&) { return true; };
    int cameraCalls = 0;
    hooks.cameraProperties = [&](CMainDlg& w) {
        EXPECT_EQ(w.SelectedCamera(), 2);
        EXPECT_EQ(w.SelectedCameraText(), "Camera 3");
        ++cameraCalls;
        return false;
    };
    {
        CMainDlg dlg(folder, nullptr, nullptr);
        ASSERT_TRUE(dlg.OnInitDialog());
        QTreeWidget* tree = dlg.Tree();
        tree->setCurrentItem(tree->topLevelItem(0)->child(2));
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kCameraProperties));
        EXPECT_EQ(cameraCalls, 1);
        EXPECT_FALSE(vg::ui::ClickControl(dlg, btn::kDeviceSettings));  // a camera item
        tree->setCurrentItem(tree->topLevelItem(0));
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kDeviceSettings));
        EXPECT_NE(dlg.Document().devices.Lookup("00408C000009"), nullptr);
        EXPECT_EQ(dlg.Document().devices.Lookup("00408C000001"), nullptr);
        EXPECT_EQ(dlg.Tree()->topLevelItemCount(), 1);

        // The about box and the schedules message without devices.
        vg::ui::ModalScript script(stest::ShotFolder());
        script.Then("100", [](QDialog& d) {
            EXPECT_EQ(vg::ui::Control<QLabel>(d, 1037)->text(), "Kivo Camera Recorder 1.00");
            EXPECT_EQ(d.windowTitle(), "Orn Administrator");
            vg::ui::ClickControl(d, 1);
        });
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kAbout));
        EXPECT_TRUE(script.Problems().empty());
        dlg.Document().devices.RemoveAll();
        EXPECT_TRUE(vg::ui::ClickControl(dlg, btn::kSchedules));
        EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kNoDeviceForSchedules});
        dlg.OnCancel();
    }
    hooks = saved;
}

TEST(StewardDocument, ReleaseWaitsForDeviceWorkInProgress) {
    stest::StewardFixture fx;
    CStewardDocument doc(fx.ProgramFolder(), nullptr);
    ASSERT_EQ(doc.LoadDrivers(), 1);
    std::atomic<bool> workEnded{false};
    auto work = std::make_unique<CStewardDocument::WorkGuard>(doc);
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(doc.drivers.GetSize(), 1);  // still loaded while the work runs
        workEnded = true;
        work.reset();
    });
    doc.Release();
    EXPECT_TRUE(workEnded);
    EXPECT_EQ(doc.drivers.GetSize(), 0);
    worker.join();
}
