/*
 * A non-modal Qt window for browsing a camera's recorded pictures, built from the control table
 * below and driven by the playback engine owned by its CPlaybackWnd. Create must run first: it
 * builds every widget, reads the camera list from the program folder's settings file, sizes and
 * lays out the window, then opens the selected camera through OnCameraChange. The engine calls
 * back into the window through methods such as ShowCurrentTime, ShowOpenState, UpdateEventScroll,
 * StartTimer and the Show… message methods, while optional Extensions hooks supply printing,
 * export, AVI, audio and repair. Closing runs through OnCancel and Destroy, which set destroyed_,
 * release the database and audio, post a closing message on the bus and call onDestroyed; deferred
 * timer callbacks check destroyed_ before touching the engine.
 */
#include "browser/ui/BrowserDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "browser/ui/BrowserIds.h"
#include "browser/ui/ImageView.h"
#include "browser/ui/PlaybackWnd.h"
#include "browser/ui/ThumbnailWnd.h"
#include "browser/ui/TimePicker.h"
#include "common/imagedb/RebuildProblemText.h"
#include "common/ui/ContextHelpMode.h"
#include "common/base/SysTime.h"
#include "common/imagedb/CameraFolders.h"
#include "common/imagedb/ImageStore.h"
#include "platform/FileOps.h"
#include "common/ui/MessageBoxes.h"
#include "platform/LanguageLibrary.h"
#include "platform/MessageBus.h"

using namespace vg::browser;

namespace {

// The playback speed rests at 0 (real time): a release of the mouse anywhere on the slider puts
// it back, also after a press on the track, which moves it by pages without ever holding the
// handle.
class SpeedSlider : public QSlider {
public:
    explicit SpeedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QSlider::mouseReleaseEvent(e);
        // Cancels any repeated page step a press on the track started, so the value set just after
        // stays at 0 rather than being moved on by a pending repeat.
        setRepeatAction(SliderNoAction);
        setValue(0);
    }
};

constexpr int kGap = 5;
constexpr int kRowHeight = 24;
constexpr int kColumnWidth = 220;   // thumbnails and the tools panel
constexpr int kStripHeight = 64;
// Records the event list takes per slice while the window stays responsive.
constexpr int kEventSliceRecords = 20000;
constexpr int kCountRefreshMs = 1000;  // the tools panel's image count

// How CreateControls builds each table entry: Button and Icon both become push buttons, Edit
// becomes a read-only line edit, and Place becomes a hidden bare widget whose geometry a real
// widget copies.
enum class Kind { Button, Icon, Check, Combo, Label, Edit, Scroll, Slider, Place };
// One row of kControls; icon is 0 for a control whose text comes from its caption.
struct ControlDef {
    int id;
    Kind kind;
    unsigned icon = 0;
};

// Every control the window looks up by id; CreateControls makes one widget per row and stores it
// in controls_ under that id, so any id absent here makes Control return null.
const ControlDef kControls[] = {
    {kIdFirst, Kind::Icon, 132},     {kIdPrevEvent, Kind::Icon, 131}, {kIdPrev, Kind::Icon, 130},
    {kIdPlay, Kind::Icon, 136},      {kIdNext, Kind::Icon, 133},      {kIdNextEvent, Kind::Icon, 134},
    {kIdLast, Kind::Icon, 135},      {kIdCameraList, Kind::Combo},    {kIdTools, Kind::Check},
    {kIdLive, Kind::Check},          {kIdThumbScroll, Kind::Scroll},  {kIdCountLabel, Kind::Label},
    {kIdLimitLabel, Kind::Label},    {kIdCount, Kind::Edit},          {kIdLimit, Kind::Edit},
    {kIdStartLabel, Kind::Label},    {kIdStartMark, Kind::Edit},      {kIdEndLabel, Kind::Label},
    {kIdEndMark, Kind::Edit},        {kIdSetStart, Kind::Button},     {kIdSetEnd, Kind::Button},
    {kIdExport, Kind::Button},       {kIdAvi, Kind::Button},          {kIdStatus, Kind::Edit},
    {kIdPrint, Kind::Button},        {kIdZoomIn, Kind::Icon, 149},    {kIdZoomOut, Kind::Icon, 150},
    {1028, Kind::Icon, 145},         {1029, Kind::Icon, 144},         {1030, Kind::Icon, 143},
    {1031, Kind::Icon, 142},         {1032, Kind::Icon, 151},         {1033, Kind::Icon, 141},
    {1034, Kind::Icon, 140},         {1035, Kind::Icon, 139},         {kIdIpixCentre, Kind::Icon, 138},
    {kIdDatePlace, Kind::Place},     {kIdTimePlace, Kind::Place},     {kIdSmoothZoom, Kind::Check},
    {kIdStripPlace, Kind::Place},    {kIdViewPlace, Kind::Place},     {kIdActualSize, Kind::Check},
    {kIdIpixView, Kind::Check},      {kIdSpeed, Kind::Slider},        {kIdPlayAudio, Kind::Button},
    {kIdAudioSource, Kind::Combo},   {kIdClose, Kind::Button},        {kIdGoTo, Kind::Button},
    {kIdHelp, Kind::Button},         {kIdArchives, Kind::Button},
};

// The tools panel's controls, shown while 1008 is checked.
const int kToolsPanel[] = {kIdCountLabel, kIdLimitLabel, kIdCount, kIdLimit, kIdStartLabel, kIdStartMark,
                           kIdEndLabel, kIdEndMark, kIdSetStart, kIdSetEnd, kIdExport, kIdAvi,
                           kIdStatus, kIdPrint, kIdZoomIn, kIdZoomOut, kIdSmoothZoom, kIdActualSize};
// The nine view-steering buttons laid out as a 3 by 3 grid at the bottom of the tools panel; they
// act only in the immersive view.
const int kIpixButtons[] = {1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035, kIdIpixCentre};

// Looks a string up in the language library by number and converts it to a QString.
QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }
// Control captions are numbered from the dialog template: id 0 gives the window title, and id n
// gives the string kBrowseTemplate * 10000 + n.
QString Caption(int id) { return Res(static_cast<unsigned>(kBrowseTemplate * 10000 + id)); }

