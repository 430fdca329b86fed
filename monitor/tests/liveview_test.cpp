// The live view and the operator's commands offscreen: tiles drawn through the renderer with a
// status-only refresh, a click that selects and enlarges, instant replay through a recorded
// database, the password dialog at start and for the lock, the zoom gesture, and (with the
// device simulator) the direction pad and zoom buttons reaching the device.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "common/base/JpegImage.h"
#include "common/base/SysTime.h"
#include "common/config/PasswordCipher.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/ui/ModalDialogs.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/alerts/DiskSpaceWork.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/tests/TestSupport.h"
#include "monitor/ui/CameraViews.h"
#include "monitor/ui/MonitorDlg.h"
#include "monitor/ui/PasswordDlg.h"
#include "monitor/ui/SliderInteraction.h"
#include "monitor/ui/ZoomControl.h"
#include "platform/DynamicLibrary.h"
#include "platform/LanguageLibrary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kShots = std::string(VIGIL_BINARY_DIR) + "/shots";
const std::string kSection = "00408C000001";

void Pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump(2);
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

// Close enough for a JPEG of one colour.
bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 12) return false;
    return true;
}

std::string SolidJpeg(int w, int h, uint32_t rgb) {
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = rgb & 0xff, bgr[i + 1] = (rgb >> 8) & 0xff, bgr[i + 2] = rgb >> 16;
    vg::JpegImage image;
    image.Attach(bgr.data(), w, h, 95);
    std::vector<uint8_t> out(bgr.size() + 65536);
    uint32_t size = uint32_t(out.size());
    if (!image.Encode(nullptr, out.data(), &size)) return {};
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

class LiveView : public ::testing::Test {
protected:
    void SetUp() override {
        rtest::App();
        fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", program / "Dozadeda.dll");
        fs::create_directories(program / "Devices");
        fs::create_directories(program / "log");
        vg::SetProgramFolderOverride(program.Folder());
        vg::SetMessagePresenter(&messages);
        ASSERT_TRUE(app.LoadLanguageLibrary());
        app.GetProgramFolder();
        app.SetProfile();
    }
    void TearDown() override {
        vg::SetMessagePresenter(nullptr);
        vg::SetProgramFolderOverride("");
    }
    // One device on the stand-in driver with two cameras on the first two tiles of a 3 x 3
    // screen whose bottom-right 2 x 2 cells are the enlarged view.
    void UseFakeCameras(const std::string& general = "") {
        fs::create_symlink(CAMERA_FAKE_DRIVER, program / "Devices/A_Complete.dll");
        rtest::WriteFile(program / "Vigilor2.ini",
                         "[General]\nLogPath=" + (program / "log") + "\nLogDays=7\n" + general +
                             "[Screen]\nWidth=3\nHeight=3\nHotSpotMode=1\nHotSpotWidth=2\nHotSpotHeight=2\n"
                             "[Devices]\nDevice1=" + kSection + "\nNoDevices=1\n[Cameras]\nMonitorDevice01=" + kSection +
                             "\nMonitorCamera01=1\nMonitorDevice02=" + kSection + "\nMonitorCamera02=2\n[" + kSection +
                             "]\nDeviceId=7\nLabel=Gate\nIPAddress=127.0.0.1\nLabel1=Door\nLabel2=Yard\nDatabasePath1=" +
                             Root() + "\nDatabasePath2=" + Root() + "\n");
    }
    std::string Root() const { return program / "db/"; }
    static void Fill(CCameraChannel* ch, int w, int h, uint32_t rgb) {
        std::lock_guard<std::mutex> lock(ch->FrameLock());
        ch->SetFrameSize(w, h);
        std::fill(ch->MutableDisplayBuffer().begin(), ch->MutableDisplayBuffer().end(), 0xff000000u | rgb);
    }
    std::string LogText() const {
        std::string all;
        for (const auto& e : fs::directory_iterator(program.Path() + "/log")) all += rtest::ReadFile(e.path());
        return all;
    }

    rtest::TempFolder program;
    rtest::TempFolder runtime;
    rtest::TempFolder config;
    rtest::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    rtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Path()};
    vg::RecordingPresenter messages{vg::MessageAnswer::Yes};
    CMonitorApp app;
};

// A window whose one-second tick does nothing: its first tick runs the disk-space round, which
// clears a short-of-disk mark on a drive with room (and would start scheduled cameras), at a
// moment a loaded machine decides.
class TicklessDlg : public CMonitorDlg {
public:
    using CMonitorDlg::CMonitorDlg;

protected:
    void OnTimer() override {}
};

}  // namespace

