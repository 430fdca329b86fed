// The main window offscreen, its controls found by their ids.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <QCoreApplication>
#include <QSlider>
#include <filesystem>
#include <thread>

#include "common/base/JpegImage.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/tests/TestSupport.h"
#include "monitor/ui/CameraViews.h"
#ifdef CAMERA_FAKE_DRIVER
#include "monitor/camera/CameraChannel.h"
#endif
#include "monitor/ui/MonitorDlg.h"
#include "platform/DynamicLibrary.h"
#include "platform/LanguageLibrary.h"
#include "platform/MessageBus.h"
#include "platform/Utf8Text.h"
#ifdef VG_HAVE_CONFIG
#include "common/config/PasswordCipher.h"
#endif

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary program, runtime and config folders, with XDG_RUNTIME_DIR and
// XDG_CONFIG_HOME pointed at the last two. The members are built in declaration order, so the
// variables are already set when `app` is constructed, and `app` is destroyed before they are
// restored.
class MainWindowTest : public ::testing::Test {
protected:
    // The language library is linked into the temporary program folder, and the folder override is
    // set, before LoadLanguageLibrary runs; that call must then succeed with only this folder. The
    // recording presenter is installed first, so any message raised during start-up is recorded
    // and answered Yes instead of being shown.
    void SetUp() override {
        rtest::App();
        fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", program / "Dozadeda.dll");
        vg::SetProgramFolderOverride(program.Folder());
        vg::SetMessagePresenter(&messages);
        ASSERT_TRUE(app.LoadLanguageLibrary());
        app.GetProgramFolder();
        app.SetProfile();
    }
    // The presenter and the folder override are global, so they are reset here; otherwise they
    // would point at this fixture's members after it is gone.
    void TearDown() override {
        vg::SetMessagePresenter(nullptr);
        vg::SetProgramFolderOverride("");
    }
    // A fixture is copied with default options, which fail if Vigilor2.ini already exists, so only
    // one fixture copy per test works. Text is written with WriteFile, which the loop test uses
    // once for each case.
    void UseSettings(const std::string& fixtureOrText, bool isFixture = true) {
        if (isFixture) fs::copy_file(rtest::Fixture(fixtureOrText), program / "Vigilor2.ini");
        else rtest::WriteFile(program / "Vigilor2.ini", fixtureOrText);
    }
    // isHidden is true only for a widget hidden itself, so a control counts as shown whether or
    // not the dialog is on screen. A null widget counts as neither shown nor enabled.
    static bool Shown(QWidget* w) { return w && !w->isHidden(); }
    static bool Enabled(QWidget* w) { return w && w->isEnabled(); }

    rtest::TempFolder program;
    rtest::TempFolder runtime;
    rtest::TempFolder config;
    rtest::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    rtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Path()};
    // Answers Yes to every question and keeps each message's id and text for the checks.
    vg::RecordingPresenter messages{vg::MessageAnswer::Yes};
    CMonitorApp app;
};