// "%d" and "%02d" of a string-table text filled from numbers (the texts come from a library, so
// they are never handed to printf as a format).
std::string FormatNumbers(const std::string& text, std::initializer_list<long long> values) {
    // Example: the text "%02d:%d%%" with values {5, 7} gives "05:7%". The first spec reads the '0'
    // flag and width 2, and "5" is padded to "05". The second spec has no width, and "%%" becomes
    // a single '%'.
    std::string out;
    auto v = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // A '%' is taken as a spec only while values remain. Once they run out, or when the spec
        // does not end in 'd', the '%' is copied as it stands and scanning goes on from the next
        // character.
        if (text[i] == '%' && v != values.end()) {
            size_t j = i + 1;
            const bool zero = j < text.size() && text[j] == '0';
            if (zero) ++j;
            int width = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9' && width < 100) width = width * 10 + (text[j++] - '0');
            if (j < text.size() && text[j] == 'd') {
                std::string n = std::to_string(*v++);
                while (static_cast<int>(n.size()) < width) n.insert(n.begin(), zero ? '0' : ' ');
                out += n;
                i = j;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// A file time as the "%c" text of its wall-clock fields.
QString MarkText(uint64_t fileTime) {
    const vg::SysTime t = vg::SysTime::FromFileTime(fileTime);
    std::tm tm{};
    tm.tm_year = t.GetYear() - 1900, tm.tm_mon = t.GetMonth() - 1, tm.tm_mday = t.GetDay();
    tm.tm_hour = t.GetHour(), tm.tm_min = t.GetMinute(), tm.tm_sec = t.GetSecond(), tm.tm_wday = t.GetDayOfWeek();
    // -1 leaves daylight saving undetermined, so strftime works only from the fields set here.
    tm.tm_isdst = -1;
    // Zero-filled so that if strftime writes nothing because the text does not fit, the result is
    // an empty string rather than garbage.
    char buf[128] = {};
    std::strftime(buf, sizeof buf, "%c", &tm);
    return QString::fromLocal8Bit(buf);
}

}  // namespace

CBrowserDlg::Extensions& CBrowserDlg::Hooks() {
    // One hook table is shared by every browser window for the life of the program. Each member is
    // optional and is tested before every call, so an unset hook just leaves its feature doing
    // nothing.
    static Extensions hooks;
    return hooks;
}

CBrowserDlg::CBrowserDlg(std::string programFolder)
    : HelpDialog(kBrowseTemplate, nullptr), programFolder_(std::move(programFolder)) {
    // The template number as object name, with the fixed grey window colour painted by auto-fill.
    // The window is non-modal so the rest of the program keeps running while it is open.
    setObjectName(QString::number(kBrowseTemplate));
    setWindowTitle(Caption(0));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAutoFillBackground(true);
    setModal(false);
}

CBrowserDlg::~CBrowserDlg() {
    // The engine's window goes first: its database and thumbnails refer to nothing else.
    delete playback_;
    playback_ = nullptr;
}

// Valid only once CreateControls has made playback_. Any call before that, or after the
// destructor, dereferences null.
vg::browser::PlaybackEngine& CBrowserDlg::Engine() { return playback_->Engine(); }

// Null for an id that is not in kControls.
QWidget* CBrowserDlg::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Null when the id is unknown or its widget is not a button, for example a combo or an edit.
QAbstractButton* CBrowserDlg::Button(int id) const { return qobject_cast<QAbstractButton*>(Control(id)); }

const CCameraSettings* CBrowserDlg::SelectedSettings() const {
    // Null while no camera is selected (selectedCamera_ is -1) or the index lies outside cameras_.
    return selectedCamera_ >= 0 && selectedCamera_ < static_cast<int>(cameras_.size()) ? cameras_[selectedCamera_].get()
                                                                                       : nullptr;
}

// True for a camera with ipix enabled while the "ipix view" box is unchecked. The zoom and
// steering buttons then refresh the engine's picture instead of zooming the flat view.
bool CBrowserDlg::ImmersiveView() const {
    const CCameraSettings* c = SelectedSettings();
    return c && c->GetIpixEnabled() && !ipixView_;
}

bool CBrowserDlg::Create() {
    // Widgets must exist before the settings are loaded, because LoadScreenSettings fills the
    // camera combo. Layout needs the final size, and the camera is opened last so its first
    // picture goes into laid-out widgets.
    if (openMode == 1) selectedCamera_ = -1;
    CreateControls();
    LoadScreenSettings();
    if (fullScreen) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // The geometry alone is a request a window manager places and decorates like any other
        // window's (the bottom of the window then lies below the screen): the full-screen state
        // has it cover the whole screen, undecorated, under any window manager.
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else {
        // A windowed browser is never smaller than 320 by 240, whatever size was requested.
        resize(std::max(requestedWidth, 320), std::max(requestedHeight, 240));
    }
    LayoutControls();
    if (auto* slider = qobject_cast<QSlider*>(Control(kIdSpeed))) {
        // The speed runs from -20 to 20 with 0 as real time. SpeedSlider returns to 0 on every
        // mouse release, and SpeedPosition reads the value for the engine.
        slider->setRange(-20, 20);
        slider->setValue(0);
    }
    OnCameraChange();
    FillAudioSources();
    if (Hooks().created) Hooks().created(*this);
    return true;
}

void CBrowserDlg::CreateControls() {
    for (const ControlDef& d : kControls) {
        QWidget* w = nullptr;
        // Icon controls take their text from string 900000 plus their icon number; every other
        // control takes its caption by id.
        const QString text = d.icon ? Res(900000 + d.icon) : Caption(d.id);
        switch (d.kind) {
            case Kind::Button:
            case Kind::Icon:
                w = new QPushButton(text, this);
                break;
            case Kind::Check:
                w = new QCheckBox(text, this);
                break;
            case Kind::Combo:
                w = new QComboBox(this);
                break;
            case Kind::Label:
                w = new QLabel(text, this);
                break;
            case Kind::Edit: {
                auto* edit = new QLineEdit(this);
                edit->setReadOnly(true);
                w = edit;
                break;
            }
            case Kind::Scroll:
                w = new QScrollBar(Qt::Vertical, this);
                break;
            case Kind::Slider:
                w = new SpeedSlider(this);
                break;
            case Kind::Place:
                w = new QWidget(this);
                w->hide();
                break;
        }
        // The widget is named by its numeric id, as the window itself is named by its template.
        w->setObjectName(QString::number(d.id));
        controls_[d.id] = w;
    }
    datePicker_ = new QDateEdit(this);
    datePicker_->setObjectName("DTPDate");
    datePicker_->setCalendarPopup(true);
    timePicker_ = new CTimePicker(this);
    timePicker_->setObjectName("DTPTime");
    timePicker_->setDisplayFormat("HH:mm:ss");

    imageView_ = new CImageView(this);
    // The image view reads and drives the actual-size and smooth-zoom boxes itself, so both must
    // already exist here.
    imageView_->SetSizeBoxes(qobject_cast<QCheckBox*>(Control(kIdActualSize)), qobject_cast<QCheckBox*>(Control(kIdSmoothZoom)));
    imageView_->SetPtzRequest([this](int x, int y) { CallPtz(x, y); });
    for (int i = 0; i < kThumbnailCount; ++i) thumbnails_[i] = new CThumbnailWnd(kIdFirstThumbnail + i, this);
    // The playback window is made after the image view and the thumbnails, because its engine is
    // handed both straight away. It also receives this window as the object it reports to.
    playback_ = new CPlaybackWnd(this, this);
    PlaybackEngine& engine = playback_->Engine();
    engine.SetImageView(imageView_);
    std::array<ThumbnailSlot*, kThumbnailCount> thumbSlots{};
    for (int i = 0; i < kThumbnailCount; ++i) thumbSlots[i] = thumbnails_[i];
    engine.SetThumbnails(thumbSlots);

    // Connects a click only to widgets that are buttons. Button returns null for other kinds, so a
    // wrong id here would be passed to connect as null.
    auto click = [this](int id, auto fn) { connect(Button(id), &QAbstractButton::clicked, this, fn); };
    click(kIdFirst, [this] { Engine().GoFirst(); });
    click(kIdLast, [this] { Engine().GoLast(); });
    click(kIdPrev, [this] { Engine().StepBackward(); });
    click(kIdNext, [this] { Engine().StepForward(); });
    click(kIdPrevEvent, [this] { Engine().PreviousEvent(); });
    click(kIdNextEvent, [this] { Engine().NextEvent(); });
    click(kIdPlay, [this] { OnPlay(); });
    click(kIdTools, [this] { ApplyToolsPanel(); });
    click(kIdLive, [this] {
        const bool on = Button(kIdLive)->isChecked();
        Engine().SetLiveView(on);
        // Leaving live view redraws the recorded picture at the current time.
        if (!on) Engine().RefreshImage();
    });
    click(kIdSetStart, [this] { OnSetStart(); });
    click(kIdSetEnd, [this] { OnSetEnd(); });
    click(kIdAvi, [this] {
        // Both export paths hand the hooks marks in time order, with the screen text swapped to
        // match.
        OrderMarks();
        if (Hooks().createAvi) Hooks().createAvi(*this, startMark_, endMark_);
    });
    click(kIdExport, [this] {
        OrderMarks();
        if (Hooks().exportRange) Hooks().exportRange(*this, startMark_, endMark_);
    });
    click(kIdPrint, [this] {
        if (!Hooks().print) return;
        // The report prints the picture shown: that of the selected time, once it has come from
        // the picture decoder (a step just before the click may not have brought it yet).
        imageView_->WhenShown([this] {
            if (!Hooks().print) return;
            // busy_ stays set while the hook runs, so IsBusy reports true and NoticeArchiveGone
            // leaves the open database alone during the print.
            busy_ = true;
            Hooks().print(*this);
            busy_ = false;
        });
    });
    click(kIdArchives, [this] {
        if (!Hooks().chooseArchive) return;
        busy_ = true;
        Hooks().chooseArchive(*this);
        busy_ = false;
    });
    click(kIdGoTo, [this] { OnGoTo(); });
    click(kIdPlayAudio, [this] { OnPlayAudio(); });
    click(kIdHelp, [] { vg::ui::EnterContextHelpMode(); });
    click(kIdClose, [this] { OnCancel(); });
    click(kIdZoomIn, [this] {
        if (ImmersiveView()) Engine().RefreshImage();
        else imageView_->ZoomIn();
    });
    click(kIdZoomOut, [this] {
        if (ImmersiveView()) Engine().RefreshImage();
        else imageView_->ZoomOut();
    });
    for (int id : kIpixButtons)
        click(id, [this] {
            if (ImmersiveView()) Engine().RefreshImage();
        });
    click(kIdSmoothZoom, [this] { imageView_->SetSmoothZoom(Button(kIdSmoothZoom)->isChecked()); });
    click(kIdActualSize, [this] { OnActualSize(); });
    click(kIdIpixView, [this] { OnIpixView(); });
    auto* cameraList = qobject_cast<QComboBox*>(Control(kIdCameraList));
    connect(cameraList, &QComboBox::activated, this, [this] { OnCameraChange(); });
    auto* audio = qobject_cast<QComboBox*>(Control(kIdAudioSource));
    connect(audio, &QComboBox::activated, this, [this] { OnAudioSourceChange(); });
    auto* scroll = qobject_cast<QScrollBar*>(Control(kIdThumbScroll));
    scroll->setPageStep(kThumbnailCount);
    scroll->setSingleStep(1);
    // While the handle is being dragged, only the position is remembered. The engine is updated
    // once, on release, instead of on every intermediate value.
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int v) {
        scrollPosition_ = v;
        if (!scroll->isSliderDown()) OnThumbScroll();
    });
    connect(scroll, &QScrollBar::sliderReleased, this, [this] { OnThumbScroll(); });
    // The recorder goes on adding to the camera's database while the window is open: the count
    // follows it (reading it is a look at the database's information record).
    auto* countTimer = new QTimer(this);
    connect(countTimer, &QTimer::timeout, this, [this] { ShowImageCount(); });
    countTimer->start(kCountRefreshMs);
}