#ifdef CAMERA_FAKE_DRIVER
TEST_F(LiveView, TilesDrawCaptionLampsAndPictureAndTheStatusRefreshLeavesThePicture) {
    UseFakeCameras();
    TicklessDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    Pump();
    CCameraView* tile = dlg.Tiles()[0];
    CCameraChannel* ch = tile->Channel();
    ASSERT_NE(ch, nullptr);

    // Not connected yet: the caption and text 103 over the background, no lamps.
    QImage before = tile->grab().toImage();
    vg::ui::SaveShot(*tile, kShots, "liveview_tile_not_connected");
    ASSERT_NE(tile->Renderer(), nullptr);
    EXPECT_EQ(tile->Renderer()->MessageText(), "Not connected");
    EXPECT_EQ(tile->Renderer()->Caption(), "[Gate] Door");
    EXPECT_FALSE(tile->Renderer()->IsImageShown());

    // A live picture with motion: the picture, a red alarm lamp, a lit activity lamp.
    Fill(ch, 64, 48, 0x3060C0);
    {
        std::lock_guard<std::mutex> lock(ch->FrameLock());
        ch->ToggleBlink();
    }
    ch->capturing = true;
    ch->motion = true;
    tile->Post(vg::kMsgTileImage, 1, 0);
    Pump();
    QImage live = tile->grab().toImage();
    vg::ui::SaveShot(*tile, kShots, "liveview_tile_live");
    const auto& L = tile->Renderer()->Layout();
    const auto act = L.ActivityLamp(), alarm = L.AlarmLamp();
    EXPECT_EQ(Rgb(live, tile->width() / 2, tile->height() / 2), 0x3060C0u);
    EXPECT_EQ(Rgb(live, (act.left + act.right) / 2, (act.top + act.bottom) / 2), 0x08FF73u);
    EXPECT_EQ(Rgb(live, (alarm.left + alarm.right) / 2, (alarm.top + alarm.bottom) / 2), 0xFF3C73u);
    EXPECT_EQ(Rgb(live, alarm.left - 2, 3), 0x4478AFu);  // the selected band colour

    // A new frame that is not shown (status only): the lamps change, the picture stays.
    const int full = tile->FullPaints(), status = tile->StatusPaints();
    Fill(ch, 64, 48, 0xC00000);
    ch->motion = false;
    tile->Post(vg::kMsgTileImage, 0, 0);
    Pump();
    EXPECT_EQ(tile->StatusPaints(), status + 1);
    EXPECT_EQ(tile->FullPaints(), full);
    const QImage window = dlg.screen()->grabWindow(dlg.winId()).toImage();
    const QPoint at = tile->mapTo(&dlg, QPoint(0, 0));
    // What the window shows (its backing store): the old picture under the new lamps.
    ASSERT_GE(window.width(), at.x() + tile->width());
    EXPECT_EQ(Rgb(window, at.x() + tile->width() / 2, at.y() + tile->height() / 2), 0x3060C0u);
    EXPECT_EQ(Rgb(window, at.x() + (alarm.left + alarm.right) / 2, at.y() + (alarm.top + alarm.bottom) / 2), 0u);

    // A refresh that changes nothing draws nothing; a blink redraws the lamp alone.
    tile->Post(vg::kMsgTileImage, 0, 0);
    Pump();
    EXPECT_EQ(tile->StatusPaints(), status + 1);
    {
        std::lock_guard<std::mutex> lock(ch->FrameLock());
        ch->ToggleBlink();
    }
    tile->Post(vg::kMsgTileImage, 0, 0);
    Pump();
    EXPECT_EQ(tile->StatusPaints(), status + 2);
    EXPECT_EQ(tile->FullPaints(), full);
    const QImage blinked = dlg.screen()->grabWindow(dlg.winId()).toImage();
    EXPECT_EQ(Rgb(blinked, at.x() + (act.left + act.right) / 2, at.y() + (act.top + act.bottom) / 2), 0u);
    EXPECT_EQ(Rgb(blinked, at.x() + tile->width() / 2, at.y() + tile->height() / 2), 0x3060C0u);

    // Screen updates off: the message is drawn over the still picture by a status refresh. A
    // different message is drawn over the picture again, not over the old one; it differs from
    // the one a whole paint shows, so the tile must not be painted whole (that would go on at
    // every frame).
    dlg.SetScreenUpdatesDisabled(true);
    tile->Post(vg::kMsgTileImage, 0, 0);
    Pump();
    EXPECT_EQ(tile->StatusPaints(), status + 3);
    EXPECT_EQ(tile->FullPaints(), full);
    EXPECT_EQ(tile->Renderer()->MessageText(), "Screen update disabled");
    ch->SetStatusText(113);
    ch->errorState = CCameraChannel::kInError;
    tile->Post(vg::kMsgTileImage, 0, 0);
    Pump();
    EXPECT_EQ(tile->FullPaints(), full);
    EXPECT_EQ(tile->StatusPaints(), status + 4);
    EXPECT_EQ(tile->Renderer()->MessageText(), ch->GetStatusText() + "\nScreen update disabled");
    tile->Post(vg::kMsgTileImage, 0, 0);
    Pump();
    EXPECT_EQ(tile->FullPaints(), full);
    EXPECT_EQ(tile->StatusPaints(), status + 4);  // nothing changed: nothing drawn
    vg::ui::SaveShot(dlg, kShots, "liveview_status_message_replaced");
    ch->errorState = CCameraChannel::kWorking;
    dlg.SetScreenUpdatesDisabled(false);

    // Short of disk space: the tile says so over its picture until the drive has regained space.
    upkeep::ChannelDiskCamera disk(*ch, [tile] { tile->update(); });
    disk.ShowShortOfDisk();
    Pump();
    vg::ui::SaveShot(*tile, kShots, "liveview_tile_short_of_disk");
    EXPECT_EQ(tile->Renderer()->MessageText(), "Disk space is low");
    disk.ClearShortOfDisk();
    Pump();
    EXPECT_EQ(tile->Renderer()->MessageText(), "");
    dlg.OnCancel();
}

// Labels written on Windows hold Windows-1252 bytes ("\xE9" for "é"): the tile shows their
// letters, and the caption the browse window is opened with is the same UTF-8 text.
TEST_F(LiveView, LabelsWrittenInWindows1252ShowTheirLettersOnTheTile) {
    UseFakeCameras();
    std::string ini = rtest::ReadFile(program / "Vigilor2.ini");
    for (auto [from, to] : {std::pair<std::string, std::string>{"Label=Gate\n", "Label=Gat\xe9\n"},
                            {"Label1=Door\n", "Label1=T\xfcr \x80\n"}}) {
        ASSERT_NE(ini.find(from), std::string::npos);
        ini.replace(ini.find(from), from.size(), to);
    }
    rtest::WriteFile(program / "Vigilor2.ini", ini);
    TicklessDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    Pump();
    CCameraView* tile = dlg.Tiles()[0];
    ASSERT_NE(tile->Renderer(), nullptr);
    const std::string shown = "[Gat\xc3\xa9] T\xc3\xbcr \xe2\x82\xac";
    EXPECT_EQ(tile->Renderer()->Caption(), shown);
    EXPECT_EQ(tile->Channel()->GetLogPrefix(), shown);
    vg::ui::SaveShot(*tile, kShots, "liveview_tile_windows_1252_label");
    dlg.OnCancel();
}

