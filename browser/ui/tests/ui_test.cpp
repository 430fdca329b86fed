// The browse window's parts, in this process: image view, thumbnails, strip and the dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "browser/app/tests/BrowserTestSupport.h"
#include "browser/engine/tests/EngineFixture.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "browser/ui/ImageView.h"
#include "browser/ui/PlaybackWnd.h"
#include "browser/ui/ThumbnailWnd.h"
#include "common/base/JpegImage.h"
#include "common/ui/MessageBoxes.h"
#include "common/view/PictureDecoder.h"
#include "common/view/tests/HeldDecode.h"
#include "platform/LanguageLibrary.h"

namespace {

using namespace btest;

// A w x h JPEG, top half red and bottom half blue.
std::vector<uint8_t> RedOverBlue(int w, int h) {
    // Three bytes per pixel, all zero (black) to start with.
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3, 0);
    // Byte 2 of each pixel is set in rows above h/2 and byte 0 below; for h = 120, rows 0 to 59
    // become red and rows 60 to 119 blue.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bgr[(static_cast<size_t>(y) * w + x) * 3 + (y < h / 2 ? 2 : 0)] = 230;
    vg::JpegImage image;
    image.Attach(bgr.data(), w, h, 85);
    // Raw pixel size plus 4096 leaves the encoder room; size starts as the buffer's capacity, and
    // the vector is cut to the encoded length afterwards.
    std::vector<uint8_t> jpeg(static_cast<size_t>(w) * h * 3 + 4096);
    uint32_t size = static_cast<uint32_t>(jpeg.size());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
    // return void.
    EXPECT_TRUE(image.Encode(nullptr, jpeg.data(), &size));
    jpeg.resize(size);
    return jpeg;
}