void CBrowserDlg::LoadScreenSettings() {
    // The camera list comes from the main settings file in the program folder. presetCaption is
    // passed through to the loader.
    const vg::ProfileFile ini = vg::ProfileFile::Load(programFolder_ + kMainSettingsFile);
    CameraList list = vg::browser::LoadScreenSettings(ini, presetCaption);
    cameras_ = std::move(list.cameras);
    slotCount_ = list.slotCount;
    auto* combo = qobject_cast<QComboBox*>(Control(kIdCameraList));
    // Combo rows follow the order of cameras_, and OnCameraChange later finds a camera again by
    // matching its caption text.
    for (const auto& c : cameras_) combo->addItem(QString::fromStdString(c->GetCaption()));
    // The selected camera and the combo's shown row come from two separate values of the loaded
    // list.
    selectedCamera_ = list.selectedCamera;
    combo->setCurrentIndex(list.listSelection);
}

void CBrowserDlg::LayoutControls() {
    PlaceControls();
    // The close button is kept only in full screen. A windowed browser is closed through the
    // window frame.
    if (!fullScreen) Control(kIdClose)->hide();
    // Live view is offered only for openMode 2 and above.
    if (openMode < 2) Control(kIdLive)->hide();
    if (const CCameraSettings* c = SelectedSettings()) {
        int cx, cy, rx, ry;
        c->GetIpixValues(&cx, &cy, &rx, &ry);
        imageView_->SetIpix(c->GetIpixEnabled() != 0, ipixView_, cx, cy, rx, ry);
    }
    // The speed slider stays hidden until playback starts (see OnPlay).
    Control(kIdSpeed)->hide();
    ApplyToolsPanel();
}