TEST_F(MainWindowTest, ControlColumnTilesAndHotSpotByTheirIds) {
    UseSettings("full.ini");
    CMonitorDlg dlg(app);
    // The screen size is set before OnInitDialog because the layout depends on it: at 768 pixels
    // high control 1023 is shown, and at 600 it is not.
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.windowTitle(), "Kivo Camera Recorder");
    // Laid out for the whole screen, it asks for the whole screen: a window manager with a panel
    // gives a plain window only its work area.
    EXPECT_TRUE(dlg.windowState() & Qt::WindowFullScreen);

    // Every control of the column exists under its id.
    for (int id : {2, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015,
                   1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1031, 1032,
                   1033, 1034, 1035, 1036, 1037, 1042, 1043, 1044, 1045, 1046})
        EXPECT_NE(dlg.findChild<QWidget*>(QString::number(id)), nullptr) << id;
    auto* start = dlg.findChild<QAbstractButton*>("1000");
    EXPECT_EQ(start->text(), "Start");
    EXPECT_TRUE(start->isEnabled());  // protection: EnableManual permits it while locked
    EXPECT_TRUE(dlg.findChild<QAbstractButton*>("1042")->isChecked());
    EXPECT_EQ(dlg.findChild<QSlider*>("1031")->maximum(), 999);
    EXPECT_TRUE(Shown(dlg.findChild<QWidget*>("1023")));  // 768 pixels high

    // 3 x 3 with a 2 x 2 hot spot: five tiles with child ids 1234.., and the hot spot 1301.
    ASSERT_EQ(dlg.Tiles().size(), 5u);
    // Each CCameraView names itself kFirstTileChildId plus its index, so the five tiles are 1234
    // to 1238.
    for (int i = 0; i < 5; ++i) EXPECT_NE(dlg.findChild<CCameraView*>(QString::number(1234 + i)), nullptr) << i;
    auto* hot = dlg.findChild<CEnlargedView*>("1301");
    ASSERT_NE(hot, nullptr);
    EXPECT_TRUE(Shown(hot));
    EXPECT_EQ(hot->Mode(), CEnlargedView::kLive);
    // At start the first tile is selected and the app holds both it and the hot spot view.
    EXPECT_EQ(app.GetSelectedView(), dlg.Tiles().front());
    EXPECT_EQ(app.GetEnlargedView(), hot);
    EXPECT_TRUE(Shown(dlg.findChild<QWidget*>("1020")));
    // The tiles show their configured cameras (no driver is bound, so none is attached).
    EXPECT_EQ(dlg.Tiles()[1]->Configured().section, "00408C1A2B3C");
    EXPECT_EQ(dlg.Tiles()[1]->Configured().camera, 2);
    // No camera has pan/tilt/zoom: its check box is hidden.
    EXPECT_FALSE(Shown(dlg.findChild<QWidget*>("1005")));

    // Protection on, start allowed without password; manual and pan/tilt/zoom permitted only.
    EXPECT_TRUE(Enabled(dlg.findChild<QWidget*>("1003")));
    // While protection is locked, browse (1007), 1020, exit (2) and 1024 are disabled.
    EXPECT_FALSE(Enabled(dlg.findChild<QWidget*>("1007")));
    EXPECT_FALSE(Enabled(dlg.findChild<QWidget*>("1020")));
    EXPECT_FALSE(Enabled(dlg.findChild<QWidget*>("2")));
    EXPECT_FALSE(Enabled(dlg.findChild<QWidget*>("1024")));
    // The timer is running, and start-up raised no message.
    EXPECT_TRUE(dlg.TimerActive());
    EXPECT_TRUE(messages.Entries().empty());
}

