// The built "Doduduv.dll" loaded through the recorder's binding, as the recorder uses it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "browser/app/tests/BrowserTestSupport.h"
#include "browser/engine/tests/EngineFixture.h"
#include "browser/ui/BrowserDlg.h"
#include "common/base/JpegImage.h"
#include "common/ui/MessageBoxes.h"
#include "monitor/core/PlaybackLibrary.h"
#include "platform/MessageBus.h"
#include "platform/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using vg::test::ScopedEnv;
using vg::test::TempFolder;

// g_ptzCalls and g_ptz record what Ptz receives, since a PtzFn is a plain function pointer with no
// context of its own; tests zero g_ptzCalls before they count and read g_ptz only after one call
// has arrived.
int g_ptzCalls = 0;
int g_ptz[4] = {};
// The callback handed to the library through SetPTZ: it keeps the last call's arguments in g_ptz
// in the order mode, x, y, z and returns 1.
int Ptz(int mode, int x, int y, int z) {
    ++g_ptzCalls;
    g_ptz[0] = mode, g_ptz[1] = x, g_ptz[2] = y, g_ptz[3] = z;
    return 1;
}

// A program folder of its own with the built library (and, unless left out, its language
// library) and a settings file with one camera, "[Hall] Lobby", whose database has images.
struct DoduduvExportsFixture : ::testing::Test {
    // The order matters: the QApplication comes first because the library makes widgets, and the
    // language library must sit beside the copied Doduduv.dll before the first export, because the
    // library looks for it in its own folder.
    void SetUp() override {
        btest::App();
        fs::create_directories(runtime.Path());
        fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Doduduv.dll", program / "Doduduv.dll");
        // withLanguage is set by a derived fixture's constructor, which runs before SetUp, so
        // DoduduvNoLanguageFixture gets a folder without Browserl.dll.
        if (withLanguage) fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll", program / "Browserl.dll");
        // One device, camera 2, with Label and Label2 giving the caption "[Hall] Lobby" that the
        // tests expect; DatabasePath2 points at the folder the images are written to below.
        std::ofstream(program / "Vigilor2.ini")
            << "[Screen]\r\nWidth=1\r\nHeight=1\r\nHotSpotMode=0\r\n[Cameras]\r\nMonitorDevice01=00408C000001\r\n"
               "MonitorCamera01=2\r\n[00408C000001]\r\nLabel=Hall\r\nLabel2=Lobby\r\nDatabasePath2=" +
                   program.Path() + "/db/\r\n";
        // Real pictures, so the view has something to draw.
        // Top half red, bottom half blue (blue, green, red bytes, top row first).
        std::vector<uint8_t> rgb(64 * 48 * 3, 0);
        // Offset 2 of each three-byte pixel is set for the top 24 rows and offset 0 below: pixel
        // (0,0) sets byte 2, pixel (0,24) sets byte 24*64*3 = 4608.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) rgb[(y * 64 + x) * 3 + (y < 24 ? 2 : 0)] = 230;
        vg::JpegImage image;
        image.Attach(rgb.data(), 64, 48, 80);
        // size starts as the buffer's 65,536 bytes and is then passed as each stored image's
        // length.
        std::vector<uint8_t> jpeg(64 * 1024);
        uint32_t size = static_cast<uint32_t>(jpeg.size());
        ASSERT_TRUE(image.Encode(nullptr, jpeg.data(), &size));
        vg::ImageDatabase db;
        // Camera 2 and device 00408C000001 match the settings file, so the browse window finds
        // these images.
        db.SetPath(program / "db", 2, "00408C000001");
        ASSERT_TRUE(db.Open(1, 1));
        // Five images 10,000,000 time units apart, the last argument alternating 0 and 1; the
        // newest (i = 4) is the one the date and time pickers are expected to show.
        for (int i = 0; i < 5; ++i) db.AddImageAt(jpeg.data(), size, btest::BaseTime() + i * 10000000ull, 0, i % 2);
        db.Close();
        // The endpoint is opened under the recorder's window title before the library loads, so
        // the closing message the library posts to that title can be received by ClosingArrived.
        ASSERT_TRUE(recorder.Open("Kivo Camera Recorder"));
        ASSERT_TRUE(library.Load(program.Folder()));
    }
    // A window still open is closed before Unload, so none outlives the library's code;
    // closeBrowser is null when loading failed.
    void TearDown() override {
        if (library.closeBrowser) library.closeBrowser();
        library.Unload();
    }
    // Waits for the closing message on the recorder's endpoint.
    bool ClosingArrived() {
        // Up to 200 rounds of 10 ms: each round first runs Qt's events, so a close can finish and
        // post, then drains every message waiting.
        for (int i = 0; i < 200; ++i) {
            QApplication::processEvents();
            while (auto m = recorder.Receive(0))
                if (m->name == "Orn Doduduv Closing" && m->wParam == 0 && m->lParam == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Members start in declaration order: runtime exists before runtimeEnv reads its path, and
    // messages before the presenter that points at it.
    bool withLanguage = true;
    TempFolder program, runtime;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    vg::RecordingPresenter messages;
    // Message boxes of the library land in messages.Entries() instead of on screen; the
    // no-language test counts them.
    vg::ScopedMessagePresenter presenter{&messages};  // the library shows through the host's
    vg::BusEndpoint recorder;
    vg::PlaybackLibrary library;
};

TEST_F(DoduduvExportsFixture, OpeningTwiceKeepsOneWindowAndClosingTellsTheRecorder) {
    ASSERT_TRUE(library.simpleBrowser && library.setPtz) << "the optional exports are there too";
    const vg::BrowserRect area{10, 20, 1034, 788};
    EXPECT_EQ(library.openBrowser(2, &area), 1);
    ASSERT_EQ(btest::BrowseWindows(), 1);
    QWidget* window = btest::BrowseWindow();
    // The area {10, 20, 1034, 788} gives width 1034 - 10 = 1024 and height 788 - 20 = 768.
    EXPECT_EQ(window->geometry(), QRect(10, 20, 1024, 768));
    EXPECT_TRUE(window->isVisible());
    const vg::BrowserRect elsewhere{100, 100, 500, 500};
    EXPECT_EQ(library.openBrowser(0, &elsewhere), 1);
    library.simpleBrowser("[Hall] Lobby");
    EXPECT_EQ(btest::BrowseWindows(), 1);
    EXPECT_EQ(window->geometry(), QRect(10, 20, 1024, 768)) << "an open window is neither moved nor replaced";
    auto* cameras = window->findChild<QComboBox*>("1007");
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->currentText(), "[Hall] Lobby") << "OpenBrowser selects the first camera";
    auto* date = window->findChild<QDateEdit*>("DTPDate");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->date(), QDate(2026, 3, 1)) << "the pickers show the newest image's time";
    EXPECT_EQ(window->findChild<QTimeEdit*>("DTPTime")->time(), QTime(12, 0, 4));
    QApplication::processEvents();  // the event list and its thumbnails follow the first picture
    btest::Shot(window, "browse_window");

    // CloseBrowser deletes the window before returning; the second call returns 1 because no
    // window is left.
    EXPECT_EQ(library.closeBrowser(), 1);
    EXPECT_EQ(btest::BrowseWindows(), 0) << "gone before CloseBrowser returns";
    EXPECT_TRUE(ClosingArrived());
    EXPECT_EQ(library.closeBrowser(), 1) << "none open";
}

TEST_F(DoduduvExportsFixture, LiveImageAndClickToPanTilt) {
    const vg::BrowserRect area{0, 0, 1024, 768};
    // SetPTZ sets the callback only on an existing window, so this call is lost.
    library.setPtz(&Ptz);  // before a window: no effect
    ASSERT_EQ(library.openBrowser(2, &area), 1);
    QWidget* window = btest::BrowseWindow();
    auto* live = window->findChild<QCheckBox*>("1009");
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live->isHidden()) << "live is offered from mode 2 on";
    QWidget* view = window->findChild<QWidget*>("1303");
    ASSERT_NE(view, nullptr);
    g_ptzCalls = 0;
    btest::Click(view, QPoint(10, 10));
    EXPECT_EQ(g_ptzCalls, 0) << "no callback set for this window";

