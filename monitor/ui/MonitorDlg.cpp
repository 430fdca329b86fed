#include "monitor/ui/MonitorDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QSessionManager>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

#include "monitor/core/MainWindowLayout.h"
#include "common/ui/ContextHelpMode.h"
#include "common/ui/KeyHold.h"
#include "common/ui/MessageBoxes.h"
#include "common/imagedb/ImageDbEnv.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/Protection.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/ui/CameraViews.h"
#include "monitor/ui/SliderInteraction.h"
#include "platform/LanguageLibrary.h"
#include "platform/Profile.h"
#ifdef VG_HAVE_DRIVERS
#include "common/audio/AudioNotifyBus.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#endif
#ifdef VG_HAVE_ALERTS
#include "common/ui/ModalDialogs.h"
#include "monitor/ui/RepairDlg.h"
#endif
#ifdef VG_HAVE_EVENTS
#include "monitor/events/ReceiverFactory.h"
#include "monitor/events/ReceiverSettings.h"
#endif

#ifdef VG_HAVE_CONFIG
#include "common/config/PasswordCipher.h"
#include "common/config/SettingsCheck.h"
#endif

namespace {
constexpr unsigned kStrAbout = 101;
constexpr unsigned kStrStart = 116;
constexpr unsigned kStrStop = 117;
constexpr unsigned kStrWrongStartPassword = 142;
// "%s": the settings files that are there but cannot be used, one per line with the reason.
constexpr unsigned kStrSettingsUnusable = 4110;
constexpr unsigned kStrRecorderStopped = 148;
constexpr unsigned kStrRecorderStarted = 149;
constexpr unsigned kStrConfirmExit = 160;
constexpr unsigned kStrKeepWaiting = 108;
constexpr int kTimerPeriodMs = 1000;
// Daily-log kind of what the image database reports (the kind of a failed store: "Error").
constexpr int kKindImageDatabase = 1280;

QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }
}  // namespace

QEvent::Type WindowMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CMonitorDlg::CMonitorDlg(CMonitorApp& app, QWidget* parent)
    : HelpDialog(vg::kMainDialogTemplate, parent), app_(app) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(vg::kRecorderTitle);
    setObjectName(QString::number(vg::kMainDialogTemplate));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    // Disabled captions stay readable on the grey column (the default is grey on grey).
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    setPalette(pal);
    setAutoFillBackground(true);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screenW_ = screen->geometry().width();
        screenH_ = screen->geometry().height();
    }
    CreateControls();
    timer_.setInterval(kTimerPeriodMs);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
#ifdef VG_HAVE_DRIVERS
    databaseCheck_.SetLog(&app_.Log());
#ifdef VG_HAVE_ALERTS
    // Damaged databases are offered for rebuild.
    databaseCheck_.SetRepairDialog([this](const std::vector<std::string>& files) {
        CRepairDlg dialog(files, &app_.Log(), this);
        vg::ui::RunModal(dialog);
    });
#endif
    databaseActions_ = &databaseCheck_;
    // Moves to device presets that fail are told in the daily log.
    commandExecutor_.SetLog(&app_.Log());
    commands_.SetExecutor(&commandExecutor_);
#endif
    ptzContext_.commands = &commands_;
    ptzContext_.selectedChannel = [this]() -> CCameraChannel* {
        // Read from the playback library's thread: the tile pointer is only replaced on the
        // window thread, and tiles live until the shutdown has closed the browse window.
        CCameraView* view = app_.GetSelectedView();
        return view ? view->Channel() : nullptr;
    };
}

CMonitorDlg::~CMonitorDlg() {
    vg::ImageDbEnv::Current().report = nullptr;  // the log may go with the window's owner
    vg::SetPtzCallbackContext(nullptr);
    timer_.stop();
    // The tiles and the enlarged view die with the window: the application must not keep them.
    if (app_.GetEnlargedView() == enlarged_) app_.SetEnlargedView(nullptr);
    for (CCameraView* tile : tiles_)
        if (app_.IsSelectedView(tile)) app_.SetSelectedView(nullptr);
}

void CMonitorDlg::SetScreenSize(int width, int height) {
    screenW_ = width;
    screenH_ = height;
}