// Whatever Vigilor2.ini or the per-user store holds, neither file is rewritten. A file that cannot
// be used is reported once as message 4110, which names the file and the fault.
TEST_F(MainWindowTest, ASettingsFileThatCannotBeUsedIsToldAndLeftAsItIs) {
    std::string random(4000, '\0');
    // The bytes come from a fixed formula of the index, so every run sees the same content.
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The zero-byte store is built with an explicit length of 23, so its embedded zero is kept; a
    // plain string literal would end there.
    const struct {
        const char* what;
        std::string settings, store;  // "Vigilor2.ini" and the per-user store ("": none)
        const char* told;             // part of message 4110; null: no message
    } cases[] = {
        // A header lost: the device list and the device sections no longer meet.
        {"a header lost",
         "[General]\r\nLogDays = 5\r\n[Screen]\r\nWidth = 1\r\nDevice1 = \"00408C000001\"\r\n[00408C000001]\r\nDeviceId = 8\r\n",
         "", "Vigilor2.ini: "},
        {"CR alone as line end: read whole", "[General]\rLogDays = 5\r[Screen]\rWidth = 1\r", "[Mail]\rSubject=Door\r",
         nullptr},
        {"comments where administrators write them: read whole",
         "\xEF\xBB\xBF; by hand\r\n\r\n[ General ] # options\r\nLogDays = 5\r\n[Screen] ; tiles\r\nWidth = 1\r\n",
         "# alerts\r\n[Mail] ; e-mail\r\nSubject=Door\r\n", nullptr},
        {"a key of 100 KB after the first header", "[General]LogDays = " + std::string(100000, 'j'), "",
         "Vigilor2.ini: a section header with text after its closing bracket"},
        {"random bytes: told in printable text", random, "", "Vigilor2.ini: "},
        {"a zero byte in the per-user store", "[Screen]\r\nWidth = 1\r\n", std::string("[Mail]\r\nSubject=Do\0or\r\n", 23),
         ".ini: a zero byte in [Mail] Subject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the count checks below see only this case's messages.
        messages.Clear();
        UseSettings(c.settings, false);
        const std::string store = app.Profile()->Path();
        // Removed so a store written by an earlier case does not carry over when this case has
        // none.
        fs::remove(store);
        if (!c.store.empty()) {
            // The config folder starts empty, so the store's parent folders are created first.
            fs::create_directories(fs::path(store).parent_path());
            rtest::WriteFile(store, c.store);
        }
        {
            // The dialog is destroyed at the end of this block, so anything written on close is
            // included in the file checks.
            CMonitorDlg dlg(app);
            dlg.SetScreenSize(800, 600);
            ASSERT_TRUE(dlg.OnInitDialog());
        }
        // The file must still be byte for byte what was written, random bytes included.
        EXPECT_EQ(rtest::ReadFile(program / "Vigilor2.ini"), c.settings);
        if (!c.told) {
            // The streamed entry is evaluated only when the expectation fails, and then entry 0
            // exists.
            EXPECT_TRUE(messages.Entries().empty()) << messages.Entries()[0].text;
            continue;
        }
        ASSERT_EQ(messages.Entries().size(), 1u);
        const std::string& text = messages.Entries()[0].text;
        EXPECT_EQ(messages.Entries()[0].id, 4110u);
        EXPECT_NE(text.find(c.told), std::string::npos) << text;
        // Whatever bytes the files hold, every line told is printable text.
        for (size_t at = 0, end; at <= text.size(); at = end + 1) {
            end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            EXPECT_EQ(vg::PrintableText(line, line.size()), line);
        }
        if (!c.store.empty()) {
            EXPECT_EQ(rtest::ReadFile(store), c.store);
        }
    }
}

TEST_F(MainWindowTest, SmallScreenNoHotSpotAndPtzModeSwitchesTheControls) {
    // A 2 x 2 grid at 800 x 600 has no hot spot, so there is no view 1301, controls 1020 to 1022
    // are hidden, and so is 1023.
    UseSettings("[Screen]\r\nWidth = 2\r\nHeight = 2\r\n", false);
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(800, 600);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.Tiles().size(), 4u);
    EXPECT_FALSE(Shown(dlg.findChild<QWidget*>("1023")));
    EXPECT_EQ(dlg.findChild<QWidget*>("1301"), nullptr);
    for (const char* id : {"1020", "1021", "1022"}) EXPECT_FALSE(Shown(dlg.findChild<QWidget*>(id))) << id;
    // Protection off: the exit button works; camera buttons wait for a camera.
    EXPECT_TRUE(Enabled(dlg.findChild<QWidget*>("2")));
    // No camera is configured, so start (1000) and slider 1031 stay disabled.
    EXPECT_FALSE(Enabled(dlg.findChild<QWidget*>("1000")));
    EXPECT_FALSE(Enabled(dlg.findChild<QWidget*>("1031")));

    EXPECT_TRUE(Shown(dlg.findChild<QWidget*>("1001")));
    EXPECT_FALSE(Shown(dlg.findChild<QWidget*>("1011")));
    // Checking the pan/tilt/zoom box (1005) replaces 1001 with the pan/tilt/zoom controls. The box
    // is hidden, but it can still be checked from code.
    dlg.findChild<QAbstractButton*>("1005")->setChecked(true);
    EXPECT_FALSE(Shown(dlg.findChild<QWidget*>("1001")));
    for (const char* id : {"1011", "1016", "1031", "1042", "1046"}) EXPECT_TRUE(Shown(dlg.findChild<QWidget*>(id))) << id;
}