// A camera whose image database cannot be opened says so on its tile and in the enlarged view,
// with or without a picture from an earlier run: it is not a camera that is not connected.
TEST_F(LiveView, ADatabaseThatCannotOpenIsNamedOnTheTileAndInTheEnlargedView) {
    UseFakeCameras();
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    Pump();
    CCameraView* tile = dlg.Tiles()[0];
    CCameraChannel* ch = tile->Channel();
    ASSERT_EQ(dlg.EnlargedView()->Channel(), ch);
    const std::string why = vg::LoadResString(106);
    ch->SetStatusText(106);
    ch->errorState = CCameraChannel::kDatabaseFailed;
    for (bool picture : {false, true}) {
        if (picture) Fill(ch, 32, 24, 0x3060C0);
        tile->update();
        dlg.EnlargedView()->update();
        Pump();
        EXPECT_EQ(tile->Renderer()->MessageText(), why) << "picture " << picture;
        EXPECT_EQ(dlg.EnlargedView()->Renderer()->MessageText(), why) << "picture " << picture;
    }
    vg::ui::SaveShot(*tile, kShots, "liveview_tile_database_failed");

    // A folder of 254 Greek letters: more bytes than the index library takes. The open says why.
    std::string folder = "/";
    for (int i = 0; i < 254; ++i) folder += i % 60 == 59 ? "/" : "\xCE\xB1";
    ch->MutableSettings().databasePath = folder + "/";
    EXPECT_EQ(ch->OpenDatabase(), 0);
    EXPECT_EQ(ch->errorState.load(), CCameraChannel::kDatabaseFailed);
    tile->update();
    Pump();
    EXPECT_EQ(tile->Renderer()->MessageText(), vg::LoadResString(camera_text::kDatabasePathTooLong));
    vg::ui::SaveShot(*tile, kShots, "liveview_tile_database_path_too_long");
    dlg.OnCancel();
}

// Pictures of a minimised or hidden window are not worked on: the window tells its cameras.
TEST_F(LiveView, AMinimisedWindowHidesTheViewsFromTheCameras) {
    UseFakeCameras();
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    Pump();
    EXPECT_FALSE(dlg.Cameras().ViewsHidden());
    dlg.showMinimized();
    Pump();
    EXPECT_TRUE(dlg.Cameras().ViewsHidden());
    dlg.showNormal();
    Pump();
    EXPECT_FALSE(dlg.Cameras().ViewsHidden());
    dlg.hide();
    Pump();
    EXPECT_TRUE(dlg.Cameras().ViewsHidden());
    dlg.show();
    Pump();
    EXPECT_FALSE(dlg.Cameras().ViewsHidden());
    dlg.OnCancel();
}

TEST_F(LiveView, AClickSelectsTheTileAndTheEnlargedViewShowsItsCamera) {
    UseFakeCameras();
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    Pump();
    CCameraView* first = dlg.Tiles()[0];
    CCameraView* second = dlg.Tiles()[1];
    Fill(second->Channel(), 32, 24, 0x20A040);
    second->Channel()->motion = true;
    const int selections = dlg.ReceivedCount(vg::kMsgViewSelected);
    Click(second, QPoint(20, 30));
    Pump();
    EXPECT_EQ(app.GetSelectedView(), second);
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(first->IsSelected());
    EXPECT_FALSE(second->Channel()->motion.load());  // the alarm was seen
    EXPECT_EQ(dlg.ReceivedCount(vg::kMsgViewSelected), selections + 1);
    CEnlargedView* enlarged = dlg.EnlargedView();
    EXPECT_EQ(enlarged->Channel(), second->Channel());
    const QImage big = enlarged->grab().toImage();
    vg::ui::SaveShot(dlg, kShots, "liveview_main_window");
    // Each check box of the control column shows its whole caption, and none reaches into the
    // tiles.
    for (int id : {1003, 1005, 1020, 1032}) {
        auto* box = qobject_cast<QCheckBox*>(dlg.Control(id));
        ASSERT_NE(box, nullptr) << id;
        EXPECT_GE(box->width(), box->sizeHint().width()) << id << " \"" << box->text().toStdString() << "\"";
        EXPECT_GT(box->geometry().left(), enlarged->geometry().right()) << id;
    }
    EXPECT_EQ(Rgb(big, enlarged->width() / 2, enlarged->height() / 2), 0x20A040u);
    EXPECT_EQ(enlarged->Renderer()->Caption(), "[Gate] Yard");

    // The right button peeks: the capture thread reads it from the channel.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), second->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(second, &press);
    EXPECT_TRUE(second->Channel()->rightButtonHeld.load());
    QMouseEvent away(QEvent::MouseMove, QPointF(-5, 5), second->mapToGlobal(QPointF(-5, 5)), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(second, &away);
    EXPECT_FALSE(second->Channel()->rightButtonHeld.load());  // dragged out: the peek ends
    dlg.OnCancel();
}

TEST_F(LiveView, InstantReplayStepsThroughTheRecordingAndStopsAtBothEnds) {
    UseFakeCameras();
    const uint32_t colours[3] = {0xD02020, 0x20D020, 0x2020D0};
    uint64_t times[3];
    {
        vg::ImageDatabase db;
        db.SetPath(Root(), 1, kSection);
        ASSERT_TRUE(db.Open(0, 1));
        for (int i = 0; i < 3; ++i) {
            times[i] = vg::SysTime(2026, 3, 1, 10, 0, 10 * i, 0).GetFileTime();
            const std::string jpeg = SolidJpeg(40, 30, colours[i]);
            ASSERT_TRUE(db.AddImageAt(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()), times[i], 0, 0));
        }
        db.Close();
    }
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    Pump();
    CEnlargedView* view = dlg.EnlargedView();
    QAbstractButton* replay = dlg.Button(1020);
    ASSERT_TRUE(replay->isEnabled());  // the selected camera has recorded pictures
    EXPECT_FALSE(dlg.Button(1021)->isEnabled());
    replay->click();
    ASSERT_EQ(view->Mode(), CEnlargedView::kPlayback);
    EXPECT_TRUE(dlg.Button(1021)->isEnabled());
    EXPECT_TRUE(dlg.Button(1022)->isEnabled());
    auto shown = [&] {
        // The picture arrives from the decoder.
        EXPECT_TRUE(WaitFor([&] { return !view->Loading(); }, 5s));
        const QImage image = view->grab().toImage();
        return Rgb(image, view->width() / 2, view->height() / 2);
    };
    EXPECT_EQ(view->Position(), times[2]);  // the newest picture first
    EXPECT_TRUE(Near(shown(), colours[2]));
    vg::ui::SaveShot(*view, kShots, "liveview_instant_replay");
    QAbstractButton* back = dlg.Button(1022);
    QAbstractButton* forward = dlg.Button(1021);
    back->click();
    EXPECT_EQ(view->Position(), times[1]);
    EXPECT_TRUE(Near(shown(), colours[1]));
    back->click();
    back->click();  // at the oldest: stays
    EXPECT_EQ(view->Position(), times[0]);
    EXPECT_TRUE(Near(shown(), colours[0]));
    forward->click();
    forward->click();
    forward->click();  // at the newest: stays
    EXPECT_EQ(view->Position(), times[2]);

    // Stopped and started again: from the newest, not where it stopped.
    back->click();
    replay->click();
    EXPECT_EQ(view->Mode(), CEnlargedView::kLive);
    EXPECT_FALSE(dlg.Button(1021)->isEnabled());
    replay->click();
    EXPECT_EQ(view->Position(), times[2]);
    dlg.OnCancel();
}