void CMonitorDlg::CreateControls() {
    auto* pages = new QButtonGroup(this);
    pages->setExclusive(true);
    for (const vg::ControlTemplate& c : vg::MainWindowControls()) {
        QWidget* w = nullptr;
        const QString caption = c.iconId ? Res(vg::IconTextId(c.iconId)) : Res(vg::DialogTextId(vg::kMainDialogTemplate, c.id));
        switch (c.kind) {
            case vg::ControlKind::Button:
                w = new QPushButton(caption, this);
                break;
            case vg::ControlKind::CheckBox:
                w = new QCheckBox(caption, this);
                break;
            case vg::ControlKind::Radio: {
                auto* radio = new QRadioButton(this);
                radio->setToolTip(caption);
                pages->addButton(radio, c.id);
                w = radio;
                break;
            }
            case vg::ControlKind::Slider:
                w = new QSlider(Qt::Horizontal, this);
                break;
            case vg::ControlKind::Static: {
                auto* label = new QLabel(caption, this);
                label->setAlignment(Qt::AlignCenter);
                label->setFrameShape(QFrame::Panel);
                w = label;
                break;
            }
        }
        w->setObjectName(QString::number(c.id));
        w->setGeometry(0, c.top, c.width, c.height);
        controls_[c.id] = w;
    }
    auto* exit = Button(2);
    connect(exit, &QAbstractButton::clicked, this, [this] { OnCancel(); });
    connect(Button(1024), &QAbstractButton::clicked, this, [this] { OnCancel(); });
    connect(Button(1012), &QAbstractButton::clicked, this, [this] { showMinimized(); });
    connect(Button(1019), &QAbstractButton::clicked, this, [] { vg::ui::EnterContextHelpMode(); });
#ifdef VG_HAVE_DRIVERS
    connect(Button(1032), &QAbstractButton::toggled, this, [this](bool on) { audio_.OnAudioCheck(on); });
    ConnectMainControls();
#endif
    // The end of the desktop session: refused while the recorder is locked against shutdown;
    // otherwise the shutdown runs at once, without the exit question.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (!vg::AllowSessionEnd(general_, unlocked_)) {
                manager.cancel();
                return;
            }
            OnEndSession();
        });
    connect(Button(1005), &QAbstractButton::toggled, this, [this](bool on) {
        ptzContext_.ptzMode.store(on);
        OnPtzMode();
    });
    ConnectOperatorCommands();
    // A held key works a button (pad moves, zoom steps, presets, outputs) or a short-cut (the
    // keys 1-5 and a-e) once, as a held mouse button does, however late the repeats come.
    vg::ui::OneActionPerHeldKey::InstallIn(this);
}

QWidget* CMonitorDlg::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QAbstractButton* CMonitorDlg::Button(int id) const { return qobject_cast<QAbstractButton*>(Control(id)); }

void CMonitorDlg::SetControlEnabled(int id, bool enabled) {
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

void CMonitorDlg::SetControlVisible(int id, bool visible) {
    if (QWidget* w = Control(id)) w->setVisible(visible);
}

void CMonitorDlg::Post(const vg::Message& message) {
    QCoreApplication::postEvent(this, new WindowMessageEvent(message));
}

bool CMonitorDlg::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::EventType()) {
        OnWindowMessage(static_cast<WindowMessageEvent*>(e)->message);
        return true;
    }
    const bool handled = HelpDialog::event(e);
#ifdef VG_HAVE_DRIVERS
    // Live pictures are worked on only while the window can be seen.
    if (e->type() == QEvent::WindowStateChange || e->type() == QEvent::Show || e->type() == QEvent::Hide)
        cameras_.SetViewsHidden(isMinimized() || !isVisible());
#endif
    return handled;
}

int CMonitorDlg::ReceivedCount(uint32_t message) const {
    auto it = received_.find(message);
    return it == received_.end() ? 0 : it->second;
}