void CBrowserDlg::PlaceControls() {
    // Everything is placed from the current size, so resizeEvent can call this again at any time.
    const int W = width(), H = height();
    // Top row: camera list, navigation, go-to time, options.
    int x = kGap;
    auto place = [&](int id, int w) {
        Control(id)->setGeometry(x, kGap, w, kRowHeight);
        x += w + kGap;
    };
    place(kIdCameraList, 220);
    // The play button is 48 wide; the other six navigation buttons are 32 wide.
    for (int id : {kIdFirst, kIdPrevEvent, kIdPrev, kIdPlay, kIdNext, kIdNextEvent, kIdLast}) place(id, id == kIdPlay ? 48 : 32);
    Control(kIdDatePlace)->setGeometry(x, kGap, 110, kRowHeight);
    datePicker_->setGeometry(Control(kIdDatePlace)->geometry());
    x += 110 + kGap;
    Control(kIdTimePlace)->setGeometry(x, kGap, 90, kRowHeight);
    timePicker_->setGeometry(Control(kIdTimePlace)->geometry());
    x += 90 + kGap;
    place(kIdGoTo, 56);
    // Example: the top row ends at x = 776 (5, then 225 for the camera list, 6×37 + 53 for
    // navigation, 115 for the date, 95 for the time, 61 for Go To).
    const int topRowEnd = x;
    // Second row: the options, then speed and audio, so the rows fit an 800-pixel screen.
    const int row2 = kGap * 2 + kRowHeight;
    x = kGap;
    auto place2 = [&](int id, int w) {
        Control(id)->setGeometry(x, row2, w, kRowHeight);
        x += w + kGap;
    };
    place2(kIdTools, 64);
    place2(kIdLive, 56);
    place2(kIdArchives, 84);
    place2(kIdHelp, 24);
    // The close button at the right of the top row, or after the options when that is full.
    if (W - kGap - 64 >= topRowEnd) Control(kIdClose)->setGeometry(W - kGap - 64, kGap, 64, kRowHeight);
    else place2(kIdClose, 64);
    place2(kIdSpeed, 160);
    place2(kIdAudioSource, 180);
    place2(kIdPlayAudio, 90);

    // The column on the right: thumbnails with their scroll bar, or the tools panel.
    const int top = row2 + kRowHeight + kGap;
    const int columnX = W - kGap - kColumnWidth;
    const int available = H - top - kGap;
    // The thumbnails share the column height left after 58 pixels are held back, and each keeps a
    // height of at least 10 however small the window gets.
    const int thumbH = std::max(10, (available - 58) / kThumbnailCount);
    for (int i = 0; i < kThumbnailCount; ++i)
        thumbnails_[i]->setGeometry(columnX, top + i * (thumbH + kGap), kColumnWidth - 20, thumbH);
    Control(kIdThumbScroll)->setGeometry(W - kGap - 16, top, 16, available);
    int y = top;
    // The tools panel sits in the same column as the thumbnails. ApplyToolsPanel shows one or the
    // other, never both. Rows step down by 27 pixels, 24 plus 3.
    auto panel = [&](int id, int w, int at = 0) { Control(id)->setGeometry(columnX + at, y, w, kRowHeight); };
    auto next = [&] { y += kRowHeight + 3; };
    panel(kIdCountLabel, 50), panel(kIdCount, kColumnWidth - 50, 50), next();
    panel(kIdLimitLabel, 50), panel(kIdLimit, kColumnWidth - 50, 50), next();
    panel(kIdStartLabel, kColumnWidth), next();
    panel(kIdStartMark, kColumnWidth), next();
    panel(kIdEndLabel, kColumnWidth), next();
    panel(kIdEndMark, kColumnWidth), next();
    panel(kIdSetStart, 97), panel(kIdSetEnd, 97, 103), next();
    panel(kIdExport, 97), panel(kIdAvi, 97, 103), next();
    panel(kIdStatus, kColumnWidth), next();
    panel(kIdPrint, 97), next();
    panel(kIdZoomIn, 40), panel(kIdZoomOut, 40, 45), next();
    panel(kIdSmoothZoom, kColumnWidth), next();
    panel(kIdActualSize, kColumnWidth), next();
    panel(kIdIpixView, kColumnWidth), next();
    // Button i goes to column i % 3 and row i / 3 of the grid, in cells 36 wide and 28 high.
    for (int i = 0; i < 9; ++i) Control(kIpixButtons[i])->setGeometry(columnX + (i % 3) * 36, y + (i / 3) * 28, 32, kRowHeight);

    // The picture and the strip under it.
    const int viewW = columnX - 2 * kGap;
    const int stripTop = H - kGap - kStripHeight;
    Control(kIdViewPlace)->setGeometry(kGap, top, viewW, stripTop - kGap - top);
    imageView_->setGeometry(Control(kIdViewPlace)->geometry());
    Control(kIdStripPlace)->setGeometry(kGap, stripTop, viewW, kStripHeight);
    playback_->setGeometry(Control(kIdStripPlace)->geometry());
}

void CBrowserDlg::resizeEvent(QResizeEvent* e) {
    HelpDialog::resizeEvent(e);
    // A resize can arrive before CreateControls has made the widgets that PlaceControls moves.
    // playback_ is only set once they exist.
    if (playback_) PlaceControls();
}