// A fresh installation: the selected camera has nothing recorded when the window opens. Once it
// records, the timer brings Browse and Replay on without the operator selecting it again.
TEST_F(LiveView, BrowseAndReplayComeOnOnceTheSelectedCameraHasRecorded) {
    UseFakeCameras();
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.Button(1003)->setChecked(true);  // manual mode: no schedule starts or stops the cameras
    dlg.show();
    Pump();
    ASSERT_FALSE(dlg.Button(1007)->isEnabled());
    ASSERT_FALSE(dlg.Button(1020)->isEnabled());
    {
        vg::ImageDatabase db;
        db.SetPath(Root(), 1, kSection);
        ASSERT_TRUE(db.Open(0, 1));
        const std::string jpeg = SolidJpeg(40, 30, 0x808080);
        ASSERT_TRUE(db.AddImageAt(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()),
                                  vg::SysTime(2026, 3, 1, 10, 0, 0, 0).GetFileTime(), 0, 0));
        db.Close();
    }
    CCameraChannel* selected = app.GetSelectedView()->Channel();
    ASSERT_EQ(selected, dlg.Tiles()[0]->Channel());
    const int started = dlg.ReceivedCount(vg::kMsgViewSelected);
    selected->capturing = true;
    EXPECT_TRUE(WaitFor([&] { return dlg.Button(1007)->isEnabled() && dlg.Button(1020)->isEnabled(); }, 5s));
    EXPECT_EQ(dlg.ReceivedCount(vg::kMsgViewSelected), started);  // not by selecting the tile again
    selected->capturing = false;
    dlg.OnCancel();
}

TEST_F(LiveView, LockAndUnlockThroughThePasswordDialogAreLogged) {
    UseFakeCameras("EnableProtection=1\nEnableStartup=1\n");
    ASSERT_TRUE(app.Profile()->WriteString("General", "AdminPassword", vg::config::EncipherPassword("s3cret")));
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_FALSE(dlg.Button(1003)->isEnabled());  // locked: manual mode not permitted

    auto type = [](const char* text) {
        return [text](QDialog& d) {
            vg::ui::Control<QLineEdit>(d, CPasswordDlg::kEditId)->setText(text);
            vg::ui::ClickControl(d, 1);
        };
    };
    {
        vg::ui::ModalScript script(kShots);
        script.Then("146", type("wrong"));
        dlg.Button(1018)->click();
        EXPECT_TRUE(script.Done());
    }
    EXPECT_FALSE(dlg.Unlocked());
    ASSERT_FALSE(messages.Entries().empty());
    EXPECT_EQ(messages.Entries().back().id, 143u);
    EXPECT_EQ(messages.Entries().back().buttons, vg::MessageButtons::Error) << "a wrong password is an error";
    {
        vg::ui::ModalScript script(kShots);
        script.Then("146", type("s3cret"));
        dlg.Button(1018)->click();
        EXPECT_TRUE(script.Done());
    }
    EXPECT_TRUE(dlg.Unlocked());
    EXPECT_EQ(dlg.Button(1018)->text(), "Lock");
    EXPECT_TRUE(dlg.Button(1003)->isEnabled());
    dlg.Button(1018)->click();  // lock again: no password asked
    EXPECT_FALSE(dlg.Unlocked());
    EXPECT_EQ(dlg.Button(1018)->text(), "Unlock");
    EXPECT_FALSE(dlg.Button(1003)->isEnabled());
    const std::string log = LogText();
    EXPECT_NE(log.find("Controls unlocked"), std::string::npos) << log;
    EXPECT_NE(log.find("Controls locked"), std::string::npos) << log;
    dlg.OnCancel();
}

TEST_F(LiveView, TheStartPasswordIsAskedInThePasswordDialog) {
    UseFakeCameras("EnableProtection=1\nEnableStartup=0\n");
    ASSERT_TRUE(app.Profile()->WriteString("General", "AdminPassword", vg::config::EncipherPassword("s3cret")));
    vg::ui::ModalScript script(kShots);
    script.Then("146", [](QDialog& d) {
        EXPECT_EQ(vg::ui::Control<QLineEdit>(d, CPasswordDlg::kEditId)->echoMode(), QLineEdit::Password);
        vg::ui::Control<QLineEdit>(d, CPasswordDlg::kEditId)->setText("s3cret");
        vg::ui::ClickControl(d, 1);
    });
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    EXPECT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(messages.Entries().empty());
    dlg.OnCancel();
}
#endif

// Runs the event loop for at least ms (timers due by then have fired).
void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Pump(2);
        std::this_thread::sleep_for(10ms);
    }
    Pump();
}