void CMonitorDlg::OnWindowMessage(const vg::Message& message) {
    // Messages that were queued before the shutdown reach a window whose cameras are going.
    if (shutDown_) return;
    // A device event during the daily archive could start a camera the archive waits for: it
    // is handled once the archive is over.
    if (message.id == vg::kMsgDeviceEvent && ArchiveRunning()) {
        deferredDuringArchive_.push_back(message);
        return;
    }
    ++received_[message.id];
    if (message.id == vg::kMsgViewSelected) OnViewSelected(message.wParam, message.lParam);
    if (message.id == vg::RecorderMessages().browserClosing) OnBrowserClosing();
#ifdef VG_HAVE_DRIVERS
    // Start and stop events of the cameras (by event name); not in manual mode.
    if (message.id == vg::kMsgDeviceEvent && !(Button(1003) && Button(1003)->isChecked()))
        cameras_.OnDeviceEvent(message.text);
    if (message.id == vg::RecorderMessages().browserClosing) audio_.OnBrowserClosing();
    if (message.id == vg::RecorderMessages().ptzNotification) {
        std::vector<CCameraChannel*> channels;
        for (CCameraView* tile : tiles_) channels.push_back(tile->Channel());
        mainControls_.OnPtzNotification(channels, message.wParam, message.lParam);
    }
#endif
#ifdef VG_HAVE_ALERTS
    OnAlertMessage(message);
#endif
}

void CMonitorDlg::OnTimer() {
#ifdef VG_HAVE_ALERTS
    // The daily archive, elapsed event time-outs and patrol moves.
    OnAlertTimer();
#endif
#ifdef VG_HAVE_DRIVERS
    // Cameras start and stop by their recording schedules (not in manual mode nor while the
    // archive runs).
    // The audio camera is heard as soon as its schedule starts it.
    if (!(Button(1003) && Button(1003)->isChecked()) && !ArchiveRunning())
        cameras_.OnTimer([this](CCameraChannel* channel, CaptureAction action) {
            if (action == CaptureAction::Start) audio_.OnScheduledStart(channel);
            if (action == CaptureAction::Stop) audio_.OnScheduledStop(channel);
        });
#endif
#ifdef VG_HAVE_ALERTS
    // Disk space, log purge, clock.
    OnUpkeepTimer();
#endif
    // The start button says what it does for the selected camera, which its schedule may have
    // started or stopped meanwhile.
    CCameraView* selected = app_.GetSelectedView();
    if (auto* start = Button(1000)) start->setText(Res(selected && selected->IsRunning() ? kStrStop : kStrStart));
    // A camera that had no images when it was selected gets them while it records: Browse and
    // Replay come on without the operator selecting it again.
    CCameraChannel* channel = SelectedChannel();
    if (Control(1007) && !Control(1007)->isEnabled() && channel && channel->capturing.load()) UpdatePlaybackButtons();
}

void CMonitorDlg::WriteLog(int kind, const std::string& source, unsigned stringId) {
    app_.Log().WriteById(kind, source, stringId);
}

int CMonitorDlg::DoModal() {
    if (!OnInitDialog() || shutDown_) {
        app_.SetStartupFailed();
        return QDialog::Rejected;
    }
    // The main window is the program's window, not a dialog over one: exec() would make it
    // application-modal, and Qt would then refuse input to every other top-level window (the
    // browse window). Its own loop runs until done() closes it.
    show();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    if (!shutDown_) loop.exec(QEventLoop::DialogExec);
    return result();
}