void CBrowserDlg::FillAudioSources() {
    auto* combo = qobject_cast<QComboBox*>(Control(kIdAudioSource));
    combo->clear();
    // Each row carries the camera's index in cameras_ as its data, and -1 for "no audio".
    // OnAudioSourceChange reads that data, never the row number.
    combo->addItem(Res(kStrNoAudio), -1);
    bool any = false;
    for (size_t i = 0; i < cameras_.size(); ++i)
        if (cameras_[i]->HasAudio()) {
            combo->addItem(Res(kStrAudioOf) + QString::fromStdString(cameras_[i]->GetCaption()), static_cast<int>(i));
            any = true;
        }
    if (any) {
        combo->setCurrentIndex(0);
    } else {
        // With no camera having audio, both audio controls are hidden for good.
        Control(kIdPlayAudio)->hide();
        combo->hide();
    }
    // Playing stays disabled until an audio index is open and ShowCurrentTime finds audio at the
    // picture's time.
    Control(kIdPlayAudio)->setEnabled(false);
}

void CBrowserDlg::OnCameraChange() {
    auto* combo = qobject_cast<QComboBox*>(Control(kIdCameraList));
    // Nothing happens with an empty list. The first camera whose caption matches the shown text is
    // taken, so with duplicate captions only the first of them can be chosen.
    if (combo->currentIndex() < 0) return;
    StopAudio();
    const std::string text = combo->currentText().toStdString();
    auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const auto& c) { return c->GetCaption() == text; });
    if (it == cameras_.end()) return;
    selectedCamera_ = static_cast<int>(it - cameras_.begin());
    const CCameraSettings& c = **it;
    int cx, cy, rx, ry;
    c.GetIpixValues(&cx, &cy, &rx, &ry);
    imageView_->SetIpix(c.GetIpixEnabled() != 0, ipixView_, cx, cy, rx, ry);
    PlaybackEngine& engine = Engine();
    engine.SetCameraCaption(c.GetCaption());
    // A root that was refused while loading is not opened. The engine is only told of it, and it
    // reports through ShowRootRefused.
    if (c.RootRefused())
        engine.RefuseRoot(c.GetDatabasePath());
    else
        engine.OpenDatabase(c.GetDatabasePath(), c.GetCameraNumber(), c.GetDeviceSection(), c.GetLimitType(),
                            c.GetLimitCount(), 0);
    imageView_->ResetZoom();
    engine.RefreshImage();
    engine.UpdateEventScroll();
    ApplyToolsPanel();
    // The event list grows in slices after the first picture is on the screen.
    if (!eventListPending_) {
        eventListPending_ = true;
        QTimer::singleShot(0, this, [this] { ContinueEventList(); });
    }
    auto* actual = qobject_cast<QCheckBox*>(Control(kIdActualSize));
    // The immersive view forces actual size. When it was forced for the previous camera, the
    // operator's own choice is restored first. It is saved again below if the new camera also
    // forces it, so moving between cameras never loses that choice.
    if (actualSizeForced_) {
        actualSize_ = savedActualSize_;
        actual->setChecked(actualSize_);
    }
    if (ImmersiveView()) {
        savedActualSize_ = actualSize_;
        actualSize_ = true;
        actual->setChecked(true);
        actualSizeForced_ = true;
    } else {
        actualSizeForced_ = false;
    }
    OnActualSize();
    OnAudioSourceChange();
}

void CBrowserDlg::ContinueEventList() {
    // Called from the event loop with no slice pending. After Destroy, the chain ends here without
    // touching the engine.
    eventListPending_ = false;
    if (destroyed_ || !playback_) return;
    // The engine answers true once the event list is complete; only then is the scroll range
    // final. Otherwise the next slice is queued behind pending events, so the window stays
    // responsive between slices.
    if (Engine().ContinueEventList(kEventSliceRecords)) {
        Engine().UpdateEventScroll();
        return;
    }
    eventListPending_ = true;
    QTimer::singleShot(0, this, [this] { ContinueEventList(); });
}

void CBrowserDlg::FinishEventList() {
    // Builds the rest of the list in one go, with a slice far larger than any the loop above uses,
    // for callers that need every event before they go on.
    while (!Engine().ContinueEventList(1 << 30)) {
    }
    Engine().UpdateEventScroll();
}

void CBrowserDlg::OnAudioSourceChange() {
    auto* combo = qobject_cast<QComboBox*>(Control(kIdAudioSource));
    if (combo->currentIndex() < 0) return;
    StopAudio();
    // The audio always belongs to the database on screen: with an archive open, the source's
    // audio archived with it, not the camera's live audio.
    if (Engine().IsOpenedAsFile() && Hooks().followArchiveAudio) {
        Hooks().followArchiveAudio(*this, Engine().Database()->GetFilePath());
        return;
    }
    const int index = combo->currentData().toInt();
    bool open = false;
    // Index -1 ("no audio"), an index out of range or a missing hook all leave the audio index
    // closed.
    if (index >= 0 && index < static_cast<int>(cameras_.size()) && Hooks().openAudioIndex) {
        // The camera's audio lies beside its images, in the folder the one rule makes of its root;
        // a root that cannot be used whole has none.
        const CCameraSettings& camera = *cameras_[static_cast<size_t>(index)];
        const std::string root = camera.GetDatabasePath();
        if (!root.empty() && !camera.RootRefused())
            open = Hooks().openAudioIndex(
                *this, vg::FoldersOfCamera(root, camera.GetDeviceSection(), camera.GetCameraNumber()).Database());
    }
    // The engine is told either way, so a previously open index is counted as closed when the new
    // source has none. The strip is then repainted.
    Engine().SetAudioIndexOpen(open);
    playback_->update();
    if (open) ShowCurrentTime();
    else Control(kIdPlayAudio)->setEnabled(false);
}

void CBrowserDlg::OnActualSize() {
    actualSize_ = Button(kIdActualSize)->isChecked();
    imageView_->SetActualSize(actualSize_);
    auto* smooth = Button(kIdSmoothZoom);
    // Smooth zoom applies only to a scaled picture. It is turned off on every change, and its box
    // is disabled while actual size is on.
    smooth->setEnabled(!actualSize_);
    smooth->setChecked(false);
    imageView_->SetSmoothZoom(false);
    // In the immersive view, zoom stays available even at actual size, because there it refreshes
    // the engine's picture instead.
    const bool zoomable = ImmersiveView() || !actualSize_;
    Control(kIdZoomIn)->setEnabled(zoomable);
    Control(kIdZoomOut)->setEnabled(zoomable);
    Engine().RefreshImage();
}