// The operator's hand on the zoom slider, as the window system delivers it.
struct SliderHand {
    QSlider& slider;
    void Key(QEvent::Type type, Qt::Key k, bool repeat = false) {
        QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(&slider, &e);
    }
    void Tap(Qt::Key k) {
        Key(QEvent::KeyPress, k);
        Key(QEvent::KeyRelease, k);
    }
    // A key held down: the X server repeats it as a release and a press with the same time.
    // Qt marks both as repeats when it has read the press when it takes the release; under
    // load it may not have, and the release and the press come unmarked.
    // everyMs: the keyboard's repeat period (0: as fast as the events are read).
    void Hold(Qt::Key k, int repeats, bool marked, int everyMs = 0) {
        Key(QEvent::KeyPress, k);
        for (int i = 0; i < repeats; ++i) {
            if (everyMs > 0) PumpFor(everyMs);
            Key(QEvent::KeyRelease, k, marked);
            Pump();
            Key(QEvent::KeyPress, k, marked);
            Pump();
        }
        Key(QEvent::KeyRelease, k);
    }
    void Mouse(QEvent::Type type, QPoint at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), slider.mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &e);
    }
    void Wheel(int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent e(QPointF(100, 12), slider.mapToGlobal(QPointF(100, 12)), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&slider, &e);
        }
    }
    QPoint Handle() {
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = Qt::Horizontal;
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = option.sliderValue = slider.value();
        return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
    }
};

// The zoom slider reports its value once at the end of every way the operator can move it
// (a held key when it comes up, a wheel turn when it rests); an interaction that leaves the value
// where it was, and the program moving the slider, report nothing.
TEST(ZoomSlider, EveryInteractionSendsOnceWhenItEndsAndOnlyAChangedValue) {
    rtest::App();
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 999);
    slider.resize(200, 24);
    slider.show();
    std::vector<int> sent;
    new SliderInteractionEnd(&slider, [&](int value) { sent.push_back(value); });
    SliderHand hand{slider};
    struct Case {
        const char* what;
        int from;
        std::function<void()> act;
        bool moves;  // false: the value stays and nothing is sent
    } cases[] = {
        {"arrow key", 500, [&] { hand.Tap(Qt::Key_Right); }, true},
        {"PageUp", 500, [&] { hand.Tap(Qt::Key_PageUp); }, true},
        {"PageDown", 500, [&] { hand.Tap(Qt::Key_PageDown); }, true},
        {"Home", 500, [&] { hand.Tap(Qt::Key_Home); }, true},
        {"End", 500, [&] { hand.Tap(Qt::Key_End); }, true},
        {"held arrow key, repeats marked", 500, [&] { hand.Hold(Qt::Key_Right, 12, true); }, true},
        {"held arrow key, repeats unmarked", 500, [&] { hand.Hold(Qt::Key_Left, 12, false); }, true},
        // Held well past the time a key with no press ends after: still one interaction.
        {"arrow key held for two idle times", 500,
         [&] { hand.Hold(Qt::Key_Right, 2 * SliderInteractionEnd::kKeyIdleMs / 40, true, 40); }, true},
        // Another program grabbed the keyboard, or the key-up was lost.
        {"arrow key whose release never comes", 500, [&] { hand.Key(QEvent::KeyPress, Qt::Key_Right); }, true},
        {"click on the groove", 500,
         [&] {
             hand.Mouse(QEvent::MouseButtonPress, {195, 12});
             hand.Mouse(QEvent::MouseButtonRelease, {195, 12});
         },
         true},
        {"dragged handle", 500,
         [&] {
             const QPoint from = hand.Handle();
             hand.Mouse(QEvent::MouseButtonPress, from);
             hand.Mouse(QEvent::MouseMove, from + QPoint(40, 0));
             hand.Mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0));
         },
         true},
        {"wheel notch", 500, [&] { hand.Wheel(1); }, true},
        {"three wheel notches", 500, [&] { hand.Wheel(-3); }, true},
        {"held arrow key at the maximum", 999, [&] { hand.Hold(Qt::Key_Right, 12, false); }, false},
        {"End at the maximum", 999, [&] { hand.Tap(Qt::Key_End); }, false},
        {"three wheel notches at the maximum", 999, [&] { hand.Wheel(3); }, false},
        {"there and back in one hold", 500,
         [&] {
             hand.Key(QEvent::KeyPress, Qt::Key_Right);
             hand.Key(QEvent::KeyPress, Qt::Key_Left, true);
             hand.Key(QEvent::KeyRelease, Qt::Key_Left);
         },
         false},
    };
    for (const Case& c : cases) {
        slider.setValue(c.from);
        Pump();
        sent.clear();
        c.act();
        Pump();
        // A mouse button's release ends its interaction at once; keys and the wheel wait.
        if (!std::string(c.what).starts_with("click") && !std::string(c.what).starts_with("dragged")) {
            EXPECT_TRUE(sent.empty()) << c.what << ": sent before the interaction ended";
        }
        // An end sends at most once (nothing is left to send after it); one that sends nothing
        // is waited out.
        if (c.moves) WaitFor([&] { return !sent.empty(); }, 5s);
        else PumpFor(SliderInteractionEnd::kWheelQuietMs + 200);
        Pump();
        EXPECT_EQ(slider.value() != c.from, c.moves) << c.what << ": " << slider.value();
        if (c.moves) {
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_EQ(sent[0], slider.value()) << c.what;
        } else {
            EXPECT_TRUE(sent.empty()) << c.what;
        }
    }
    // A held key moves the slider a step a repeat.
    slider.setValue(500);
    hand.Hold(Qt::Key_Right, 12, false);
    EXPECT_EQ(slider.value(), 513);
    PumpFor(SliderInteractionEnd::kKeyQuietMs + 200);
    sent.clear();
    slider.setValue(20);
    PumpFor(SliderInteractionEnd::kWheelQuietMs + 200);
    EXPECT_TRUE(sent.empty());

    // A value the program put on the slider during an interaction (a stored position recalled
    // with its zoom) is what the device has: an interaction ending there sends nothing, and one
    // that goes on from there sends its own value.
    hand.Wheel(1);
    slider.setValue(350);
    PumpFor(SliderInteractionEnd::kWheelQuietMs + 200);
    EXPECT_TRUE(sent.empty()) << sent.front();
    hand.Wheel(1);
    slider.setValue(600);
    hand.Tap(Qt::Key_Right);
    WaitFor([&] { return !sent.empty(); }, 5s);
    PumpFor(SliderInteractionEnd::kWheelQuietMs + 200);
    EXPECT_EQ(sent, std::vector<int>{601});
}