void CMonitorDlg::WaitPainting(int ms) {
    // The windows go on painting and the threads' notifications are handled; the operator's
    // input waits until the work that waits is over.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool CMonitorDlg::OnInitDialog() {
    // The system menu of the original window has no counterpart in a frameless full-screen
    // window; the about text stays available in the string table.
    (void)kStrAbout;
    setWindowTitle(vg::kRecorderTitle);

#ifdef VG_HAVE_DRIVERS
    drivers_.LoadAll(app_.ProgramFolder());
    // No immersive-view library ships: without one, cameras marked for it are plain cameras.
    ipix_.Load(app_.ProgramFolder());
    if (!driverLoaded_) driverLoaded_ = [this](int deviceId) { return drivers_.FindByDeviceId(deviceId) != nullptr; };
#endif
    LoadGeneralSettings();
    app_.Log().SetFolder(general_.logPath, general_.logDays);
    ReportUnusableSettings();
    // What the image database finds damaged or lost (records gone at a torn image file, bytes
    // left for a rebuild) goes to the daily log as an error entry.
    vg::ImageDbEnv::Current().report = [log = &app_.Log()](const std::string& text) { log->Write(kKindImageDatabase, "", text); };
#ifdef VG_HAVE_DRIVERS
    // A database move that was cut off is finished or undone before any database opens: the
    // settings decide which folder holds the camera's images.
    for (const vg::SettledMove& m :
         vg::SettleDatabaseMoves(app_.ProgramFolder(), vg::MainSettingsDatabasePaths(app_.MainSettingsPath())))
        for (const std::string& note : m.notes) app_.Log().Write(1, "Database", note);
#endif
    LoadDevices();
    LoadAlerts();

    ArrangeViews();
    InitControls();
    LoadScreenSettings();
    LoadCameraLayout();
    LoadBrowser();

    // Before the timer starts any capture: no capture thread holds a database yet.
    CheckDatabases(true);
    ApplyProtection();
    OnPtzMode();

    // A shutdown may also have run inside a nested loop of the steps above (the password prompt,
    // a message box) when the window was closed or SIGTERM came: then nothing more may start.
    if (!PromptStartPassword() || shutDown_) return false;

#ifdef VG_HAVE_DRIVERS
    StartAudioListen();
#endif
    timer_.start();
    OnViewSelected(0, 0);
    app_.DestroySplash();

    std::string error;
    if (bus_.Open(vg::kRecorderTitle, &error)) {
        busNotifier_ = new QSocketNotifier(bus_.Fd(), QSocketNotifier::Read, this);
        connect(busNotifier_, &QSocketNotifier::activated, this, [this] { OnBusReadable(); });
    } else {
        std::fprintf(stderr, "Virered: message bus: %s\n", error.c_str());
    }
    // Programs that show the recorder's images register again.
    vg::BusBroadcast(vg::kMsgNewImageRegistration, 2, 0, bus_.Name());
#ifdef VG_HAVE_DRIVERS
    // Windows of other programs registered in an audio index learn of new audio over the bus.
    vg::AudioNotifyUseMessageBus();
#endif

    WriteLog(1, "", kStrRecorderStarted);
    vg::SetPtzCallbackContext(&ptzContext_);
#ifdef VG_HAVE_EVENTS
    eventManager_.Start(std::string());
#endif
    for (const std::string& text : portProblems_) vg::ShowBuiltInMessage(text, vg::MessageButtons::Error);
    return true;
}

void CMonitorDlg::OnBusReadable() {
    const vg::RegisteredMessages& msgs = vg::RecorderMessages();
    while (auto m = bus_.Receive(0)) {
        const uint32_t id = vg::RegisterWindowMessage(m->name);
        const bool handled =
            id == msgs.newImageRegistration || id == msgs.ptzNotification || id == msgs.browserClosing;
        int64_t answer = 0;
        // Registration is answered with its result (a full table refuses).
        if (id == msgs.newImageRegistration) answer = OnRegisterWindow(m->wParam, m->from);
        if (m->wantsAnswer) bus_.Answer(*m, answer);
        if (handled) Post(vg::Message{id, static_cast<uintptr_t>(m->wParam), static_cast<intptr_t>(m->lParam), m->from});
    }
}

void CMonitorDlg::LoadGeneralSettings() {
    vg::ProfileFile ini = vg::ProfileFile::Load(app_.MainSettingsPath());
    general_ = vg::ReadGeneralSettings(ini, app_.Profile());
    nextArchive_ = vg::NextArchiveTime(time(nullptr), general_.archiveHour, general_.archiveMinute);
}

void CMonitorDlg::ReportUnusableSettings() {
#ifdef VG_HAVE_CONFIG
    // A file that could not be read reads as empty: say so rather than run without devices.
    std::string list;
    for (const std::string& problem : vg::config::UnusableSettingsFiles(app_.ProgramFolder(), app_.Profile())) {
        app_.Log().Write(9, "Settings", problem);
        list += (list.empty() ? "" : "\n") + problem;
    }
    if (!list.empty()) vg::ShowMessageId(kStrSettingsUnusable, vg::MessageButtons::Error, list);
#endif
}