void CBrowserDlg::OnIpixView() {
    // After the view changes, the zoom is reset, and actual size and the zoom buttons are worked
    // out again through OnActualSize.
    ipixView_ = Button(kIdIpixView)->isChecked();
    Engine().SetIpixView(ipixView_);
    if (const CCameraSettings* c = SelectedSettings()) {
        int cx, cy, rx, ry;
        c->GetIpixValues(&cx, &cy, &rx, &ry);
        imageView_->SetIpix(c->GetIpixEnabled() != 0, ipixView_, cx, cy, rx, ry);
    }
    imageView_->ResetZoom();
    ApplyToolsPanel();
    OnActualSize();
}

std::string CBrowserDlg::LimitText() {
    const vg::SysTimeSpan& age = Engine().GetLimitAge();
    const int32_t seconds = age.GetTotalSeconds();
    // An age limit takes precedence over a count limit. Example: 5400 seconds gives 1 hour, 90 %
    // 60 = 30 minutes and 0 seconds for the library text. With neither limit set, the field is
    // left empty.
    if (seconds != 0)
        return FormatNumbers(vg::LoadResString(kStrAgeLimit), {age.GetTotalHours(), age.GetTotalMinutes() % 60, seconds % 60});
    uint32_t count = 0;
    Engine().GetLimitCount(&count);
    if (count != 0) return FormatNumbers(vg::LoadResString(kStrCountLimit), {count});
    return {};
}

void CBrowserDlg::ShowImageCount() {
    // Runs on every one-second tick, but reads the database only while the tools panel is shown
    // and a database is open.
    if (!Button(kIdTools)->isChecked() || !Engine().IsOpen()) return;
    const QString count = QString::number(Engine().GetImageCount());
    // Set only when changed: setting a field clears what the operator has selected in it.
    for (auto [id, text] : {std::pair{kIdCount, count}, std::pair{kIdLimit, QString::fromStdString(LimitText())}}) {
        auto* edit = qobject_cast<QLineEdit*>(Control(id));
        if (edit->text() != text) edit->setText(text);
    }
}

void CBrowserDlg::ApplyToolsPanel() {
    const bool tools = Button(kIdTools)->isChecked();
    Control(kIdThumbScroll)->setVisible(!tools);
    for (CThumbnailWnd* t : thumbnails_) t->setVisible(!tools);
    // kIdIpixView is not in kToolsPanel: here it is only ever hidden, when the panel closes.
    for (int id : kToolsPanel) Control(id)->setVisible(tools);
    ShowImageCount();
    if (tools) {
        // With the panel shown, the steering buttons stay visible but work only in the immersive
        // view.
        for (int id : kIpixButtons) Control(id)->setEnabled(ImmersiveView());
    } else {
        for (int id : kIpixButtons) Control(id)->hide();
        Control(kIdIpixView)->hide();
    }
}

void CBrowserDlg::OnPlay() {
    PlaybackEngine& engine = Engine();
    // The slider and the button text follow the engine's state. The slider is visible only while
    // playing.
    if (engine.IsPlaying()) {
        engine.StopPlay();
        Control(kIdSpeed)->hide();
        Button(kIdPlay)->setText(Res(900136));
    } else {
        // Ordinary playback never follows audio; only OnPlayAudio turns that on.
        engine.SetAudioFollow(false);
        engine.StartPlay();
        Control(kIdSpeed)->show();
        Button(kIdPlay)->setText(Res(900137));
    }
}

void CBrowserDlg::OnPlayAudio() {
    PlaybackEngine& engine = Engine();
    uint64_t fileStart = 0;
    // When the hook finds an audio file covering the current picture, the pictures restart from
    // the beginning of that file and playback follows the audio. Otherwise playback is left as it
    // was. The playAudio hook then receives the engine's current time in both cases.
    if (Hooks().findAudioFile && Hooks().findAudioFile(*this, engine.GetCurrentTime(), &fileStart)) {
        // The pictures follow the recorded audio from the start of its file.
        engine.GoToTime(fileStart);
        engine.SetAudioFollow(true);
        engine.StartPlay();
        Control(kIdSpeed)->show();
        Button(kIdPlay)->setText(Res(900137));
    }
    if (Hooks().playAudio) Hooks().playAudio(*this, engine.GetCurrentTime());
}

void CBrowserDlg::OnGoTo() {
    const QDate d = datePicker_->date();
    const QTime t = timePicker_->time();
    uint64_t fileTime = 0;
    // The pickers' wall-clock fields, without a time-zone change, millisecond 0.
    if (vg::SysTime::FieldsToFileTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0, &fileTime))
        Engine().GoToTime(fileTime);
}

void CBrowserDlg::ShowMark(int id, uint64_t mark) {
    qobject_cast<QLineEdit*>(Control(id))->setText(MarkText(mark));
}

void CBrowserDlg::OnSetStart() {
    // Without a database there is no moment to mark (the engine only remembers where to return).
    if (!Engine().IsOpen()) return;
    // A current time of 0 is stored as the mark but left off the screen.
    startMark_ = Engine().GetCurrentTime();
    if (startMark_ != 0) ShowMark(kIdStartMark, startMark_);
}

void CBrowserDlg::OnSetEnd() {
    if (!Engine().IsOpen()) return;
    endMark_ = Engine().GetCurrentTime();
    if (startMark_ != 0) ShowMark(kIdEndMark, endMark_);
}

void CBrowserDlg::OrderMarks() {
    // The marks are swapped only when both are set and the end lies before the start; equal marks
    // are left as they are.
    if (startMark_ == kNoTime || endMark_ == kNoTime || endMark_ >= startMark_) return;
    std::swap(startMark_, endMark_);
    ShowMark(kIdStartMark, startMark_);
    ShowMark(kIdEndMark, endMark_);
}

void CBrowserDlg::OnThumbScroll() {
    auto* scroll = qobject_cast<QScrollBar*>(Control(kIdThumbScroll));
    // Signals are blocked so that restoring the remembered position does not re-enter the
    // valueChanged handler.
    scroll->blockSignals(true);
    scroll->setValue(scrollPosition_);
    scroll->blockSignals(false);
    Engine().UpdateEventScroll();
}