    library.setPtz(&Ptz);
    btest::Click(view, QPoint(10, 10));
    EXPECT_EQ(g_ptzCalls, 0) << "only while live is on";
    live->click();
    // Offset 2 of each pixel is the red byte in the blue, green, red order used above.
    std::vector<uint8_t> red(32 * 24 * 3);
    for (size_t i = 0; i < red.size(); i += 3) red[i + 2] = 255;
    // A live picture is of the camera the recorder's hot spot shows: its caption comes with it;
    // from a recorder that does not say, the camera chosen here.
    auto* browse = dynamic_cast<CBrowserDlg*>(window);
    ASSERT_NE(browse, nullptr);
    ASSERT_NE(library.updateHotSpotCamera, nullptr);
    // No caption has been handed over yet, so the live picture carries the camera chosen in the
    // window.
    library.updateHotSpotWnd(red.data(), 32, 24, 7);
    EXPECT_EQ(browse->ImageView()->Shown().origin.camera, "[Hall] Lobby");
    library.updateHotSpotCamera("[Yard] Gate \xE2\x84\x96 2");
    library.updateHotSpotWnd(red.data(), 32, 24, 7);
    EXPECT_EQ(browse->ImageView()->Shown().origin.camera, "[Yard] Gate \xE2\x84\x96 2");
    const QImage shot = btest::Shot(window, "browse_window_live");
    const QRgb centre = shot.pixel(view->geometry().center());
    EXPECT_GT(qRed(centre), 200);
    EXPECT_LT(qBlue(centre), 50) << "the live picture is shown";
    // The expected pan and tilt scale the click to 0..180 of the view: in a view 800 by 600, a
    // click at (200, 300) gives 45 and 90.
    const QPoint at(view->width() / 4, view->height() / 2);
    btest::Click(view, at);
    ASSERT_EQ(g_ptzCalls, 1);
    EXPECT_EQ(g_ptz[0], 0);
    EXPECT_EQ(g_ptz[1], at.x() * 180 / view->width());
    EXPECT_EQ(g_ptz[2], at.y() * 180 / view->height());
    // The empty picture is accepted, and a click afterwards still reaches the callback, giving the
    // second call.
    library.updateHotSpotWnd(nullptr, 0, 0, 0);  // no picture: nothing kept, nothing breaks
    btest::Click(view, at);
    EXPECT_EQ(g_ptzCalls, 2);