void CMonitorDlg::LoadDevices() {
    vg::ProfileFile ini = vg::ProfileFile::Load(app_.MainSettingsPath());
    devices_ = vg::ReadDevices(ini, driverLoaded_);
#ifdef VG_HAVE_EVENTS
    if (!devices_.empty()) {
        // The alarm receivers (alert socket, FTP, SMTP, polling) are made as events need them;
        // what they refuse or fail at goes to the daily log.
        events::ReceiverSettings receivers = events::LoadReceiverSettings(ini);
        vg::CLogFile* log = &app_.Log();
        receivers.log = [log](const std::string& line) { log->Write(9, "Events", line); };
        const std::string loginProblem = vg::config::ReceiverLoginProblem(receivers.ftpLogin);
        if (!loginProblem.empty()) log->Write(9, "Events", loginProblem);
        // Shown to the operator once the window is up (each port once).
        receivers.portProblem = [this](const std::string& text) { portProblems_.insert(text); };
        eventManager_.SetGeneratorFactory(events::MakeReceiverGeneratorFactory(receivers));
        eventManager_.SetErrorReporter([log](const std::string& text) { log->Write(9, "Events", text); });
        eventNameMap_.SetTarget(this, vg::kMsgDeviceEvent);
        eventRegistrar_.SetContext(&eventManager_, &eventNameMap_, general_.alertPort, general_.ftpPort,
                                   general_.smtpPort, general_.pollingFrequency);
    }
#endif
#ifdef VG_HAVE_DRIVERS
    // Device loading: every monitored device's events, outputs and time-outs.
    CCaptureContext context;
    context.mainWindow = this;
    context.log = &app_.Log();
    cameras_.SetContext(context);
    cameras_.SetCommandWorker(&commands_);
    cameras_.SetScreenUpdatesDisabled(general_.disableScreenUpdate != 0);
    std::vector<CRecorderCameras::Device> loaded;
    for (const vg::DeviceRef& d : devices_) loaded.push_back({d.section, drivers_.FindByDeviceId(d.deviceId)});
    CEventRegistrar* registrar = nullptr;
#ifdef VG_HAVE_EVENTS
    registrar = &eventRegistrar_;
#endif
    cameras_.LoadDevices(app_.ProgramFolder(), loaded, registrar, general_.alertPort, general_.ftpPort,
                         general_.smtpPort, general_.pollingFrequency);
#endif
}

void CMonitorDlg::ArrangeViews() {
    setGeometry(0, 0, screenW_, screenH_);
    // The tiles and the column are laid out for the whole screen. The geometry alone is a
    // request that a window manager with a panel cuts down to its work area (the bottom row
    // then lies under the panel): the full-screen state has the window cover the whole screen,
    // as the browse window does, under any window manager.
    setWindowState(windowState() | Qt::WindowFullScreen);
    for (const vg::PlacedControl& p : vg::PlaceControlColumn(screenW_, screenH_)) {
        QWidget* w = Control(p.id);
        if (!w) continue;
        w->setGeometry(p.rect.left, p.rect.top, p.rect.Width(), p.rect.Height());
        if (!p.visible) w->hide();
    }
}

void CMonitorDlg::PlaceFromRight(QWidget* control, int margin) {
    const QRect g = control->geometry();
    vg::Rect r = vg::PlaceFromRight({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}, screenW_, margin);
    control->move(r.left, r.top);
}

void CMonitorDlg::InitControls() {
    for (int id : {1000, 1001, 1002, 1004, 1006, 1008, 1009, 1010, 1011, 1013, 1014, 1015, 1016, 1017, 1031, 1021, 1022})
        SetControlEnabled(id, false);
    if (auto* slider = qobject_cast<QSlider*>(Control(1031))) slider->setRange(0, 999);
    if (auto* radio = Button(1042)) radio->setChecked(true);
}