TEST_F(MainWindowTest, BrowseButtonOnlyWithThePlaybackLibraryAndDualScreenOnlyWithTwoScreens) {
    UseSettings("[Screen]\r\nWidth = 1\r\nDualScreenSupport = 1\r\n", false);
    {
        // No Doduduv.dll is in the program folder, so the browser is not bound and browse (1007)
        // is hidden. dualScreenSupport reads 0 even though the settings ask for 1.
        CMonitorDlg without(app);
        without.SetScreenSize(1024, 768);
        ASSERT_TRUE(without.OnInitDialog());
        EXPECT_FALSE(without.Browser().IsBound());
        EXPECT_FALSE(Shown(without.findChild<QWidget*>("1007")));
        EXPECT_EQ(without.Screen().dualScreenSupport, 0);
        // Closing goes through OnCancel; the fixture's presenter answers Yes to the exit question.
        without.OnCancel();
    }
    // The path is joined without a separator, so FAKE_DODUDUV_DIR must end with one. The link is
    // made only after the first dialog is gone.
    fs::create_symlink(std::string(FAKE_DODUDUV_DIR) + "Doduduv.dll", program / "Doduduv.dll");
    CMonitorDlg with(app);
    with.SetScreenSize(1024, 768);
    ASSERT_TRUE(with.OnInitDialog());
    EXPECT_TRUE(with.Browser().IsBound());
    // The offscreen platform has one screen: no browse window at start, the button stays.
    EXPECT_EQ(with.Screen().dualScreenSupport, 0);
    EXPECT_TRUE(Shown(with.findChild<QWidget*>("1007")));
    with.OnCancel();
    // Closing the window releases the playback library again.
    EXPECT_FALSE(with.Browser().IsBound());
}

TEST_F(MainWindowTest, F1OnAControlAsksForItsHelpContextInTemplate102) {
    UseSettings("[Screen]\r\nWidth = 1\r\n", false);
    std::vector<vg::ui::HelpRequest> requests;
    // The handler records each request and returns 1.
    vg::ui::SetHelpHandler([&](const vg::ui::HelpRequest& r) {
        requests.push_back(r);
        return 1;
    });
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.OnHelpInfo({vg::ui::HelpInfo::Window, dlg.findChild<QWidget*>("1007")});
    vg::ui::SetHelpHandler(nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].controlId, 1007);
    // The control id goes in the high 16 bits and the template number in the low ones: 1007 *
    // 65536 + 102 = 65994854.
    EXPECT_EQ(requests[0].context, (1007u << 16) + 102u);
    dlg.OnCancel();
}