    EXPECT_EQ(library.closeBrowser(), 1);
    ASSERT_EQ(library.openBrowser(2, &area), 1);
    btest::BrowseWindow()->findChild<QCheckBox*>("1009")->click();
    btest::Click(btest::BrowseWindow()->findChild<QWidget*>("1303"), at);
    // The reopened window has no callback, so the count stays at 2.
    EXPECT_EQ(g_ptzCalls, 2) << "a new window starts without the callback";
}

TEST_F(DoduduvExportsFixture, AFullScreenWindowClosedByTheUserIsGoneAndTellsTheRecorder) {
    library.simpleBrowser("[Hall] Lobby");
    QWidget* window = btest::BrowseWindow();
    ASSERT_NE(window, nullptr);
    auto* close = window->findChild<QAbstractButton*>("2");
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isHidden()) << "the close button of a full-screen window";
    EXPECT_TRUE(window->findChild<QCheckBox*>("1009")->isHidden()) << "no live box in mode 0";
    // A window closed by its own button clears the app's window at once; the next export's Enter
    // deletes it, which is why the following OpenBrowser makes exactly one new window.
    close->click();
    EXPECT_TRUE(ClosingArrived());
    const vg::BrowserRect area{0, 0, 800, 600};
    EXPECT_EQ(library.openBrowser(1, &area), 1) << "a later open makes a new window";
    EXPECT_EQ(btest::BrowseWindows(), 1);
    EXPECT_EQ(btest::BrowseWindow()->findChild<QComboBox*>("1007")->currentIndex(), 0)
        << "OpenBrowser selects the first camera in every mode";
}

TEST_F(DoduduvExportsFixture, EscapeDoesNotCloseAWindowThatIsNotFullScreen) {
    const vg::BrowserRect area{0, 0, 800, 600};
    ASSERT_EQ(library.openBrowser(0, &area), 1);
    QWidget* window = btest::BrowseWindow();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &esc);
    QApplication::processEvents();
    EXPECT_EQ(btest::BrowseWindows(), 1);
    EXPECT_TRUE(window->isVisible());
}

// The constructor runs before SetUp, so the copy of Browserl.dll is left out.
struct DoduduvNoLanguageFixture : DoduduvExportsFixture {
    DoduduvNoLanguageFixture() { withLanguage = false; }
};

TEST_F(DoduduvNoLanguageFixture, WithoutItsLanguageLibraryEveryExportDoesNothing) {
    const vg::BrowserRect area{0, 0, 800, 600};
    EXPECT_EQ(library.openBrowser(0, &area), 0);
    library.simpleBrowser("[Hall] Lobby");
    EXPECT_TRUE(ClosingArrived()) << "the recorder, which stopped its tiles for the window, takes them back";
    library.updateHotSpotWnd(nullptr, 0, 0, 0);
    EXPECT_EQ(btest::BrowseWindows(), 0);
    // Enter fails, and CloseBrowser returns 1 in that case; the message shows only once because
    // InitInstance remembers the failure and does not try again.
    EXPECT_EQ(library.closeBrowser(), 1);
    ASSERT_EQ(messages.Entries().size(), 1u) << "the message shows once";
    EXPECT_EQ(messages.Entries()[0].id, 0u);
    EXPECT_EQ(messages.Entries()[0].text, "Error loading Browserl.dll");
}

}  // namespace