void CMonitorDlg::LoadScreenSettings() {
    vg::ProfileFile ini = vg::ProfileFile::Load(app_.MainSettingsPath());
    screen_ = vg::ReadScreenSettings(ini);
    const vg::TileLayout layout = vg::ComputeTileLayout(screenW_, screenH_, screen_);
    for (size_t i = 0; i < layout.tiles.size(); ++i) {
        auto* tile = new CCameraView(this, static_cast<int>(i), this);
        const vg::Rect& r = layout.tiles[i];
        tile->setGeometry(r.left, r.top, r.Width(), r.Height());
        tile->show();
        tiles_.push_back(tile);
    }
    if (!tiles_.empty()) app_.SetSelectedView(tiles_.front());
    enlarged_ = new CEnlargedView(this, this);
    if (layout.hasHotSpot) {
        enlarged_->setObjectName(QString::number(vg::kHotSpotChildId));
        const vg::Rect& r = layout.hotSpot;
        enlarged_->setGeometry(r.left, r.top, r.Width(), r.Height());
        enlarged_->SetMode(CEnlargedView::kLive);
        enlarged_->show();
    } else {
        enlarged_->hide();
        for (int id : {1020, 1021, 1022}) SetControlVisible(id, false);
    }
    enlarged_->SetHotSpot(screen_.hotSpotMode == 1);
    app_.SetEnlargedView(enlarged_);
}

void CMonitorDlg::LoadCameraLayout() {
    vg::ProfileFile ini = vg::ProfileFile::Load(app_.MainSettingsPath());
    noPtzCamera_ = true;
    layout_ = vg::ReadCameraLayout(ini, static_cast<int>(tiles_.size()), driverLoaded_);
    for (size_t i = 0; i < tiles_.size() && i < layout_.size(); ++i) {
        tiles_[i]->SetConfigured(layout_[i]);
        // A camera is attached once its channel can be built over the bound driver; the channel
        // then clears noPtzCamera_ when it has pan/tilt/zoom.
#ifdef VG_HAVE_DRIVERS
        const CDeviceDriver* driver = layout_[i].attached ? drivers_.FindByDeviceId(layout_[i].deviceId) : nullptr;
        if (driver) {
            CCameraChannel* channel = cameras_.AddCamera(static_cast<int>(i), app_.ProgramFolder(), layout_[i].section,
                                                         layout_[i].camera, driver, tiles_[i],
                                                         reinterpret_cast<uintptr_t>(tiles_[i]));
            tiles_[i]->Init(channel, cameras_.Thread(cameras_.Count() - 1), &ipix_);
            if (channel->Settings().ptzDriver > 0 || channel->IsIpixView()) noPtzCamera_ = false;
        }
#endif
    }
    if (noPtzCamera_) SetControlVisible(1005, false);
}