// Busy while a hook dialog runs here or while the engine reports itself busy. The playback_ test
// lets this be asked before the widgets exist.
bool CBrowserDlg::IsBusy() const { return busy_ || (playback_ && playback_->Engine().IsBusy()); }

void CBrowserDlg::CloseBrowser() {
    // The AVI export and playback are stopped before closing. fullScreen is set so that OnCancel's
    // first test lets the close go ahead in any window mode.
    if (Hooks().stopAvi) Hooks().stopAvi(*this);
    if (Engine().IsPlaying()) Engine().StopPlay();
    fullScreen = true;
    OnCancel();
}

void CBrowserDlg::UpdateHotSpot(const uint8_t* bgr, int width, int height, int extra) {
    if (playback_) Engine().SetHotSpotImage(bgr, width, height, extra);
}

void CBrowserDlg::UpdateHotSpotCamera(const std::string& caption) {
    if (playback_) Engine().SetHotSpotCamera(caption);
}

void CBrowserDlg::CallPtz(int x, int y) {
    // A click on the picture steers the camera only in live view with the picture unzoomed, and
    // only when a callback is set.
    if (!ptzCallback || !Button(kIdLive)->isChecked() || imageView_->IsZoomed()) return;
    ptzCallback(0, x, y, 0);
}

void CBrowserDlg::reject() { OnCancel(); }

void CBrowserDlg::closeEvent(QCloseEvent* e) {
    // The window manager's close is never taken as it is: it runs through OnCancel's checks, which
    // may keep the window open.
    e->ignore();
    OnCancel();
}

void CBrowserDlg::OnCancel() {
    // Does nothing unless fullScreen is set, and nothing after Destroy, so a second close request
    // has no effect.
    if (!fullScreen || destroyed_) return;
    if (Hooks().aviRunning && Hooks().aviRunning(*this)) {
        busy_ = true;
        // busy_ covers the question box, so an archive deletion noticed meanwhile waits until the
        // answer is given. A "No" leaves the export running and the window open.
        const bool stop = vg::ShowMessageOver(this, kStrCloseDuringAvi, vg::MessageButtons::YesNo) == vg::MessageAnswer::Yes;
        busy_ = false;
        if (!stop) return;
    }
    if (Hooks().stopAvi) Hooks().stopAvi(*this);
    Destroy();
}

void CBrowserDlg::Destroy() {
    // Set first: queued slices and the archive-gone check look at destroyed_ and do nothing once
    // it is true.
    destroyed_ = true;
    StopAudio();
    if (playback_) {
        // The playback timer is stopped before the database closes, so no further tick reads a
        // closed database.
        playback_->StopTimer();
        Engine().CloseDatabase();
    }
    hide();
    // The recorder drops its browse state when it hears of the close.
    vg::BusPost(kRecorderWindowTitle, kClosingMessage, 0, 0);
    // The owner hears of the close last, after the database is closed, the window is hidden and
    // the message is posted.
    if (onDestroyed) onDestroyed(this);
}

void CBrowserDlg::ShowOpenState(bool open) {
    // What works only on an open database. A running AVI export keeps its button: a second
    // press is how it is stopped.
    for (int id : {kIdFirst, kIdPrevEvent, kIdPrev, kIdPlay, kIdNext, kIdNextEvent, kIdLast, kIdGoTo, kIdSetStart,
                   kIdSetEnd, kIdExport, kIdPrint})
        Control(id)->setEnabled(open);
    // The AVI button stays enabled while an export runs, even with no database open, so the export
    // can still be stopped.
    Control(kIdAvi)->setEnabled(open || (Hooks().aviRunning && Hooks().aviRunning(*this)));
    datePicker_->setEnabled(open);
    timePicker_->setEnabled(open);
    // What the status line says of an export belongs to the database it came from; a running
    // AVI export goes on saying how far it is.
    if (!(Hooks().aviRunning && Hooks().aviRunning(*this))) Control(kIdStatus)->setProperty("text", QString());
    if (open) {
        ShowImageCount();
        return;
    }
    // No time and no count: blank pickers (the special text shows at the minimum; it is set only
    // until a time is shown again, so midnight still reads as a time).
    datePicker_->setSpecialValueText(QStringLiteral(" "));
    // The special text shows only at the minimum date and time. Moving the pickers there blanks
    // them, and ShowCurrentTime clears that text before it shows a real time.
    datePicker_->setDate(datePicker_->minimumDate());
    timePicker_->setSpecialValueText(QStringLiteral(" "));
    timePicker_->setTime(timePicker_->minimumTime());
    qobject_cast<QLineEdit*>(Control(kIdCount))->clear();
    qobject_cast<QLineEdit*>(Control(kIdLimit))->clear();
    Control(kIdPlayAudio)->setEnabled(false);
    Control(kIdSpeed)->hide();
    Button(kIdPlay)->setText(Res(900136));
}

void CBrowserDlg::ShowCurrentTime() {
    if (!playback_) return;
    if (!Engine().IsOpen()) return;
    // Each picture shown first checks whether an opened archive has been deleted from disk.
    NoticeArchiveGone();
    const uint64_t now = Engine().GetCurrentTime();
    // With no current time, the pickers and the audio button keep what they showed last.
    if (now == kNoTime) return;
    const vg::SysTime t = vg::SysTime::FromFileTime(now);
    datePicker_->setSpecialValueText({});
    timePicker_->setSpecialValueText({});
    datePicker_->setDate(QDate(t.GetYear(), t.GetMonth(), t.GetDay()));
    timePicker_->setTime(QTime(t.GetHour(), t.GetMinute(), t.GetSecond()));
    // The play-audio button follows whether the hook reports audio at the picture's time, but only
    // while an audio index is open.
    if (Engine().IsAudioIndexOpen()) Control(kIdPlayAudio)->setEnabled(HasAudioAt(now));
}

bool CBrowserDlg::HasAudioAt(uint64_t fileTime) {
    // False unless an audio index is open and the hasAudioAt hook is set.
    return Engine().IsAudioIndexOpen() && Hooks().hasAudioAt && Hooks().hasAudioAt(*this, fileTime);
}

void CBrowserDlg::InvalidateStrip(bool) {
    if (playback_) playback_->update();
}

void CBrowserDlg::StopAudio() {
    if (Hooks().stopAudio) Hooks().stopAudio(*this);
}