std::string rtestRead(const std::string& path) {
    // Reads the file byte for byte; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const vg::LanguageLibrary& Language() {
    // Built once per process and never deleted, so the language library stays current for every
    // later test; a failed Load is reported but the library is still made current.
    static vg::LanguageLibrary* lib = [] {
        auto* l = new vg::LanguageLibrary;
        EXPECT_TRUE(l->Load(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll"));
        vg::LanguageLibrary::SetCurrent(l);
        return l;
    }();
    return *lib;
}

struct BrowseViewFixture : ::testing::Test {
    void SetUp() override {
        App();
        Language();
        actual = new QCheckBox(&parent);
        smooth = new QCheckBox(&parent);
        view = new CImageView(&parent);
        // The view gets the two size checkboxes so it can check and enable them by picture size,
        // as the wide-picture test checks.
        view->SetSizeBoxes(actual, smooth);
        // At 200 x 150, the pixels sampled at (100, 30) and (100, 120) lie in the top and bottom
        // halves of a fitted picture.
        view->setGeometry(0, 0, 200, 150);
        parent.resize(200, 150);
    }
    struct AppFirst {
        // Members are built in declaration order, so App() runs before parent, the first widget,
        // exists.
        AppFirst() { App(); }
    } appFirst;  // before any widget member
    QWidget parent;
    QCheckBox* actual = nullptr;
    QCheckBox* smooth = nullptr;
    CImageView* view = nullptr;
};

TEST_F(BrowseViewFixture, FourteenZoomStepsInAndOutReturnToExactlyOne) {
    for (int i = 0; i < 14; ++i) view->ZoomIn();
    // Fourteen ZoomIn steps bring Zoom() just under 0.3; a fifteenth leaves it between 0.29 and
    // 0.3.
    EXPECT_LT(view->Zoom(), 0.3f);
    EXPECT_NEAR(view->Zoom(), 0.2999998f, 1e-6f);
    view->ZoomIn();
    EXPECT_LT(view->Zoom(), 0.3f) << "no step below 0.3";
    EXPECT_GT(view->Zoom(), 0.29f);
    view->ResetZoom();
    for (int i = 0; i < 14; ++i) view->ZoomIn();
    for (int i = 0; i < 14; ++i) view->ZoomOut();
    // The value must come back exactly, not merely close, because IsZoomed must report false
    // again.
    EXPECT_EQ(view->Zoom(), 1.0f);
    EXPECT_FALSE(view->IsZoomed()) << "so a click reaches the pan/tilt callback again";
    // Zooming out at 1.0 stays at 1.0.
    view->ZoomOut();
    EXPECT_EQ(view->Zoom(), 1.0f);
}

TEST_F(BrowseViewFixture, PicturesAreDrawnUpright) {
    const auto jpeg = RedOverBlue(160, 120);
    view->ShowDatabaseImage(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    // Database pictures are decoded off the GUI thread, so the test waits for them before looking.
    ASSERT_TRUE(PicturesArrived(view));
    ASSERT_TRUE(view->HasImage());
    struct Case {
        const char* name;
        bool smoothZoom;
        int zoomSteps;
    } cases[] = {{"image_view", false, 0}, {"image_view_zoomed", false, 6}, {"image_view_smooth", true, 6}};
    for (const Case& c : cases) {
        view->ResetZoom();
        for (int i = 0; i < c.zoomSteps; ++i) view->ZoomIn();
        view->SetSmoothZoom(c.smoothZoom);
        const QImage shot = Shot(view, c.name);
        const QRgb top = shot.pixel(100, 30), bottom = shot.pixel(100, 120);
        // The loose limits of 180 and 60 allow for JPEG colour loss and scaling.
        EXPECT_GT(qRed(top), 180) << c.name;
        EXPECT_LT(qBlue(top), 60) << c.name;
        EXPECT_GT(qBlue(bottom), 180) << c.name;
        EXPECT_LT(qRed(bottom), 60) << c.name;
    }
    // A live picture (bottom-up rows, as the recorder pushes them) is upright too.
    std::vector<uint8_t> bgr(40 * 30 * 3, 0);
    for (int row = 0; row < 30; ++row)
        for (int x = 0; x < 40; ++x) bgr[(row * 40 + x) * 3 + (row < 15 ? 0 : 2)] = 230;  // first rows: bottom
    view->SetLiveImage(bgr.data(), 40, 30, 5);
    view->ResetZoom();
    view->SetSmoothZoom(false);
    const QImage live = Shot(view, "image_view_live");
    EXPECT_GT(qRed(live.pixel(100, 30)), 180);
    EXPECT_GT(qBlue(live.pixel(100, 120)), 180);
    // The last argument of SetLiveImage is read back through Extra().
    EXPECT_EQ(view->Extra(), 5);
    // Null bytes clear the picture and also end live mode.
    view->ShowDatabaseImage(nullptr, 0);
    EXPECT_FALSE(view->HasImage());
    EXPECT_FALSE(view->IsLive()) << "a database image replaces the live one";
    Shot(view, "image_view_empty");
}

TEST_F(BrowseViewFixture, APictureWiderThanTheViewSwitchesActualSizeOff) {
    // A 320 x 240 picture is wider than the 200-pixel view, so the view turns actual size off and
    // disables it; a 160 x 120 picture enables it again.
    actual->setChecked(true);
    view->SetActualSize(true);
    const auto wide = RedOverBlue(320, 240);
    view->ShowDatabaseImage(wide.data(), static_cast<uint32_t>(wide.size()));
    ASSERT_TRUE(PicturesArrived(view));
    EXPECT_FALSE(actual->isChecked());
    EXPECT_FALSE(actual->isEnabled());
    EXPECT_TRUE(smooth->isEnabled());
    const auto narrow = RedOverBlue(160, 120);
    view->ShowDatabaseImage(narrow.data(), static_cast<uint32_t>(narrow.size()));
    ASSERT_TRUE(PicturesArrived(view));
    EXPECT_TRUE(actual->isEnabled());
    const auto broken = std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00};
    view->ShowDatabaseImage(broken.data(), 4);
    ASSERT_TRUE(PicturesArrived(view));
    // The decode ends without a picture, and the view drops it instead of keeping the previous
    // one.
    EXPECT_FALSE(view->HasImage()) << "undecodable data shows the no-image text";
}

TEST(BrowseThumbnail, CaptionClickAndEmptyState) {
    App();
    vg::test::TempFolder dir;
    WriteDatabase(dir.Path(), Pattern("uuu"));
    RecordingHost host;
    vg::browser::PlaybackEngine engine(&host);
    ASSERT_EQ(engine.OpenDatabase(dir.Path(), 2, "Lobby", 0, 0, 0), 1);
    QWidget parent;
    // The id becomes the object name, which is how the dialog tests find thumbnail 1310.
    auto* thumb = new CThumbnailWnd(1310, &parent);
    thumb->setGeometry(0, 0, 160, 120);
    Click(thumb, QPoint(5, 5));
    // The engine's time is still the one OpenDatabase left, so the click on an empty thumbnail did
    // nothing.
    EXPECT_EQ(engine.GetCurrentTime(), BaseTime() + 2000 * kMs) << "an empty thumbnail ignores clicks";
    vg::browser::EventEntry entry;
    entry.SetTime(BaseTime() + 1000 * kMs);
    const auto jpeg = RedOverBlue(64, 48);
    thumb->Show(&engine, &entry, jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    ASSERT_TRUE(PicturesArrived(thumb));
    EXPECT_TRUE(thumb->HasImage());
    const QStringList lines = CThumbnailWnd::Caption(entry.GetTime()).split('\n');
    ASSERT_EQ(lines.size(), 2) << "date on the first line, time on the second";
    // The time line for BaseTime() plus one second reads 12:00:01.
    EXPECT_TRUE(lines[1].contains("12:00:01"));
    Shot(thumb, "thumbnail");
    Click(thumb, QPoint(5, 5));
    EXPECT_EQ(engine.GetCurrentTime(), BaseTime() + 1000 * kMs);
    const std::vector<uint8_t> bad{1, 2, 3};
    // Show drops the old picture at once; once the decode fails HasImage is false, but the engine
    // and the event stay set.
    thumb->Show(&engine, &entry, bad.data(), 3);
    ASSERT_TRUE(PicturesArrived(thumb));
    EXPECT_FALSE(thumb->HasImage());
    // Moving to the last record first makes the click's jump back visible.
    engine.GoLast();
    Click(thumb, QPoint(5, 5));
    EXPECT_EQ(engine.GetCurrentTime(), BaseTime() + 1000 * kMs) << "a click still goes to the event";
}

// The dialog over a program folder with one camera whose database holds events.
struct BrowseDialogFixture : ::testing::Test {
    void SetUp() override {
        App();
        Language();
        vg::SetMessagePresenter(&messages);
        // A 2 x 2 screen whose two monitors show cameras 1 and 2 of one device, without audio,
        // with both database paths pointing to the same db folder.
        std::ofstream(dir / "Vigilor2.ini")
            << "[Screen]\r\nWidth=2\r\nHeight=2\r\nHotSpotMode=0\r\n[Cameras]\r\nMonitorDevice01=00408C000001\r\n"
               "MonitorCamera01=1\r\nMonitorDevice02=00408C000001\r\nMonitorCamera02=2\r\n[00408C000001]\r\n"
               "Label=Hall\r\nAudioSupport=0\r\nLabel1=Door\r\nLabel2=Lobby\r\nDatabasePath1=" +
                   dir.Path() + "/db/\r\nDatabasePath2=" + dir.Path() + "/db/\r\n";
        const auto jpeg = RedOverBlue(64, 48);
        vg::ImageDatabase db;
        // Only camera 1 gets a database here, which is why choosing the second camera later finds
        // none.
        db.SetPath(dir / "db", 1, "00408C000001");
        ASSERT_TRUE(db.Open(1, 1));
        // Eight pictures, one second apart from BaseTime(); the ones at 0, 2 and 4 seconds get the
        // flag true, and the dialog shows three events.
        const std::string marks = "mumumuuu";
        for (size_t i = 0; i < marks.size(); ++i)
            db.AddImageAt(jpeg.data(), static_cast<uint32_t>(jpeg.size()), BaseTime() + i * 1000 * kMs, 0,
                          marks[i] == 'm');
        // An age limit far longer than the pictures are old (the limit applies at once).
        db.SetLimitAgeAndCount(vg::SysTimeSpan(4000, 2, 3, 4, 0), 500);
        db.Close();
        dlg = std::make_unique<CBrowserDlg>(dir.Folder());
        // The size is set before Create builds the window.
        dlg->requestedWidth = 1024;
        dlg->requestedHeight = 700;
    }
    void TearDown() override {
        // The dialog is destroyed while the recording presenter is still installed.
        dlg.reset();
        vg::SetMessagePresenter(nullptr);
    }
    template <class T = QWidget>
    T* Get(int id) {
        // Dialog controls are found by their object name, which is their numeric id.
        return dlg->findChild<T*>(QString::number(id));
    }
    vg::test::TempFolder dir;
    vg::RecordingPresenter messages;
    std::unique_ptr<CBrowserDlg> dlg;
};

TEST_F(BrowseDialogFixture, ToolsPanelMarksAndLimits) {
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    dlg->FinishEventList();
    EXPECT_EQ(Get<QComboBox>(1007)->count(), 2);
    ASSERT_TRUE(dlg->Engine().IsOpen()) << dlg->Engine().GetRootFolder() << " " << dlg->Cameras()[0]->GetCaption();
    EXPECT_EQ(dlg->SelectedCamera(), 0);
    EXPECT_FALSE(Get<QScrollBar>(1010)->isEnabled()) << "three events: no scrolling";
    EXPECT_TRUE(Get<QWidget>(1049)->isHidden()) << "no camera with audio: no audio controls";
    EXPECT_TRUE(Get<QWidget>(1013)->isHidden());
    Get<QCheckBox>(1008)->click();
    EXPECT_FALSE(Get<QWidget>(1013)->isHidden());
    EXPECT_TRUE(Get<QWidget>(1310)->isHidden()) << "the panel takes the thumbnails' place";
    EXPECT_EQ(Get<QLineEdit>(1013)->text(), "8");
    // SysTimeSpan(4000, 2, 3, 4, 0) reads as 4000 × 24 + 2 = 96002 hours, then 3 minutes and 4
    // seconds.
    EXPECT_EQ(Get<QLineEdit>(1014)->text(), "Age limit: 96002:03:04") << "the age limit wins over the count";

    dlg->Engine().GoLast();
    Get<QPushButton>(1019)->click();  // start mark at the last image
    dlg->Engine().GoFirst();
    Get<QPushButton>(1020)->click();  // end mark before it
    // The start mark was set at the last image and the end mark at the first, so start is the
    // later one until OrderMarks swaps both the values and their texts.
    EXPECT_GT(dlg->StartMark(), dlg->EndMark());
    const QString startText = Get<QLineEdit>(1016)->text(), endText = Get<QLineEdit>(1018)->text();
    dlg->OrderMarks();
    EXPECT_LT(dlg->StartMark(), dlg->EndMark());
    EXPECT_EQ(Get<QLineEdit>(1016)->text(), endText) << "both texts show the swapped times";
    EXPECT_EQ(Get<QLineEdit>(1018)->text(), startText);
    Shot(dlg.get(), "browse_window_tools");
}

// Stepping onto a picture whose decode takes long (a large progressive one) leaves the window
// serving the operator: the steps, the time and a timer go on while it decodes, and the picture
// shown at the end is the one where the steps stopped.
TEST_F(BrowseDialogFixture, StepsAreServedWhileAPictureDecodes) {
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    dlg->FinishEventList();
    ASSERT_TRUE(PicturesArrived(dlg.get()));
    vg::test::HeldDecode held;
    // While it is held, the decode waits; once released it runs the real JPEG decode with the
    // decoder's stop flag.
    held.then = [](const uint8_t* jpeg, size_t size, vg::ViewFrame& into, const vg::JpegImage::DecodeStop& stop) {
        return into.DecodeJpeg(jpeg, size, nullptr, stop);
    };
    struct Restore {
        // The shared decoder gets its default decode back even when an ASSERT leaves the test
        // early.
        ~Restore() { vg::PictureDecoder::Shared().SetDecode({}); }
    } restore;
    vg::PictureDecoder::Shared().SetDecode(held.Fn());
    dlg->Engine().GoFirst();
    // Waits until the first step's decode has started and is held.
    held.WaitBegun(1);
    bool served = false;
    // A zero-delay single shot runs only if the GUI event loop keeps turning; it gets up to 50
    // rounds of 10 ms.
    QTimer::singleShot(0, [&] { served = true; });
    for (int i = 0; i < 50 && !served; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(served) << "the window waited on the decode";
    for (int i = 1; i <= 3; ++i) {
        Get<QPushButton>(vg::browser::kIdNext)->click();
        // Each Next moves the engine one second while the first decode is still held.
        EXPECT_EQ(dlg->Engine().GetCurrentTime(), BaseTime() + i * 1000 * kMs);
    }
    EXPECT_EQ(dlg->findChild<QTimeEdit*>("DTPTime")->time(), QTime(12, 0, 3));
    EXPECT_TRUE(dlg->ImageView()->Loading());
    held.Hold(false);
    ASSERT_TRUE(PicturesArrived(dlg.get()));
    EXPECT_TRUE(dlg->ImageView()->HasImage());
    // The first picture and the last one asked for; the two between were stepped over, and the
    // decode of the first was given up when the steps left it.
    EXPECT_EQ(held.Begun().size(), 2u);
    EXPECT_EQ(held.Decoded(), (std::vector<bool>{false, true}));
}

// Playback at speed steps every 40 ms; pictures that take longer than that to decode are still
// shown, each one that decoded on the way, not none until playback stops.
TEST_F(BrowseDialogFixture, PlaybackShowsPicturesThatDecodeSlowerThanItsSteps) {
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    dlg->FinishEventList();
    ASSERT_TRUE(PicturesArrived(dlg.get()));
    // Every decode takes 100 ms and gives a 1 x 1 picture of its own number.
    auto decodes = std::make_shared<std::atomic<uint32_t>>(0);
    vg::PictureDecoder::Shared().SetDecode([decodes](const uint8_t*, size_t, vg::ViewFrame& into,
                                                     const vg::JpegImage::DecodeStop&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        into.Resize(1, 1);
        // Alpha is set and the low bits carry the decode's own number, so each decoded picture has
        // different pixels.
        into.Pixels()[0] = 0xff000000u | ++*decodes;
        return true;
    });
    struct Restore {
        ~Restore() { vg::PictureDecoder::Shared().SetDecode({}); }
    } restore;
    Get<QSlider>(vg::browser::kIdSpeed)->setValue(5);
    Get<QPushButton>(vg::browser::kIdPlay)->click();
    ASSERT_TRUE(dlg->Engine().IsPlaying());
    std::set<std::vector<uint8_t>> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A width of 1 marks pictures from this decode; the set counts each distinct picture once
        // over the 1.5 s, in which 100 ms decodes can finish several times.
        if (dlg->ImageView()->ImageWidth() == 1) seen.insert(dlg->ImageView()->ImageBgr24());
    }
    Get<QPushButton>(vg::browser::kIdPlay)->click();
    ASSERT_TRUE(PicturesArrived(dlg.get()));
    EXPECT_GE(seen.size(), 2u) << "playback showed no picture while it ran";
}

void MouseEvent(QWidget* w, QEvent::Type type, QPoint at) {
    // Press and move hold the left button, release holds none, and only press and release name a
    // button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    // sendEvent delivers at once, so the slider's value can be checked right after each call.
    QCoreApplication::sendEvent(w, &e);
}

TEST_F(BrowseDialogFixture, PlaySpeedGoToAndCameraChange) {
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    auto* play = Get<QPushButton>(1006);
    auto* slider = Get<QSlider>(1047);
    // The speed slider is only shown while playing.
    EXPECT_TRUE(slider->isHidden());
    play->click();
    EXPECT_TRUE(dlg->Engine().IsPlaying());
    EXPECT_FALSE(slider->isHidden());
    EXPECT_EQ(play->text(), "Pause");
    // Released anywhere (the track's ends, which page the speed, or the handle dragged), the
    // speed returns to real time.
    const int y = slider->height() / 2;
    const struct {
        const char* where;
        QPoint press, release;
    } presses[] = {{"left end of the track", {2, y}, {2, y}},
                   {"right end of the track", {slider->width() - 3, y}, {slider->width() - 3, y}},
                   {"handle dragged left", {slider->width() / 2, y}, {4, y}}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.where);
        MouseEvent(slider, QEvent::MouseButtonPress, p.press);
        // A move is only sent for the drag case, where press and release points differ.
        if (p.release != p.press) MouseEvent(slider, QEvent::MouseMove, p.release);
        EXPECT_NE(slider->value(), 0) << "the press moves the speed";
        MouseEvent(slider, QEvent::MouseButtonRelease, p.release);
        EXPECT_EQ(slider->value(), 0);
    }
    play->click();
    EXPECT_FALSE(dlg->Engine().IsPlaying());
    EXPECT_EQ(play->text(), "Play");

    dlg->findChild<QDateEdit*>("DTPDate")->setDate(QDate(2026, 3, 1));
    dlg->findChild<QTimeEdit*>("DTPTime")->setTime(QTime(12, 0, 2, 500));
    Get<QPushButton>(3)->click();
    // The picker says 12:00:02.500, and Go to (id 3) lands on the record at exactly 2 seconds.
    EXPECT_EQ(dlg->Engine().GetCurrentTime(), BaseTime() + 2000 * kMs) << "milliseconds of the picker are dropped";

    Get<QPushButton>(1004)->click();  // next event: record 4
    EXPECT_EQ(dlg->Engine().GetCurrentTime(), BaseTime() + 4000 * kMs);
    auto* cameras = Get<QComboBox>(1007);
    cameras->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's choice
    // would.
    emit cameras->activated(1);
    EXPECT_EQ(dlg->SelectedCamera(), 1);
    EXPECT_FALSE(dlg->Engine().IsOpen()) << "the second camera has no database";

    // No database open: nothing of the first camera's is shown, and nothing that needs a
    // database is offered; the first camera's moment comes back with it.
    Get<QCheckBox>(1008)->click();  // the tools panel, with the count
    auto* date = dlg->findChild<QDateEdit*>("DTPDate");
    auto* time = dlg->findChild<QTimeEdit*>("DTPTime");
    EXPECT_FALSE(dlg->ImageView()->HasImage());
    EXPECT_EQ(Get<QLineEdit>(1013)->text(), "");
    EXPECT_EQ(Get<QLineEdit>(1014)->text(), "");
    EXPECT_EQ(time->text().trimmed(), "");
    EXPECT_EQ(date->text().trimmed(), "");
    // Go to, the stepping and playing buttons and the mark buttons are all disabled without a
    // database.
    for (int id : {3, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1019, 1020, 1021, 1022, 1024})
        EXPECT_FALSE(Get<QWidget>(id)->isEnabled()) << id;
    EXPECT_FALSE(time->isEnabled());
    const uint64_t start = dlg->StartMark();
    // Setting a start mark with no database leaves StartMark unchanged.
    Get<QPushButton>(1019)->click();
    EXPECT_EQ(dlg->StartMark(), start) << "no stale time is marked";
    Shot(dlg.get(), "browse_window_no_database");

    cameras->setCurrentIndex(0);
    emit cameras->activated(0);
    ASSERT_TRUE(dlg->Engine().IsOpen());
    ASSERT_TRUE(PicturesArrived(dlg.get()));
    EXPECT_TRUE(dlg->ImageView()->HasImage());
    EXPECT_EQ(Get<QLineEdit>(1013)->text(), "8");
    // Back on the first camera, the picker shows the record at 4 seconds again, where next-event
    // had left it.
    EXPECT_EQ(time->time(), QTime(12, 0, 4));
    EXPECT_EQ(time->text(), "12:00:04");
    for (int id : {3, 1000, 1006, 1019, 1021, 1022, 1024}) EXPECT_TRUE(Get<QWidget>(id)->isEnabled()) << id;
}

// A time typed over the whole selected field is the time "Go to" goes to, whichever section
// the click left the cursor in; typed with real key events.
TEST_F(BrowseDialogFixture, GoToTakesATimeTypedOverTheWholeField) {
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    // The window must be active for QTest's key events to reach the focused picker.
    dlg->activateWindow();
    auto* time = dlg->findChild<QTimeEdit*>("DTPTime");
    auto* edit = time->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    const struct {
        const char* typed;
        int clickedSection;  // 0 hours, 1 minutes, 2 seconds
        QTime expected;
        int image;
    } cases[] = {{"12:00:05", 0, QTime(12, 0, 5), 5}, {"12:00:03", 1, QTime(12, 0, 3), 3},
                 {"12:0:6", 2, QTime(12, 0, 6), 6},   {"1200", 1, QTime(12, 0, 0), 0},
                 {"12:00:02", 2, QTime(12, 0, 2), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // 9:59:58 differs from every typed field, so a kept old section would show.
        time->setTime(QTime(9, 59, 58));  // another hour, minute and second than any typed
        const QRect field = edit->rect();
        // The click lands about a fifth of the width further per section, leaving the cursor in
        // the chosen section before Ctrl+A selects everything.
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(field.left() + 4 + c.clickedSection * field.width() / 5, field.center().y()));
        QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(edit->selectedText(), edit->text());
        // As a keyboard types: Shift goes down on its own before the ":" it makes.
        for (const char* k = c.typed; *k; ++k) {
            if (*k == ':') {
                // The lone Shift press must pass through CTimePicker without changing anything.
                QTest::keyPress(time, Qt::Key_Shift);
                QTest::keyClick(time, ':', Qt::ShiftModifier);
                QTest::keyRelease(time, Qt::Key_Shift);
            } else {
                QTest::keyClick(time, *k);
            }
        }
        // Tab moves focus away, and the picker's focus-out resets its moved-on state.
        QTest::keyClick(time, Qt::Key_Tab);
        EXPECT_EQ(time->time(), c.expected) << time->text().toStdString();
        Get<QPushButton>(3)->click();
        // Each expected time matches one record, one second apart from BaseTime().
        EXPECT_EQ(dlg->Engine().GetCurrentTime(), BaseTime() + uint64_t(c.image) * 1000 * kMs);
    }
    // Typing into one section keeps the others.
    time->setTime(QTime(12, 0, 7));
    time->setFocus();
    // Typing into only the seconds section keeps 12:00.
    time->setSelectedSection(QDateTimeEdit::SecondSection);
    QTest::keyClicks(time, "01");
    EXPECT_EQ(time->time(), QTime(12, 0, 1));
}

TEST_F(BrowseDialogFixture, AudioSourceFollowsTheAudioArea) {
    {
        // The device has audio: its first camera offers it.
        std::string ini = rtestRead(dir / "Vigilor2.ini");
        // 14 is the length of "AudioSupport=0", which is replaced in place.
        ini.replace(ini.find("AudioSupport=0"), 14, "AudioSupport=1");
        std::ofstream(dir / "Vigilor2.ini") << ini;
    }
    std::string openedFolder;
    uint64_t played = 0;
    // The hooks are global to CBrowserDlg; they are reset at the end of the test.
    auto& hooks = CBrowserDlg::Hooks();
    hooks.openAudioIndex = [&](CBrowserDlg&, const std::string& folder) {
        openedFolder = folder;
        return true;
    };
    // Audio from record 2 to record 5.
    hooks.hasAudioAt = [](CBrowserDlg&, uint64_t t) { return t >= BaseTime() + 2000 * kMs && t <= BaseTime() + 5000 * kMs; };
    hooks.findAudioFile = [&](CBrowserDlg& d, uint64_t t, uint64_t* start) {
        *start = BaseTime() + 2000 * kMs;
        return d.HasAudioAt(t);
    };
    hooks.playAudio = [&](CBrowserDlg&, uint64_t t) { played = t; };
    ASSERT_TRUE(dlg->Create());
    auto* source = Get<QComboBox>(1049);
    ASSERT_FALSE(source->isHidden());
    // Entry 0 is no audio; entry 1 is the first camera.
    ASSERT_EQ(source->count(), 2) << "no audio, and the first camera";
    source->setCurrentIndex(1);
    emit source->activated(1);
    // The audio index is opened in the camera's database folder.
    EXPECT_EQ(openedFolder, dir.Path() + "/db/00408C000001_1/");
    EXPECT_TRUE(dlg->Engine().IsAudioIndexOpen());
    dlg->Engine().GoToTime(BaseTime() + 3000 * kMs);
    EXPECT_TRUE(Get<QPushButton>(1048)->isEnabled());
    const auto strip = dlg->Engine().BuildStrip(20, 40);
    int audioColumns = 0;
    for (const auto& c : strip.columns) audioColumns += c.audio;
    // One column for each record at 2, 3, 4 and 5 seconds has audio set.
    EXPECT_EQ(audioColumns, 4) << "records 2 to 5 have audio";
    Get<QPushButton>(1048)->click();
    // Playing audio starts at the audio file's start as findAudioFile reports it, not at 3
    // seconds.
    EXPECT_EQ(dlg->Engine().GetCurrentTime(), BaseTime() + 2000 * kMs) << "from the start of the audio file";
    EXPECT_TRUE(dlg->Engine().IsPlaying());
    EXPECT_TRUE(dlg->Engine().IsAudioFollow());
    EXPECT_EQ(played, BaseTime() + 2000 * kMs);
    dlg->Engine().GoLast();
    EXPECT_FALSE(Get<QPushButton>(1048)->isEnabled()) << "no audio at the last record";
    source->setCurrentIndex(0);
    emit source->activated(0);
    // Choosing no audio closes the index again.
    EXPECT_FALSE(dlg->Engine().IsAudioIndexOpen());
    hooks = {};
}

TEST_F(BrowseDialogFixture, CloseAsksWhileAnAviIsMadeAndOnlyInFullScreen) {
    bool aviRunning = true;
    // The export always reports itself as running.
    CBrowserDlg::Hooks().aviRunning = [&](CBrowserDlg&) { return aviRunning; };
    ASSERT_TRUE(dlg->Create());
    bool destroyed = false;
    dlg->onDestroyed = [&](CBrowserDlg*) { destroyed = true; };
    // Cancel outside full screen neither closes the window nor asks anything.
    dlg->OnCancel();
    EXPECT_FALSE(destroyed) << "Esc does not close a window that is not full-screen";
    EXPECT_TRUE(messages.Entries().empty());
    dlg->fullScreen = true;
    // This presenter answers No, so the window stays; message 24 is the question it asked.
    vg::RecordingPresenter no(vg::MessageAnswer::No);
    vg::SetMessagePresenter(&no);
    dlg->OnCancel();
    ASSERT_EQ(no.Entries().size(), 1u);
    EXPECT_EQ(no.Entries()[0].id, 24u);
    EXPECT_FALSE(destroyed) << "No keeps the window and the export";
    // With the fixture's presenter back, the same Cancel closes the window.
    vg::SetMessagePresenter(&messages);
    dlg->OnCancel();
    EXPECT_TRUE(destroyed);
    CBrowserDlg::Hooks() = {};
}

}  // namespace