// The slider's time, moved by the test: a wait ends when the test moves past it, never after a
// sleep, so a loaded machine's late events are played exactly.
struct HandTime {
    int64_t now = 0;
    int64_t due = -1;
    std::function<void()> wake;
    void Advance(int64_t ms) {
        const int64_t until = now + ms;
        while (due >= 0 && due <= until) {
            now = due;
            due = -1;
            std::function<void()> w = std::move(wake);
            w();
        }
        now = until;
    }
};

class HandClock : public vg::ui::InteractionClock {
public:
    explicit HandClock(HandTime& time) : time_(time) {}
    int64_t NowMs() override { return time_.now; }
    void WakeAfter(int ms, std::function<void()> wake) override {
        time_.due = time_.now + ms;
        time_.wake = std::move(wake);
    }

private:
    HandTime& time_;
};

// A key held on a loaded machine: its first repeat comes after the wait a key with no press
// ends after, or the press of a repeat is read well after its release. The key is down all the
// while, as the window system says, and the hold is one interaction that its release ends.
// Where the window system cannot say, the waits alone decide, and a release that never comes
// still ends the interaction.
TEST(ZoomSlider, AHeldKeyIsOneInteractionHoweverLateItsRepeatsCome) {
    rtest::App();
    constexpr quint32 kRightCode = 114;  // the X key code of Right
    struct Case {
        const char* what;
        int firstRepeatMs;      // after the press
        int pressAfterRelease;  // how long after a repeat's release its press is read
        bool marked;            // the repeats carry the repeat mark
        bool released;          // the key-up comes (else it is lost)
        std::optional<bool> known;  // the window system can say whether the key is down
    } cases[] = {
        {"first repeat at 1.1 s", 1100, 0, true, true, true},
        {"first repeat at 2.5 s", 2500, 0, false, true, true},
        {"repeat presses read 300 ms after their releases", 660, 300, false, true, true},
        {"repeats on time, the window system cannot say", 660, 0, false, true, std::nullopt},
        {"release lost", 660, 0, true, false, true},
        {"release lost, the window system cannot say", 660, 0, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        QSlider slider(Qt::Horizontal);
        slider.setRange(0, 999);
        slider.setValue(500);
        HandTime time;
        bool down = false;
        std::vector<std::pair<int64_t, int>> sent;
        new SliderInteractionEnd(
            &slider, [&](int value) { sent.emplace_back(time.now, value); }, std::make_unique<HandClock>(time),
            [&](quint32 code) -> std::optional<bool> {
                EXPECT_EQ(code, kRightCode);
                return c.known ? std::optional<bool>(down) : std::nullopt;
            });
        const auto key = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, Qt::Key_Right, Qt::NoModifier, kRightCode, 0, 0, QString(), repeat);
            QCoreApplication::sendEvent(&slider, &e);
        };
        down = true;
        key(QEvent::KeyPress, false);
        time.Advance(c.firstRepeatMs);
        // Twenty repeats, one every 40 ms.
        for (int i = 0; i < 20; ++i) {
            key(QEvent::KeyRelease, c.marked);
            time.Advance(c.pressAfterRelease);
            key(QEvent::KeyPress, c.marked);
            time.Advance(40);
        }
        const int64_t releasedAt = time.now;
        down = false;
        if (c.released) key(QEvent::KeyRelease, false);
        time.Advance(3000);
        EXPECT_EQ(slider.value(), 521) << c.what;
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].second, 521) << c.what;
        // Not before the key came up (or, lost, before the presses stopped).
        EXPECT_GE(sent[0].first, releasedAt) << c.what;
    }
}

TEST(PasswordDialog, MatchesTheStoredTextAndCancelLeavesNoMatch) {
    rtest::App();
    struct Case {
        std::string stored;
        bool encipher;
        const char* typed;
        bool match;
    } cases[] = {
        {vg::config::EncipherPassword("s3cret"), true, "s3cret", true},
        {vg::config::EncipherPassword("s3cret"), true, "S3cret", false},
        {"", true, "", true},       // an empty stored text takes only an empty typed one
        {"", true, "x", false},
        {"plain", false, "plain", true},
    };
    for (const Case& c : cases) {
        CPasswordDlg dlg;
        dlg.SetStored(c.stored, c.encipher);
        vg::ui::Control<QLineEdit>(dlg, CPasswordDlg::kEditId)->setText(c.typed);
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Matched(), c.match) << c.typed;
    }
    CPasswordDlg dlg;
    dlg.SetStored(vg::config::EncipherPassword("s3cret"), true);
    vg::ui::Control<QLineEdit>(dlg, CPasswordDlg::kEditId)->setText("s3cret");
    vg::ui::SaveShot(dlg, kShots, "password_dialog");
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 2));
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.Matched());
}