void CMonitorDlg::LoadBrowser() {
    std::string error;
    if (!browser_.Load(app_.ProgramFolder(), &error)) {
        // Without the playback library the browse features are off: no browse button that
        // would wait for a browse window that can never open.
        screen_.dualScreenSupport = 0;
        SetControlVisible(1007, false);
        return;
    }
    if (screen_.dualScreenSupport) {
        const auto screens = QGuiApplication::screens();
        if (screens.size() < 2) {
            screen_.dualScreenSupport = 0;
            return;
        }
        const QRect g = screens[1]->geometry();
        vg::BrowserRect area{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        std::lock_guard<std::mutex> lock(browser_.Lock());
        if (browser_.openBrowser(screen_.hotSpotMode, &area) == 0) {
            screen_.dualScreenSupport = 0;
        } else {
            if (browser_.setPtz) browser_.setPtz(&PtzCallback);
            SetControlVisible(1007, false);
        }
    }
}

std::vector<vg::CameraDatabase> CMonitorDlg::CamerasWithDatabases() const {
    // Only tiles with an attached camera have a database.
    std::vector<vg::CameraDatabase> cameras;
#ifdef VG_HAVE_DRIVERS
    for (CCameraView* tile : tiles_) {
        vg::CameraDatabase camera;
        if (tile->Channel() && CChannelDatabaseCheck::Describe(tile->Index(), *tile->Channel(), &camera))
            cameras.push_back(std::move(camera));
    }
#endif
    return cameras;
}

void CMonitorDlg::CheckDatabases(bool offerRepair) {
#ifdef VG_HAVE_DRIVERS
    std::vector<CChannelDatabaseCheck::Tile> tiles;
    for (CCameraView* tile : tiles_)
        if (tile->Channel()) tiles.push_back({tile->Index(), tile->Channel(), tile});
    databaseCheck_.SetTiles(std::move(tiles));
#endif
    if (!databaseActions_) return;
    failedDatabases_ = vg::CheckDatabases(CamerasWithDatabases(), *databaseActions_, offerRepair);
}

void CMonitorDlg::ApplyProtection() {
    const vg::ProtectionPlan plan = vg::PlanProtection(general_, unlocked_);
    if (!plan.applies) return;
    if (plan.endInstantReplay) {
        if (auto* replay = Button(1020)) replay->setChecked(false);
        if (enlarged_) enlarged_->StopPlayback();
    }
    for (const auto& [id, enabled] : plan.enable) SetControlEnabled(id, enabled);
}

bool CMonitorDlg::PromptStartPassword() {
    if (!general_.enableProtection || general_.enableStartup) return true;
    const PasswordAnswer answer = AskAdminPassword();
    if (answer == PasswordAnswer::Wrong) vg::ShowMessageId(kStrWrongStartPassword, vg::MessageButtons::Error);
    if (answer == PasswordAnswer::Right) return true;
    closeRequest_ = true;
    OnCancel();
    return false;
}

#ifdef VG_HAVE_DRIVERS
void CMonitorDlg::StartAudioListen() {
    std::vector<CCameraChannel*> channels;
    for (CCameraView* tile : tiles_) channels.push_back(tile->Channel());
    const vg::ProfileFile ini = vg::ProfileFile::Load(app_.MainSettingsPath());
    vg::CLogFile* log = &app_.Log();
    audio_.Start(channels, ini.GetString("General", "SoundDevice", ""),
                 [log](const std::string& line) { log->Write(9, "Sound", line); });
}
#endif

#ifdef VG_HAVE_DRIVERS
void CMonitorDlg::ConnectMainControls() {
    auto selected = [this]() -> CCameraChannel* {
        CCameraView* view = app_.GetSelectedView();
        return view ? view->Channel() : nullptr;
    };
    auto* slider = qobject_cast<QSlider*>(Control(1031));
    for (int k = 0; k < CMainControls::kButtonsPerPage; ++k) {
        connect(Button(1025 + k), &QAbstractButton::clicked, this, [this, k] { OnPresetButton(k); });
        connect(Button(1033 + k), &QAbstractButton::clicked, this,
                [this, selected, k] { mainControls_.OnManualOutput(selected(), k); });
        connect(Button(1042 + k), &QAbstractButton::clicked, this, [this, k] { OnModeRadio(k); });
    }
    // The camera gets the zoom the slider shows whichever way the operator moved it.
    if (slider)
        new SliderInteractionEnd(slider, [this, selected](int value) { mainControls_.OnSliderReleased(selected(), value); });
}

#endif

void CMonitorDlg::keyPressEvent(QKeyEvent* e) {
#ifdef VG_HAVE_DRIVERS
    const QString text = e->text();
    if (text.size() == 1 && text[0].unicode() < 128) {
        CCameraView* view = app_.GetSelectedView();
        CCameraChannel* channel = view ? view->Channel() : nullptr;
        const bool ptzBox = Button(1005) && Button(1005)->isChecked();
        auto r = mainControls_.OnChar(channel, char(text[0].unicode()), ptzBox);
        if (r.pageChanged) OnModeRadio(mainControls_.Page());
        if (r.zoom) FollowPresetZoom(channel, *r.zoom);
    }
#endif
    HelpDialog::keyPressEvent(e);
}

void CMonitorDlg::mousePressEvent(QMouseEvent* e) {
#ifdef VG_HAVE_DRIVERS
    if (e->button() == Qt::RightButton) audio_.OnRButtonDown();
#endif
    HelpDialog::mousePressEvent(e);
}

bool CMonitorDlg::ShutdownLocked() const { return !vg::AllowSessionEnd(general_, unlocked_); }

void CMonitorDlg::reject() {
    // Escape is the exit button's key: nothing while the recorder is locked against shutdown.
    if (ShutdownLocked()) return;
    OnCancel();
}

void CMonitorDlg::OnEndSession() {
    closeRequest_ = true;
    OnCancel();
}

void CMonitorDlg::closeEvent(QCloseEvent* e) {
    if (shutDown_) {
        e->accept();
        return;
    }
    e->ignore();
    if (ShutdownLocked()) return;
    OnCancel();
}

void CMonitorDlg::OnCancel() {
    if (shutDown_) return;
    // The daily archive waits on this thread with the cameras stopped and their databases in
    // its hands: a shutdown asked for meanwhile (SIGTERM, the end of the session) runs after it.
    if (ArchiveRunning()) {
        shutdownAfterArchive_ = true;
        return;
    }
    if (!closeRequest_ &&
        vg::ShowMessageId(kStrConfirmExit, vg::MessageButtons::YesNo, vg::kApplicationName) != vg::MessageAnswer::Yes)
        return;
    // A second close while the question was open may have shut the window down already.
    if (shutDown_) return;
    shutDown_ = true;
    // Nothing is killed: each step ends its threads (every device call has its time-out)
    // before anything they use goes. No timer work, no device event and no bus message from
    // here on.
    timer_.stop();
    if (busNotifier_) busNotifier_->setEnabled(false);
#ifdef VG_HAVE_EVENTS
    eventManager_.RemoveListener(&eventNameMap_);
#endif
    vg::SetPtzCallbackContext(nullptr);
#ifdef VG_HAVE_DRIVERS
    // The listen thread first: it drains the cameras' queues into their archives.
    audio_.Stop();
    // Every capture thread (a stream read in progress is aborted), waited for while the window
    // paints; then every camera's device audio: the last driver calls of the cameras.
    cameras_.RequestStopAll();
    const bool threadsEnded = WaitForCaptureThreads();
    if (threadsEnded) {
        cameras_.StopAll();
        databaseCheck_.SetTiles({});
    }
#else
    const bool threadsEnded = true;
#endif
    // Then the command worker: the command in progress ends by its device time-out; what is
    // still queued never runs.
    commands_.Close();
#ifdef VG_HAVE_ALERTS
    // Then the mailer and the modem.
    if (alerts_) alerts_->Close();
#endif
    // The playback library before the drivers: its window's pan/tilt/zoom callback reaches
    // the cameras. A window that stays open (busy) keeps its library loaded.
    browser_.CloseAndUnload();
    if (!threadsEnded) {
        // The operator gave up on a capture thread held in a driver call. A thread cannot be
        // ended from outside, and its channel, tile and driver may not go while it runs: the
        // process ends here. Every other camera has ended and closed its database, and the
        // steps above have ended the rest (commands, senders, the browse window's exports).
        bus_.Close();
        WriteLog(2, "", kStrRecorderStopped);
        std::_Exit(1);
    }
    app_.SetSelectedView(nullptr);
    app_.SetEnlargedView(nullptr);
    for (CCameraView* tile : tiles_) delete tile;
    tiles_.clear();
    delete enlarged_;
    enlarged_ = nullptr;
#ifdef VG_HAVE_DRIVERS
    // The channels call their driver records until they go (audio stop): before the drivers.
    cameras_.Clear();
    // The audio camera is gone with its channel: a late "browse closed" or a click on the
    // audio box must not reach it.
    audio_.OnViewSelected(nullptr);
    drivers_.UnloadAll();
#endif
    bus_.Close();
    WriteLog(2, "", kStrRecorderStopped);
    done(QDialog::Rejected);
}

bool CMonitorDlg::WaitForCaptureThreads() {
#ifdef VG_HAVE_DRIVERS
    QElapsedTimer waited;
    waited.start();
    while (!cameras_.AllThreadsEnded()) {
        WaitPainting(100);
        if (waited.elapsed() < stopQuestionMs_) continue;
        // A thread held up in a driver call that does not end: the operator decides, again
        // every time the same time has passed.
        const std::string seconds = std::to_string(waited.elapsed() / 1000);
        if (vg::ShowMessageId(kStrKeepWaiting, vg::MessageButtons::YesNo, seconds) == vg::MessageAnswer::No)
            return false;
        waited.restart();
    }
#endif
    return true;
}