TEST_F(MainWindowTest, ExitAsksAndNoKeepsTheRecorderRunning) {
    UseSettings("[Screen]\r\nWidth = 1\r\n", false);
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    // For the exit question only, a presenter answering No replaces the fixture's one.
    vg::RecordingPresenter no(vg::MessageAnswer::No);
    vg::SetMessagePresenter(&no);
    // Exit (2) asks question 160, whose text holds the window title. The No answer leaves the
    // timer running and the single tile in place.
    dlg.findChild<QAbstractButton*>("2")->click();
    ASSERT_EQ(no.Entries().size(), 1u);
    EXPECT_EQ(no.Entries()[0].id, 160u);
    EXPECT_NE(no.Entries()[0].text.find("Kivo Camera Recorder"), std::string::npos);
    EXPECT_TRUE(dlg.TimerActive());
    EXPECT_EQ(dlg.Tiles().size(), 1u);

    vg::SetMessagePresenter(&messages);
    // With Yes answers back in place, button 1024 shuts the window down: the timer stops, the
    // tiles and the selected view are released, and the dialog ends Rejected.
    dlg.findChild<QAbstractButton*>("1024")->click();
    EXPECT_FALSE(dlg.TimerActive());
    EXPECT_TRUE(dlg.Tiles().empty());
    EXPECT_EQ(app.GetSelectedView(), nullptr);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(MainWindowTest, ASecondCloseWhileTheExitQuestionIsOpenShutsDownOnce) {
    fs::create_directories(program / "log");
    // The log goes to a folder of its own, so the "stopped" entries can be counted.
    UseSettings("[General]\nLogPath=" + (program / "log") + "\nLogDays=7\n[Screen]\nWidth=1\n", false);
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    // The close box (or SIGTERM) is used again while the first exit question is open; both
    // questions are answered Yes.
    struct Reentering : vg::MessagePresenter {
        CMonitorDlg* dlg = nullptr;
        int asked = 0;
        vg::MessageAnswer Present(unsigned, const std::string&, vg::MessageButtons) override {
            // The first question calls OnCancel again from inside, as a second close would; that
            // nested close asks too, and both are answered Yes.
            if (++asked == 1) dlg->OnCancel();
            return vg::MessageAnswer::Yes;
        }
    } presenter;
    presenter.dlg = &dlg;
    vg::SetMessagePresenter(&presenter);
    dlg.OnCancel();
    vg::SetMessagePresenter(&messages);
    // Two questions were asked, yet the search below must find the shutdown logged once.
    EXPECT_EQ(presenter.asked, 2);
    EXPECT_FALSE(dlg.TimerActive());
    std::string log;
    for (const auto& e : fs::directory_iterator(program / "log")) log += rtest::ReadFile(e.path().string());
    const std::string stopped = vg::LoadResString(148);
    // An empty text would match at every offset and inflate the count.
    ASSERT_FALSE(stopped.empty());
    size_t count = 0;
    // The search resumes one past each match, so every occurrence across all log files is counted.
    for (size_t at = log.find(stopped); at != std::string::npos; at = log.find(stopped, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << log;
}

TEST_F(MainWindowTest, CancelledStartPasswordClosesWithoutTheExitQuestion) {
    UseSettings("[General]\r\nEnableProtection = 1\r\nEnableStartup = 0\r\n", false);
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    // An empty optional stands for a cancelled prompt: OnInitDialog fails and a close is
    // requested. The timer is never started and no exit question is asked.
    dlg.SetPasswordPrompt([] { return std::optional<std::string>(); });
    EXPECT_FALSE(dlg.OnInitDialog());
    EXPECT_TRUE(dlg.CloseRequested());
    EXPECT_FALSE(dlg.TimerActive());
    EXPECT_TRUE(messages.Entries().empty());

    CMonitorDlg wrong(app);
    wrong.SetScreenSize(1024, 768);
    // A wrong password fails too, and is reported as message 142.
    wrong.SetPasswordPrompt([] { return std::optional<std::string>("guess"); });
    EXPECT_FALSE(wrong.OnInitDialog());
    ASSERT_EQ(messages.Entries().size(), 1u);
    EXPECT_EQ(messages.Entries()[0].id, 142u);
}

#ifdef VG_HAVE_CONFIG
TEST_F(MainWindowTest, ShutdownDuringTheStartPasswordEndsTheStartUp) {
    UseSettings("[General]\r\nEnableProtection = 1\r\nEnableStartup = 0\r\n", false);
    // The admin password is stored enciphered, so the prompt's "open" is the right one.
    ASSERT_TRUE(app.Profile()->WriteString("General", "AdminPassword", vg::config::EncipherPassword("open")));
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    // The recorder is told to end (SIGTERM, the close box) while the prompt is open, and the
    // operator then types the right password: the window is shut down and must stay so.
    dlg.SetPasswordPrompt([&] {
        dlg.OnCancel();
        return std::optional<std::string>("open");
    });
    EXPECT_FALSE(dlg.OnInitDialog());
    EXPECT_FALSE(dlg.TimerActive());
    EXPECT_TRUE(dlg.BusName().empty());
    EXPECT_EQ(app.GetSelectedView(), nullptr);
}
#endif

TEST_F(MainWindowTest, RegisteredMessagesArriveOverTheBusAsWindowMessages) {
    UseSettings("[Screen]\r\nWidth = 1\r\n", false);
    vg::BusEndpoint viewer;
    // The viewer endpoint is opened before the dialog, so the registration call the dialog sends
    // during start-up reaches it.
    ASSERT_TRUE(viewer.Open("viewer"));
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    // The call to register again.
    auto call = viewer.Receive(2000);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "Fernstead New Image Registration");
    EXPECT_EQ(call->wParam, 2);
    EXPECT_EQ(call->from, "Kivo Camera Recorder");

    const auto& msgs = vg::RecorderMessages();
    // Three posts: a registration naming "viewer", a playback-library closing, and a name the
    // recorder does not use, which must not be counted.
    ASSERT_TRUE(vg::BusPost("Kivo Camera Recorder", "Fernstead New Image Registration", 0, 77, "viewer"));
    ASSERT_TRUE(vg::BusPost("Kivo Camera Recorder", "Orn Doduduv Closing", 0, 0));
    ASSERT_TRUE(vg::BusPost("Kivo Camera Recorder", "Somebody Else's Message", 0, 0));
    // Events are pumped up to 100 times, 20 each, and the loop stops early once the closing
    // message has been counted.
    for (int i = 0; i < 100 && dlg.ReceivedCount(msgs.browserClosing) == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(dlg.ReceivedCount(msgs.newImageRegistration), 1);
    EXPECT_EQ(dlg.ReceivedCount(msgs.browserClosing), 1);
    // RegisterWindowMessage gives the id this name would have; nothing arrived under it.
    EXPECT_EQ(dlg.ReceivedCount(vg::RegisterWindowMessage("Somebody Else's Message")), 0);
#ifdef VG_HAVE_ALERTS
    // The registered viewer hears of new images.
    ASSERT_NE(dlg.Alerts(), nullptr);
    // Slot 0 holds the viewer registered by the first post, and NotifyNewImage(3) reaches it as a
    // notification with wParam 3.
    EXPECT_EQ(dlg.Alerts()->Registrations().Slots()[0], "viewer");
    dlg.Alerts()->Registrations().NotifyNewImage(3);
    auto notice = viewer.Receive(2000);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->name, "Fernstead New Image Notification");
    EXPECT_EQ(notice->wParam, 3);
#endif

    // Posted from another thread, delivered on the window's.
    std::thread([&] { dlg.Post(vg::kMsgViewSelected, 0, 0); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.ReceivedCount(vg::kMsgViewSelected), 1);
}

#ifdef CAMERA_FAKE_DRIVER
// A small JPEG of a bright picture.
std::string BrightJpeg() {
    // 16 x 8 pixels of three bytes each, all 230.
    std::vector<uint8_t> pixels(16 * 8 * 3, 230);
    vg::JpegImage image;
    image.Attach(pixels.data(), 16, 8, 90);
    std::vector<uint8_t> out(64 * 1024);
    // The size goes in as the buffer capacity (64 KiB) and comes back as the encoded length.
    uint32_t size = uint32_t(out.size());
    // Failure gives an empty string, which the test asserts against.
    if (!image.Encode(nullptr, out.data(), &size)) return {};
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

TEST_F(MainWindowTest, DatabaseCheckAtStartBeforeCaptureBegins) {
    // One device with three cameras on a stand-in driver: a healthy database, a damaged one to
    // delete and a damaged one left for the operator.
    fs::create_directories(program / "Devices");
    fs::create_directories(program / "log");
    fs::create_symlink(CAMERA_FAKE_DRIVER, program / "Devices/A_Complete.dll");
    const std::string root = program / "db/";
    const std::string section = "00408C000001";
    std::string ini = "[General]\nLogPath=" + (program / "log") + "\nLogDays=7\n[Screen]\nWidth=2\nHeight=2\n"
                      "[Devices]\nDevice1=" + section + "\nNoDevices=1\n[Cameras]\n";
    // Each camera c maps to the one device; for camera 2 this adds "MonitorDevice02=<section>" and
    // "MonitorCamera02=2".
    for (int c = 1; c <= 3; ++c)
        ini += "MonitorDevice0" + std::to_string(c) + "=" + section + "\nMonitorCamera0" + std::to_string(c) + "=" +
               std::to_string(c) + "\n";
    ini += "[" + section + "]\nDeviceId=7\nLabel=Gate\nIPAddress=127.0.0.1\n";
    // All three cameras share one database root. Cameras 1 and 2 get DBRepairStrategy 1 and camera
    // 3 gets 0; camera 2 adds "Label2=Cam2".
    for (int c = 1; c <= 3; ++c)
        ini += "Label" + std::to_string(c) + "=Cam" + std::to_string(c) + "\nDatabasePath" + std::to_string(c) + "=" +
               root + "\nDBRepairStrategy_" + std::to_string(c) + "=" + (c == 3 ? "0" : "1") + "\n";
    UseSettings(ini, false);

    // Builds the index path for camera c, such as db/00408C000001_3/00408C000001_3.pqz under the
    // program folder.
    auto file = [&](int c) { return root + section + "_" + std::to_string(c) + "/" + section + "_" + std::to_string(c) + ".pqz"; };
    // Cameras 1 and 3 get a working database holding one image each.
    for (int c : {1, 3}) {
        vg::ImageDatabase db;
        db.SetPath(root, c, section);
        ASSERT_TRUE(db.Open(0, 1));
        const std::string jpeg = BrightJpeg();
        ASSERT_FALSE(jpeg.empty());
        ASSERT_TRUE(db.AddImage(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()), nullptr, 0, 0));
    }
    // Camera 3's index is damaged; its image file is whole.
    for (const char* extra : {"-wal", "-shm"}) fs::remove(file(3) + extra);
    rtest::WriteFile(file(3), "not a database");
    // Camera 2 has only a file that is not a database.
    for (int c : {2}) {
        fs::create_directories(fs::path(file(c)).parent_path());
        rtest::WriteFile(file(c), "not a database");
    }

    // The one left for the operator is offered to the repair dialog, which rebuilds it and
    // closes by itself.
    vg::ui::ModalScript script(std::string(VIGIL_BINARY_DIR) + "/shots");
    // When dialog 160 opens, the script pumps events up to 500 rounds until it closes by itself.
    script.Then("160", [](QDialog& dialog) {
        for (int i = 0; i < 500 && dialog.isVisible(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    // Only the repair dialog opened.
    EXPECT_EQ(script.Opened(), std::vector<std::string>{"160"});
    // front() is evaluated only when the expectation fails, and then a problem exists.
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    ASSERT_GE(dlg.Tiles().size(), 3u);
    // All three tiles must be bound to a channel before their state is checked.
    for (int i = 0; i < 3; ++i) ASSERT_NE(dlg.Tiles()[size_t(i)]->Channel(), nullptr) << i;

    // The healthy database: kept, its last picture on the tile, greyed (once it has come from
    // the picture decoder); no capture has begun.
    CCameraChannel* first = dlg.Tiles()[0]->Channel();
    EXPECT_TRUE(fs::exists(file(1)));
    // Polls up to 500 x 10 ms for the decoded picture to arrive greyed.
    for (int i = 0; i < 500 && !first->greyed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(first->greyed.load());
    {
        // The frame is read under its lock; a width of 16 is the stored JPEG's width.
        std::lock_guard<std::mutex> lock(first->FrameLock());
        EXPECT_EQ(first->GetFrameWidth(), 16);
    }
    // The database check ran before any capture was started or queued.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(dlg.Tiles()[size_t(i)]->Channel()->capturing.load());
        EXPECT_FALSE(dlg.Tiles()[size_t(i)]->Channel()->startPending.load());
    }
    // The damaged one with strategy 1 is deleted and logged; the one with strategy 0 was
    // rebuilt by the repair dialog and opens again.
    EXPECT_FALSE(fs::exists(file(2)));
    EXPECT_TRUE(fs::exists(file(3)));
    EXPECT_TRUE(messages.Entries().empty());
    {
        vg::ImageDatabase rebuilt;
        rebuilt.SetFilePath(file(3));
        ASSERT_TRUE(rebuilt.Open(0, 0)) << rebuilt.GetOpenStatus();
        EXPECT_EQ(rebuilt.GetImageCount(), 1u);  // the image is back
    }

    std::string log;
    for (const auto& e : fs::directory_iterator(program / "log")) log += rtest::ReadFile(e.path().string());
    // Camera 2 is named in the log with resource texts 213 and 215, and camera 3's file path
    // appears. Text 214 is absent, and camera 1, which was healthy, is never mentioned.
    EXPECT_NE(log.find("[Gate] Cam2"), std::string::npos);
    EXPECT_NE(log.find(vg::LoadResString(213)), std::string::npos);
    EXPECT_EQ(log.find(vg::LoadResString(214)), std::string::npos);
    EXPECT_NE(log.find(file(3)), std::string::npos);
    EXPECT_NE(log.find(vg::LoadResString(215)), std::string::npos);
    EXPECT_EQ(log.find("[Gate] Cam1"), std::string::npos);
}
#endif

}  // namespace