TEST(ZoomGesture, ClickDragClampAndCancel) {
    rtest::App();
    QWidget view;
    view.resize(400, 800);  // ruler 200 pixels, dead zone 2
    CCommandThread commands;
    CZoomControl zoom(0.01f, 0.25f, 0);
    zoom.SetCommands(&commands);
    CCameraChannel channel;
    auto Fake = [&](int) { return &channel; };

    // A click without movement: one pan/tilt command to the spot on a 0..180 scale, no zoom.
    zoom.Begin(&view, Fake(1), QPoint(100, 400));
    zoom.End(QPoint(100, 400));
    ASSERT_EQ(commands.Pending(), 1u);
    auto move = commands.Take();
    EXPECT_EQ(move->kind, CCameraCommand::PanTilt);
    EXPECT_EQ(move->x, 45);
    EXPECT_EQ(move->y, 90);

    // Less than the dead zone: not zooming, no zoom change.
    zoom.Begin(&view, Fake(1), QPoint(100, 400));
    zoom.Track(QPoint(100, 401));
    EXPECT_FALSE(zoom.IsZooming());
    zoom.End(QPoint(100, 401));
    EXPECT_EQ(commands.Pending(), 1u);
    commands.Take();

    // Half a ruler down zooms in by half the range; past the end clamps at 999.
    zoom.Begin(&view, Fake(1), QPoint(100, 200));
    zoom.Track(QPoint(100, 300));
    EXPECT_TRUE(zoom.IsZooming());
    zoom.End(QPoint(100, 300));
    ASSERT_EQ(commands.Pending(), 2u);
    commands.Take();
    EXPECT_EQ(commands.Take()->zoom, 499);
    zoom.Begin(&view, Fake(1), QPoint(100, 100));
    zoom.Track(QPoint(100, 700));
    zoom.End(QPoint(100, 700));
    commands.Take();
    EXPECT_EQ(commands.Take()->zoom, 999);
    EXPECT_EQ(zoom.CurrentZoom(), 999);
    EXPECT_EQ(channel.GetCurrentZoom(), 999);
    zoom.Begin(&view, Fake(1), QPoint(100, 700));
    zoom.Track(QPoint(100, 10));
    zoom.End(QPoint(100, 10));
    commands.Take();
    EXPECT_EQ(commands.Take()->zoom, 0);

    // Out of the view during the drag: nothing is sent.
    zoom.Begin(&view, Fake(1), QPoint(100, 200));
    zoom.Track(QPoint(100, 300));
    zoom.Track(QPoint(-3, 300));
    EXPECT_TRUE(zoom.IsCancelled());
    zoom.End(QPoint(100, 300));
    EXPECT_EQ(commands.Pending(), 0u);

    // Near the right edge the ruler stands to the left of the start point.
    zoom.Begin(&view, Fake(1), QPoint(390, 200));
    EXPECT_LT(zoom.RulerX(30), 390);
    zoom.End(QPoint(390, 200));
    zoom.Begin(&view, Fake(1), QPoint(100, 200));
    EXPECT_GT(zoom.RulerX(30), 100);
}

// A pan/tilt/zoom camera on the four-camera driver against the simulator, on the first tile
// of a 2 x 2 screen; cameraKeys go into its device section.
static void UseSimCamera(const rtest::TempFolder& program, const vg::test::DevSim& sim, const std::string& root,
                  const std::string& cameraKeys = "") {
    fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll", program / "Devices/Kivo5810.dll");
    fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Kv5810l.dll", program / "Kv5810l.dll");
    const std::string sec = "00408C5D1A01";
    rtest::WriteFile(program / "Vigilor2.ini",
                     "[General]\nLogPath=" + (program / "log") + "\n[Screen]\nWidth=2\nHeight=2\n[Devices]\nDevice1=" + sec +
                         "\nNoDevices=1\n[Cameras]\nMonitorDevice01=" + sec + "\nMonitorCamera01=1\n[" + sec +
                         "]\nDeviceId=8\nLabel=Sim\nLabel1=Dome\nIPAddress=127.0.0.1\nDefaultHttpPort=0\nHttpPort=" +
                         std::to_string(sim.httpPort()) + "\nPassword=pass\nCom1Driver=1\nPtzDriver1=1\nDatabasePath1=" +
                         root + "\n" + cameraKeys);
}

// The query of each request to the pan/tilt/zoom script the device received, in order.
static std::vector<std::string> PtzQueries(const vg::test::DevSim& sim) {
    std::vector<std::string> queries;
    for (const std::string& line : sim.LogLines("GET /kivo-cgi/com/ptz.cgi?"))
        queries.push_back(line.substr(line.find('?') + 1));
    return queries;
}