int CBrowserDlg::SpeedPosition() {
    auto* slider = qobject_cast<QSlider*>(Control(kIdSpeed));
    // 0, meaning real time, when there is no speed slider.
    return slider ? slider->value() : 0;
}

// The timer id passed in is ignored: the playback window has a single timer.
void CBrowserDlg::StartTimer(int, int periodMs) { playback_->StartTimer(periodMs); }
void CBrowserDlg::StopTimer(int) { playback_->StopTimer(); }

int CBrowserDlg::UpdateEventScroll(bool enabled, int max) {
    auto* scroll = qobject_cast<QScrollBar*>(Control(kIdThumbScroll));
    // Signals are blocked so that changing the range here does not call OnThumbScroll back into
    // the engine.
    scroll->blockSignals(true);
    scroll->setEnabled(enabled);
    if (enabled) {
        scroll->setRange(0, max);
        // The remembered position is kept within the new range. Example: a position of 50 with max
        // 30 shows, stores and returns 30.
        scroll->setValue(std::clamp(scrollPosition_, 0, max));
    } else {
        // A disabled bar collapses to a single position, and the engine is told position 0.
        scroll->setRange(0, 0);
    }
    scroll->blockSignals(false);
    scrollPosition_ = scroll->value();
    return enabled ? scroll->value() : 0;
}

// An archive found deleted is not repaired: its folder may still be going (the recorder's purge
// removes the index before the image files), and a repair there would fight that purge.
bool CBrowserDlg::CanRepair() { return !archiveGone_ && static_cast<bool>(Hooks().repair); }

bool CBrowserDlg::AskRepair() {
    return vg::ShowMessageOver(this, kStrRepairOffer, vg::MessageButtons::YesNo) == vg::MessageAnswer::Yes;
}

bool CBrowserDlg::RunRepair(const std::string& databasePath) {
    repairWhyNot_.clear();
    // The stored reason is cleared before every attempt, so ShowRepairFailed never shows the
    // reason of an earlier failure.
    return Hooks().repair && Hooks().repair(*this, databasePath, &repairWhyNot_);
}

void CBrowserDlg::ShowRepairFailed() {
    if (repairWhyNot_.empty())
        vg::ShowMessageOver(this, kStrRepairFailed, vg::MessageButtons::Error);
    else
        vg::ShowMessageOver(this, kStrRepairFailedWhy, vg::MessageButtons::Error, repairWhyNot_);
}

void CBrowserDlg::ShowIncomplete(const std::string& databasePath, int error) {
    // The folder is the path up to and including its last '/': "/a/b/index" gives "/a/b/". A path
    // with no '/' gives an empty folder, since npos + 1 wraps to 0.
    const std::string folder = databasePath.substr(0, databasePath.rfind('/') + 1);
    vg::ShowMessageOver(this, kStrIncomplete, vg::MessageButtons::Ok, databasePath,
                        vg::RebuildProblemText({vg::RebuildProblem::Kind::FolderReadOnly, folder, error}));
}

void CBrowserDlg::ShowDatabaseMissing(const std::string& databasePath) {
    // While the archive-gone reopen is running, a missing database is reported as a deleted
    // archive.
    vg::ShowMessageOver(this, archiveGone_ ? kStrArchiveGone : kStrDatabaseMissing, vg::MessageButtons::Error,
                        databasePath);
}

void CBrowserDlg::NoticeArchiveGone() {
    // The files the window has open read on after they are deleted, so every picture shown looks
    // for the index by its path.
    // A modal dialog working on the database (an export) keeps it: the deletion is noticed again
    // by the first picture shown once the window is no longer busy.
    if (archiveGonePending_ || IsBusy() || !Engine().IsOpenedAsFile()) return;
    const std::string path = Engine().Database()->GetFilePath();
    // Anything other than a missing path, even an unreadable one, counts as still present.
    if (vg::KindOfPath(path) != vg::PathKind::Missing) return;
    archiveGonePending_ = true;
    // Once the engine's step that showed the picture is over: the open below replaces its
    // database. It finds nothing there (or the image files a purge has not removed yet, which
    // are not repaired), forgets the archive's pictures and events and lets go of its files and
    // of its audio, whose disk space comes free only then; its box says that the archive was
    // deleted.
    QTimer::singleShot(0, this, [this, path] {
        archiveGonePending_ = false;
        // The state is checked again when the queued call runs. A close, a busy dialog, or another
        // database opened in the meantime cancels the reopen.
        if (destroyed_ || IsBusy() || !Engine().IsOpenedAsFile() || Engine().Database()->GetFilePath() != path)
            return;
        // archiveGone_ is set only for the length of this open. It makes the open's failure boxes
        // say the archive was deleted, and makes CanRepair refuse.
        archiveGone_ = true;
        Engine().OpenDatabase(path, 0, std::string(), 0, 0, 1);
        archiveGone_ = false;
        // When the reopen leaves no database, the archive's audio index is closed through the hook
        // and the engine is told it is gone.
        if (!destroyed_ && !Engine().IsOpen()) {
            if (Hooks().closeAudioIndex) Hooks().closeAudioIndex(*this);
            Engine().SetAudioIndexOpen(false);
        }
    });
}

void CBrowserDlg::ShowPathTooLong(const std::string& databasePath, size_t indexBytes) {
    // The size given for the index goes into the message as a decimal number.
    vg::ShowMessageOver(this, kStrOpenPathTooLong, vg::MessageButtons::Error, databasePath, std::to_string(indexBytes));
}

void CBrowserDlg::ShowRootRefused(const std::string& root) {
    // The root is shown as printable text limited by the value 1024, along with the most letters a
    // database root may have.
    vg::ShowMessageOver(this, kStrRootRefused, vg::MessageButtons::Error, vg::PrintableText(root, 1024),
                        std::to_string(vg::kMaxDatabaseRootLetters));
}

void CBrowserDlg::ShowOpenFailed(const std::string& databasePath, uint32_t status) {
    // A deleted archive takes precedence over the store's own status. Statuses other than damaged
    // or busy are all reported as unreadable.
    const unsigned id = archiveGone_ ? kStrArchiveGone
                        : status == vg::kStoreDamaged ? kStrOpenDamaged
                        : status == vg::kStoreBusy    ? kStrOpenBusy
                                                      : kStrOpenUnreadable;
    vg::ShowMessageOver(this, id, vg::MessageButtons::Error, databasePath);
}