// Every button of the direction pad moves the camera the way its arrow points, and the pad and
// the zoom button reach the device.
TEST_F(LiveView, DirectionPadAndZoomReachTheDevice) {
    vg::test::DevSim sim({"--fps", "5"});
    ASSERT_TRUE(sim.ok());
    UseSimCamera(program, sim, Root());
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_NE(dlg.Tiles()[0]->Channel(), nullptr);
    EXPECT_FALSE(dlg.Button(1005)->isHidden());  // a pan/tilt/zoom camera is attached
    dlg.Button(1005)->click();
    ASSERT_TRUE(dlg.Button(1008)->isEnabled());
    EXPECT_TRUE(dlg.Button(1016)->isEnabled());
    vg::ui::SaveShot(dlg, kShots, "liveview_ptz_controls");

    // What each arrow asks of the device: the direction code of the relative move.
    const std::map<QString, int> arrowCode = {
        {QString(QChar(0x2191)), 1}, {QString(QChar(0x2193)), 2},  {QString(QChar(0x2190)), 3},
        {QString(QChar(0x2192)), 4}, {QString(QChar(0x2302)), 7},  {QString(QChar(0x2196)), 8},
        {QString(QChar(0x2197)), 9}, {QString(QChar(0x2199)), 10}, {QString(QChar(0x2198)), 11}};
    const std::map<int, std::string> codeQuery = {{1, "move=up"}, {8, "move=upleft"}};

    // Through the device: one move (the camera takes one move a second) and a zoom.
    sim.ClearLog();
    const auto up = arrowCode.find(dlg.Button(1008)->text());
    ASSERT_NE(up, arrowCode.end());
    dlg.Button(1008)->click();
    dlg.Button(1016)->click();  // zoom in: absolute, 0 -> 100
    EXPECT_EQ(qobject_cast<QSlider*>(dlg.Control(1031))->value(), 100);
    ASSERT_TRUE(WaitFor([&] { return PtzQueries(sim).size() >= 2; }, 20000ms)) << sim.LogText();
    const auto queries = PtzQueries(sim);
    ASSERT_TRUE(codeQuery.count(up->second)) << "1008 shows " << up->first.toStdString();
    EXPECT_EQ(queries[0], "camera=1&" + codeQuery.at(up->second));
    EXPECT_NE(queries[1].find("zoom="), std::string::npos) << queries[1];

    // Every button, taken where it is drawn: its arrow points from the home button towards it,
    // and the move queued is the one the arrow shows (held in the queue here).
    const std::map<int, std::pair<int, int>> codeStep = {
        {1, {0, -1}}, {2, {0, 1}},   {3, {-1, 0}}, {4, {1, 0}},  {7, {0, 0}},
        {8, {-1, -1}}, {9, {1, -1}}, {10, {-1, 1}}, {11, {1, 1}}};
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    const QPoint home = dlg.Button(1011)->geometry().center();
    dlg.Commands().SetExecutor(nullptr);
    std::set<int> codes;
    QAbstractButton* highest = nullptr;
    for (int id : {1013, 1014, 1015, 1010, 1011, 1004, 1006, 1008, 1009}) {
        QAbstractButton* button = dlg.Button(id);
        ASSERT_TRUE(button->isEnabled()) << id;
        const auto arrow = arrowCode.find(button->text());
        ASSERT_NE(arrow, arrowCode.end()) << id << " shows " << button->text().toStdString();
        const QPoint offset = button->geometry().center() - home;
        EXPECT_EQ(std::make_pair(sign(offset.x()), sign(offset.y())), codeStep.at(arrow->second))
            << id << " shows " << button->text().toStdString() << " where it is drawn";
        if (!highest || button->geometry().top() < highest->geometry().top() ||
            (button->geometry().top() == highest->geometry().top() && offset.x() == 0))
            highest = button;
        button->click();
        std::unique_ptr<CCameraCommand> move = dlg.Commands().Take();
        ASSERT_NE(move, nullptr) << id;
        EXPECT_EQ(move->kind, CCameraCommand::Move) << id;
        EXPECT_EQ(move->direction, arrow->second) << id << " shows " << button->text().toStdString();
        codes.insert(move->direction);
    }
    // The button drawn highest (in the middle column) shows an up arrow and moves up.
    ASSERT_NE(highest, nullptr);
    EXPECT_EQ(highest->text(), QString(QChar(0x2191))) << "the button drawn highest shows an up arrow";
    highest->click();
    std::unique_ptr<CCameraCommand> upMove = dlg.Commands().Take();
    ASSERT_NE(upMove, nullptr);
    EXPECT_EQ(upMove->direction, 1) << "the button drawn highest moves up";
    EXPECT_EQ(codes.size(), 9u) << "no two buttons move alike";
    dlg.OnCancel();
}

// A preset page chosen with its radio button or its key: the preset buttons show that page's
// presets, and the first one moves the camera to that page's first preset, taking the zoom
// slider and the enlarged view's zoom along.
TEST_F(LiveView, PresetPagesShowAndMoveToThePagesPresets) {
    vg::test::DevSim sim({"--fps", "5"});
    ASSERT_TRUE(sim.ok());
    std::string presets = "Positions1=10\n";
    for (int i = 1; i <= 10; ++i) {
        const std::string n = std::to_string(i);
        presets += "PreName1_" + n + "=Spot" + n + "\nPrePan1_" + n + "=" + std::to_string(i * 10) + "\nPreTilt1_" + n +
                   "=" + n + "\nPreZoom1_" + n + "=" + std::to_string(i * 50) + "\n";
    }
    presets += "NoPresetOnEvent1_3=1\nPresetOnEvent1_3_1=Gate\nPTZOption1=Preset\n";
    UseSimCamera(program, sim, Root(), presets);
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    dlg.Button(1005)->click();
    Pump();
    QAbstractButton* first = dlg.Button(1025);
    ASSERT_TRUE(first->isVisible());
    EXPECT_EQ(first->text(), "1. Spot1");

    struct Step {
        const char* how;
        std::function<void()> choose;
        int page;
    };
    const Step steps[] = {
        {"radio 1043", [&] { dlg.Button(1043)->click(); }, 1},
        {"key a", [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
             QCoreApplication::sendEvent(&dlg, &key);
         }, 0},
        {"key B", [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::ShiftModifier, "B");
             QCoreApplication::sendEvent(&dlg, &key);
         }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.how);
        step.choose();
        Pump();
        EXPECT_EQ(dlg.PresetPage(), step.page);
        EXPECT_TRUE(dlg.Button(1042 + step.page)->isChecked());
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(dlg.Button(1025 + k)->text(),
                      QString("%1. Spot%2").arg(k + 1).arg(step.page * 5 + k + 1));
    }
    vg::ui::SaveShot(dlg, kShots, "liveview_preset_page_b");

    sim.ClearLog();
    first->click();  // page B's first preset: Spot6, pan 60, tilt 6, zoom 300
    EXPECT_EQ(qobject_cast<QSlider*>(dlg.Control(1031))->value(), 300);
    EXPECT_EQ(dlg.EnlargedView()->Zoom().CurrentZoom(), 300);
    ASSERT_TRUE(WaitFor([&] { return !PtzQueries(sim).empty(); }, 20000ms)) << sim.LogText();
    EXPECT_NE(PtzQueries(sim)[0].find("pan=60&tilt=6&"), std::string::npos) << PtzQueries(sim)[0];

    // The other ways to a stored position bring the zoom along too: key "2" (page B: Spot7),
    // and, once the operator no longer steers the camera, the event its third preset is set to.
    auto* slider = qobject_cast<QSlider*>(dlg.Control(1031));
    QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
    QCoreApplication::sendEvent(&dlg, &two);
    EXPECT_EQ(slider->value(), 350);
    EXPECT_EQ(dlg.EnlargedView()->Zoom().CurrentZoom(), 350);
    dlg.Button(1005)->click();
    dlg.Post(vg::kMsgDeviceEvent, 0, 0, "Gate");
    EXPECT_TRUE(WaitFor([&] { return dlg.EnlargedView()->Zoom().CurrentZoom() == 150; }, 20000ms))
        << dlg.EnlargedView()->Zoom().CurrentZoom();
    EXPECT_EQ(slider->value(), 150);
    dlg.OnCancel();
}
