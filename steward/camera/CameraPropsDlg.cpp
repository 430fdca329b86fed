#include "steward/camera/CameraPropsDlg.h"
#include "platform/Utf8Text.h"
#include "steward/camera/OutputSelectDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/config/DeviceRecord.h"
#include "common/config/MainSettings.h"
#include "common/imagedb/CameraFolders.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/FileOps.h"
#include "platform/Profile.h"
#include "steward/camera/DatabaseMove.h"
#include "steward/camera/DatabaseMoveProgress.h"
#include "steward/camera/DatabaseMoveReason.h"
#include "steward/core/DialogButtons.h"
#include "steward/camera/FrameRate.h"
#include "steward/core/DialogSupport.h"
#include "steward/motion/MotionDialogs.h"
#include "steward/network/IpixLoader.h"
#include "steward/ptz/PtzSettingsDlg.h"

namespace steward {
namespace {

constexpr int kMaxUnlimitedAmount = 600000;
constexpr unsigned kUnstorableText = 5001;  // a text with a line break or a double quote
constexpr unsigned kZeroByteText = 5007;     // a text with a zero byte (NUL)
constexpr unsigned kPathTooLongText = 185;  // "%s" bytes the index path would take, "%s" the most
constexpr unsigned kNameTooLongText = 193;  // "%s" bytes of the longest folder name, "%s" the most
constexpr unsigned kBadPathText = 186;
constexpr unsigned kOldPathKeptText = 187;
constexpr unsigned kNotDeletedText = 188;
constexpr unsigned kOldFilesLeftText = 189;
constexpr unsigned kNotMovedText = 183;  // "%s": why (DatabaseMoveReasonText)

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QLineEdit* NumberEdit(QWidget* parent, int id, int value) {
    auto* e = MakeControl<QLineEdit>(parent, id, QString::number(value));
    e->setValidator(new QIntValidator(0, 2147483647, e));
    return e;
}

QComboBox* Combo(QWidget* parent, int id, std::initializer_list<std::pair<unsigned, const char*>> texts) {
    auto* c = MakeControl<QComboBox>(parent, id);
    for (const auto& [sid, fallback] : texts) c->addItem(Text(sid, fallback));
    return c;
}

}  // namespace

// ---- Small dialogs -----------------------------------------------------------------------------

CMoveDatabaseDlg::CMoveDatabaseDlg(QWidget* parent) : HelpDialog(kTemplate, parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0, "Database Path Changed"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Caption(kTemplate, 1380, "What should happen to the images at the old path?"), this));
    const char* texts[4] = {"Move them to the new path", "Move them to the trash", "Delete them",
                            "Leave them where they are"};
    for (int i = 0; i < 4; ++i) {
        radios_[i] = MakeControl<QRadioButton>(this, 1381 + i, Caption(kTemplate, 1381 + i, texts[i]));
        layout->addWidget(radios_[i]);
    }
    layout->addWidget(OkCancelButtons(this, kTemplate));
}

void CMoveDatabaseDlg::accept() {
    choice = -1;
    for (int i = 0; i < 4; ++i)
        if (radios_[i]->isChecked()) choice = i;
    if (choice < 0) return;  // no choice made: nothing may be deleted on a guess
    HelpDialog::accept();
}

CIconChoiceDlg::CIconChoiceDlg(int current, QWidget* parent) : QDialog(parent), index(current) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0, "Region Colour"));
    auto* layout = new QHBoxLayout(this);
    const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        static const int ids[3] = {1007, 1072, 1073};
        radios_[i] = MakeControl<QRadioButton>(this, ids[i]);
        QPixmap swatch(24, 24);
        swatch.fill(colours[i]);
        radios_[i]->setIcon(QIcon(swatch));
        radios_[i]->setChecked(i == current);
        layout->addWidget(radios_[i]);
    }
    layout->addWidget(OkCancelButtons(this, kTemplate));
}

void CIconChoiceDlg::accept() {
    for (int i = 0; i < 3; ++i)
        if (radios_[i]->isChecked()) index = i;
    QDialog::accept();
}

// ---- Camera properties -------------------------------------------------------------------------

std::string CCameraPropsDlg::RootOpened(const std::string& root) {
    // Never tidied by its text: after a link, ".." leads above the link's target, and a relative
    // root is taken from the recorder's working folder, not from Steward's. Never cut either: a
    // path too long to store is refused whole when the dialog is confirmed.
    return root.empty() ? root : vg::DatabaseRoot(root);
}

std::string CCameraPropsDlg::AbsoluteRoot(const std::string& root) {
    if (root.empty()) return root;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
    return RootOpened(ec ? root : absolute.string());
}

std::string CCameraPropsDlg::FolderOnDisk(const std::string& root) {
    if (root.empty()) return root;
    const std::string absolute = AbsoluteRoot(root);
    // The links resolved as the kernel resolves them; where that fails the root stays as it is,
    // and a move refuses a folder that is not a plain absolute one.
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute : RootOpened(resolved.string());
}

CCameraPropsDlg::CCameraPropsDlg(vg::config::CDeviceRecord& record, vg::config::CDeviceMap& devices, int camera,
                                 std::string programFolder, QWidget* parent)
    : HelpDialog(kTemplate, parent), record_(record), devices_(devices), camera_(camera),
      programFolder_(std::move(programFolder)) {
    setObjectName(QString::number(kTemplate));
    auto& cam = record_.cameras[size_t(camera_)];
    setWindowTitle(Format(123, CameraCaption(record_.GetLabel(), cam.Label), "Camera Properties %s"));

    // Frame rate from the older time-lapse keys.
    if (cam.FPS == -1) {
        const FrameRate r = DeriveFrameRate(cam.TimeLapse, cam.TimeLapseMode);
        cam.FPS = r.fps;
        cam.FPSMode = r.mode;
    }
    readPath_ = cam.DatabasePath;
    previousPath_ = RootOpened(readPath_);

    auto* layout = new QVBoxLayout(this);
    auto* db = new QGroupBox(Caption(kTemplate, 9001, "Image database"), this);
    auto* dbForm = new QGridLayout(db);
    path_ = MakeControl<QLineEdit>(db, 1325, ToQ(readPath_));
    auto* browse = MakeControl<QPushButton>(db, 1353, Caption(kTemplate, 1353, "Browse..."));
    auto* del = MakeControl<QPushButton>(db, 1280, Caption(kTemplate, 1280, "Delete Database"));
    dbForm->addWidget(new QLabel(Caption(kTemplate, 9002, "Path:"), db), 0, 0);
    dbForm->addWidget(path_, 0, 1, 1, 2);
    dbForm->addWidget(browse, 0, 3);
    noLimit_ = MakeControl<QRadioButton>(db, 1195, Caption(kTemplate, 1195, "No limit"));
    withLimit_ = MakeControl<QRadioButton>(db, 1267, Caption(kTemplate, 1267, "Limit:"));
    int amount = cam.DbLimitCount;
    if (cam.DbLimitType == 0 && amount > kMaxUnlimitedAmount) amount = kMaxUnlimitedAmount;
    limit_ = NumberEdit(db, 1266, amount);
    limitKind_ = Combo(db, 1090, {{221, "images"}, {222, "days"}, {223, "images and days"}});
    auto* limitGroup = new QButtonGroup(db);  // the two radio groups share one box
    limitGroup->addButton(noLimit_);
    limitGroup->addButton(withLimit_);
    dbForm->addWidget(noLimit_, 1, 0);
    dbForm->addWidget(withLimit_, 1, 1);
    dbForm->addWidget(limit_, 1, 2);
    dbForm->addWidget(limitKind_, 1, 3);
    if (cam.DbLimitType == 0) {
        noLimit_->setChecked(true);
        limitKind_->hide();
    } else {
        withLimit_->setChecked(true);
        limitKind_->setCurrentIndex(std::clamp(cam.DbLimitType - 1, 0, 2));
    }
    connect(withLimit_, &QRadioButton::toggled, this, [this](bool on) {
        limitKind_->setVisible(on);
        if (on && limitKind_->currentIndex() < 0) limitKind_->setCurrentIndex(0);
        if (!on && limit_->text().toInt() > kMaxUnlimitedAmount) limit_->setText(QString::number(kMaxUnlimitedAmount));
    });
    // The recorder stores nothing with save mode 1, and every image with 0 and 2 (0 keeps the
    // pre-alarm seconds with the database): the texts say so.
    saveMode_ = Combo(db, 1066, {{216, "Store images, with seconds before motion"}, {217, "Do not store images"},
                                 {218, "Store images"}});
    saveMode_->setCurrentIndex(std::clamp(cam.DbSaveMode, 0, 2));
    pre_ = NumberEdit(db, 1312, cam.DbPreSecs);
    dbForm->addWidget(saveMode_, 2, 0, 1, 2);
    dbForm->addWidget(new QLabel(Caption(kTemplate, 9003, "Seconds before:"), db), 2, 2);
    dbForm->addWidget(pre_, 2, 3);
    auto enablePre = [this] { pre_->setEnabled(saveMode_->currentIndex() == 0); };
    connect(saveMode_, &QComboBox::currentIndexChanged, this, enablePre);
    enablePre();
    auto* repairBox = new QHBoxLayout;
    auto* repairGroup = new QButtonGroup(db);
    const char* repairTexts[3] = {"Repair", "Rebuild", "Archive and start anew"};
    for (int i = 0; i < 3; ++i) {
        static const int ids[3] = {1225, 1226, 1224};
        repair_[i] = MakeControl<QRadioButton>(db, ids[i], Caption(kTemplate, ids[i], repairTexts[i]));
        repairGroup->addButton(repair_[i]);
        repairBox->addWidget(repair_[i]);
    }
    int strategy = record_.GetDbRepairStrategy(camera_);
    if (strategy == 2 && !cam.ArchiveDb) strategy = 0;
    repair_[std::clamp(strategy, 0, 2)]->setChecked(true);
    repair_[2]->setEnabled(cam.ArchiveDb != 0);
    dbForm->addLayout(repairBox, 3, 0, 1, 3);
    dbForm->addWidget(del, 3, 3);
    layout->addWidget(db);

    auto* rate = new QGroupBox(Caption(kTemplate, 9004, "Frame rate"), this);
    auto* rateRow = new QHBoxLayout(rate);
    fps_ = NumberEdit(rate, 1238, cam.FPS);
    unit_ = Combo(rate, 1372, {{252, "per second"}, {253, "per minute"}, {254, "per hour"}});
    unit_->setCurrentIndex(UnitIndexOfMode(cam.FPSMode));
    interval_ = MakeControl<QLabel>(rate, 1219);
    rateRow->addWidget(fps_);
    rateRow->addWidget(unit_);
    rateRow->addWidget(interval_, 1);
    connect(fps_, &QLineEdit::textChanged, this, [this] { UpdateInterval(); });
    connect(unit_, &QComboBox::currentIndexChanged, this, [this] { UpdateInterval(); });
    UpdateInterval();
    layout->addWidget(rate);

    auto* motion = new QGroupBox(Caption(kTemplate, 9005, "Motion"), this);
    auto* motionGrid = new QGridLayout(motion);
    showMotion_ = MakeControl<QCheckBox>(motion, 1020, Caption(kTemplate, 1020, "Show motion"));
    motionUpdate_ = MakeControl<QCheckBox>(motion, 1021, Caption(kTemplate, 1021, "Update on motion"));
    showRegions_ = MakeControl<QCheckBox>(motion, 1022, Caption(kTemplate, 1022, "Show regions"));
    immersive_ = MakeControl<QCheckBox>(motion, 1023, Caption(kTemplate, 1023, "Immersive view"));
    showMotion_->setChecked(cam.ShowMotion);
    motionUpdate_->setChecked(cam.MotionUpdate);
    showRegions_->setChecked(cam.ShowRegions);
    immersive_->setChecked(cam.IPIXEnabled);
    immersive_->setEnabled(record_.IPIXEnabled != 0);
    motionGrid->addWidget(showMotion_, 0, 0);
    motionGrid->addWidget(motionUpdate_, 0, 1);
    motionGrid->addWidget(showRegions_, 0, 2);
    motionGrid->addWidget(immersive_, 0, 3);
    auto button = [&](QWidget* parent, int id, const char* text, auto f) {
        auto* b = MakeControl<QPushButton>(parent, id, Caption(kTemplate, id, text));
        connect(b, &QPushButton::clicked, this, f);
        return b;
    };
    motionGrid->addWidget(button(motion, 1005, "Motion Grid...", [this] {
        CMotionGridDlg dlg(record_, camera_, programFolder_, this);
        vg::ui::RunModal(dlg);
    }), 1, 0);
    motionGrid->addWidget(button(motion, 1009, "Sensitivity...", [this] {
        CMotionSensitivityDlg dlg(record_, camera_, this);
        vg::ui::RunModal(dlg);
    }), 1, 1);
    motionGrid->addWidget(button(motion, 1007, "Motion Colour...", [this] { ChooseMotionColour(); }), 1, 2);
    motionGrid->addWidget(button(motion, 1008, "Region Colour...", [this] { ChooseRegionColour(); }), 1, 3);
    layout->addWidget(motion);

    auto* device = new QHBoxLayout;
    device->addWidget(button(this, 1281, "Camera Configuration...", [this] { ConfigureDevice(); }));
    auto* ptz = button(this, 1282, "Pan/Tilt/Zoom...", [this] {
        CPtzSettingsDlg dlg(record_, camera_, this);
        dlg.SetDevices(&devices_);
        vg::ui::RunModal(dlg);
    });
    const auto* fn = record_.driver ? record_.driver->Exports() : nullptr;
    const bool builtIn = fn && fn->QueryIsPTZDevice && fn->QueryIsPTZDevice();
    const bool assigned = record_.GetPtzDriver(camera_) >= 1 &&
                          (record_.IsAbsolutePtz(camera_) || (fn && fn->QueryPresetPositions));
    ptz->setVisible(builtIn || assigned);
    device->addWidget(ptz);
    device->addWidget(button(this, 1283, "Outputs...", [this] {
        COutputSelectDlg dlg(record_, devices_, camera_, this);
        vg::ui::RunModal(dlg);
    }));
    auto* ipix = button(this, 1010, "Immersive View...", [this] { ConfigureImmersive(); });
    ipix->setEnabled(immersive_->isChecked() && record_.IPIXEnabled);
    connect(immersive_, &QCheckBox::toggled, this, [this, ipix](bool on) { ipix->setEnabled(on && record_.IPIXEnabled); });
    device->addWidget(ipix);
    layout->addLayout(device);

    auto* audio = new QHBoxLayout;
    audioAge_ = NumberEdit(this, 1155, record_.AudioAge);
    audioUnit_ = Combo(this, 1156, {{256, "minutes"}, {257, "hours"}});
    audioUnit_->setCurrentIndex(std::clamp(record_.AudioAgeType, 0, 1));
    const bool audioOn = camera_ == 0 && record_.AudioSupport;
    audioAge_->setEnabled(audioOn);
    audioUnit_->setEnabled(audioOn);
    audio->addWidget(new QLabel(Caption(kTemplate, 9006, "Keep sound for:"), this));
    audio->addWidget(audioAge_);
    audio->addWidget(audioUnit_);
    layout->addLayout(audio);
    layout->addWidget(OkCancelButtons(this, kTemplate));

    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(del, &QPushButton::clicked, this, [this] { DeleteDatabase(); });
}

QString CCameraPropsDlg::IntervalText() const {
    const Interval i = IntervalOf(fps_->text().toInt(), unit_->currentIndex());
    if (i.unitText == 0) return Text(258, "No images");
    QString text = Text(251, "One image every %s %s");
    text.replace(text.indexOf("%s"), 2, QString::number(i.value, 'g', 4));
    const int at = text.indexOf("%s");
    if (at >= 0) text.replace(at, 2, Text(i.unitText, i.unitText == 255 ? "seconds" : i.unitText == 256 ? "minutes" : "hours"));
    return text;
}

void CCameraPropsDlg::UpdateInterval() { interval_->setText(IntervalText()); }

void CCameraPropsDlg::ConfigureDevice() {
    const auto* fn = record_.driver ? record_.driver->Exports() : nullptr;
    if (!fn || !fn->ConfigDevice2) return;
    int sizes[vg::config::kMaxCameras];
    for (int i = 0; i < vg::config::kMaxCameras; ++i) sizes[i] = record_.cameras[size_t(i)].Halfsize;
    int changed = 0;  // the driver sets it to 1; it is ours
    fn->ConfigDevice2(record_.GetAddress().c_str(), record_.Username.c_str(), record_.Password.c_str(), camera_ + 1,
                      sizes, &changed);
    for (int i = 0; i < vg::config::kMaxCameras; ++i) record_.cameras[size_t(i)].Halfsize = sizes[i];
    if (immersive_->isChecked() && record_.IPIXEnabled) record_.cameras[size_t(camera_)].Halfsize = 0;
}

void CCameraPropsDlg::ChooseMotionColour() {
    auto& cam = record_.cameras[size_t(camera_)];
    const uint32_t ref = uint32_t(cam.MotionColor);
    QColorDialog dlg(QColor(int(ref & 0xff), int((ref >> 8) & 0xff), int((ref >> 16) & 0xff)), this);
    dlg.setObjectName("ColourDialog");
    dlg.setOption(QColorDialog::DontUseNativeDialog);
    if (vg::ui::RunModal(dlg) != QDialog::Accepted) return;
    const QColor c = dlg.selectedColor().isValid() ? dlg.selectedColor() : dlg.currentColor();
    cam.MotionColor = c.red() | (c.green() << 8) | (c.blue() << 16);
}

void CCameraPropsDlg::ChooseRegionColour() {
    auto& cam = record_.cameras[size_t(camera_)];
    CIconChoiceDlg dlg(cam.RegionColorIndex, this);
    if (vg::ui::RunModal(dlg) != QDialog::Accepted || dlg.index < 0) return;
    cam.RegionColorIndex = dlg.index;
    cam.RegionColor = dlg.index == 0 ? 255 : dlg.index == 1 ? 65280 : 16711680;
}

void CCameraPropsDlg::ConfigureImmersive() {
    // The outside library is looked for first: on a system without it the camera is not
    // bothered at all and the four values stay as they are.
    CIpixLoader loader;
    if (!loader.Load()) return;
    auto& cam = record_.cameras[size_t(camera_)];
    if (!record_.OpenConnection(camera_)) return;
    unsigned char* image = nullptr;
    const int length = record_.GetImage(camera_, &image);
    record_.CloseConnection(camera_);
    if (image && length > 0) {
        int cx = cam.IPIXCx, cy = cam.IPIXCy, rx = cam.IPIXRx, ry = cam.IPIXRy;
        loader.Configuration()(image, length, &cx, &cy, &rx, &ry);
        cam.IPIXCx = cx;
        cam.IPIXCy = cy;
        cam.IPIXRx = rx;
        cam.IPIXRy = ry;
    }
    std::free(image);
}

void CCameraPropsDlg::DeleteDatabase() {
    const std::string label = ToStd(CameraCaption(record_.GetLabel(), record_.cameras[size_t(camera_)].Label));
    if (vg::ShowMessageId(150, vg::MessageButtons::YesNo, label) != vg::MessageAnswer::Yes) return;
    std::string error;
    const std::string key = record_.GetIdentifier() + "_" + std::to_string(camera_ + 1);
    const bool deleted = DeleteDatabaseFiles(FolderOnDisk(previousPath_), key, false, &error);
    // Image files left behind after the index went still count as a partial failure: logged.
    if (!deleted || !error.empty()) std::fprintf(stderr, "camera properties: %s\n", error.c_str());
    if (!deleted) vg::ShowMessageId(kNotDeletedText, vg::MessageButtons::Error, error);
}

void CCameraPropsDlg::Browse() {
    QFileDialog dlg(this, Caption(kTemplate, 1353, "Database folder"), path_->text());
    dlg.setObjectName("501");
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    if (vg::ui::RunModal(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    path_->setText(ToQ(RootOpened(ToStd(dlg.selectedFiles().first()))));  // the case as chosen
}

bool CCameraPropsDlg::MoveDatabaseTo(const std::string& path, const std::string& key) {
    const DatabaseFileMover plain;
    // The files are moved between the folders they lie in; the settings name the new folder as
    // it was given (the settling of a move takes both names of one folder for one).
    DatabaseMove move({FolderOnDisk(previousPath_), FolderOnDisk(path), key, record_.GetIdentifier(), camera_ + 1,
                       programFolder_},
                      mover_ ? *mover_ : plain);
    std::string error;
    bool switched = false, cancelled = false;
    std::string switchRefused;  // why the settings could not be switched
    if (move.Prepare(&error)) {
        auto& cam = record_.cameras[size_t(camera_)];
        // The one switch of the move: the settings file names the new folder.
        auto switchSettings = [this, &cam, path, &switchRefused](std::string* why) {
            const std::string before = cam.DatabasePath;
            cam.DatabasePath = path;
            if (!settingsWriter_) return true;
            const bool saved = settingsWriter_(why);
            // The file on disk is the switch, whatever the writer says: it can fail after the file
            // was replaced (the password store comes after it), or leave a file it may not
            // replace as it was. The old files go only when the file names the new folder, and
            // the copies only when it does not.
            const std::optional<std::string> named = vg::MainSettingsDatabasePaths(
                programFolder_ + vg::config::kMainSettingsFile)(record_.GetIdentifier(), camera_ + 1);
            if (named && !named->empty() && RootOpened(*named) == path) {
                if (!saved)
                    std::fprintf(stderr, "camera properties: the settings name %s although saving them failed: %s\n",
                                 path.c_str(), why->c_str());
                why->clear();
                return true;
            }
            if (saved) *why = "the settings file does not name " + path + " after saving it";
            cam.DatabasePath = before;
            switchRefused = *why;
            return false;
        };
        CDatabaseMoveProgressDlg progress(move, switchSettings, settingsWriter_ != nullptr, this);
        QApplication::setOverrideCursor(Qt::ArrowCursor);  // over OK's wait cursor: Cancel is live
        vg::ui::RunModal(progress);
        QApplication::restoreOverrideCursor();
        if (!progress.Started()) move.Undo(&error);  // closed before it was shown: nothing copied
        switched = progress.Switched();
        cancelled = progress.Outcome() == DatabaseMove::Outcome::Cancelled;
        error = progress.Error();
    }
    if (switched) {
        // Old files that could not go stay with the journal; the next start removes them. The
        // administrator is told: the move is not over, and a new move of it waits until then.
        if (!error.empty()) {
            std::fprintf(stderr, "camera properties: after moving %s: %s\n", key.c_str(), error.c_str());
            vg::ShowMessageId(kOldFilesLeftText, vg::MessageButtons::Error, error);
        }
        return true;
    }
    if (!cancelled) {
        std::fprintf(stderr, "camera properties: moving the database of %s failed: %s\n", key.c_str(), error.c_str());
        DatabaseMoveProblem problem = move.Problem();
        if (problem.kind == DatabaseMoveProblem::Kind::None && !switchRefused.empty()) {
            problem.kind = DatabaseMoveProblem::Kind::SettingsFailed;
            problem.path = switchRefused;
        }
        vg::ShowMessageId(kNotMovedText, vg::MessageButtons::Error, DatabaseMoveReasonText(problem, error));
    }
    return false;
}

void CCameraPropsDlg::accept() {
    bool ok = false;
    const int fps = fps_->text().toInt(&ok);
    if (!ok || fps <= 0) {
        vg::ShowMessageId(266);
        return;
    }
    if (!vg::CheckTypedText(ToStd(path_->text()), kUnstorableText, kZeroByteText)) return;
    // A root confirmed as it is shown stays as it was read, byte for byte: the database stays
    // where the recorder opens it. One that was changed is written as the folder it opens.
    const std::string typed = KeptText(readPath_, path_->text());
    std::string path = RootOpened(typed);
    // The same folder under another text (a doubled "/", a link) is no move; names that differ
    // only in case are different folders here. The recorder opens a relative root from the
    // folder it is started in, which may be another than Steward's: two relative roots are
    // compared from Steward's (they name one folder from any), a relative and an absolute one
    // are never taken for one folder.
    const auto relative = [](const std::string& root) { return !root.empty() && root.front() != '/'; };
    const auto sameFolderAs = [&](const std::string& root) {
        return root == previousPath_ || (!root.empty() && !previousPath_.empty() &&
                                         relative(root) == relative(previousPath_) &&
                                         FolderOnDisk(root) == FolderOnDisk(previousPath_));
    };
    // A new relative root is written as the folder Steward moves or makes the database in (its
    // own working folder's, not tidied), where the recorder finds it wherever it is started.
    if (relative(path) && !sameFolderAs(path)) path = AbsoluteRoot(path);
    const bool sameFolder = sameFolderAs(path);
    // A path the settings file cannot give back whole would send the recorder elsewhere, and
    // an emptied one would move the files to the top of the file system.
    if ((path.empty() && !previousPath_.empty()) || !vg::DatabaseRootRefusal(path).empty()) {
        vg::ShowMessageId(kBadPathText);
        return;
    }
    const std::string key = record_.GetIdentifier() + "_" + std::to_string(camera_ + 1);
    // The recorder could not record there at all: the index library takes paths of a limited
    // number of bytes, and a folder of 255 letters of another script is longer. A folder given
    // now must leave room for the archives too, which lie deeper; one the camera had before
    // keeps recording (its daily archive is refused where it would not open).
    const std::string index = vg::CameraIndexPath(path, key);
    const size_t most = !sameFolder ? vg::CameraIndexPathLimit(path, key) : vg::kMaxIndexPathBytes;
    if (!path.empty() && (vg::IndexPathBytes(index) > most || !vg::IndexPathFits(index))) {
        if (vg::IndexPathBytes(index) > most)
            vg::ShowMessageId(kPathTooLongText, vg::MessageButtons::Error, std::to_string(vg::IndexPathBytes(index)),
                              std::to_string(most));
        else
            vg::ShowMessageId(kNameTooLongText, vg::MessageButtons::Error, std::to_string(vg::LongestNameBytes(index)),
                              std::to_string(vg::kMaxNameBytes));
        return;
    }
    WaitCursor wait;
    auto& cam = record_.cameras[size_t(camera_)];
    if (immersive_->isChecked() && record_.IPIXEnabled) cam.Halfsize = 0;
    bool kept = typed == readPath_;
    // An index that cannot be looked at (a link loop, a folder that may not be searched) may be
    // there: asked too, never thrown out of OK (which would end Steward with its unsaved work).
    if (!sameFolder && !previousPath_.empty() &&
        vg::KindOfPath(vg::CameraIndexPath(previousPath_, key)) != vg::PathKind::Missing) {
        CMoveDatabaseDlg ask(this);
        if (vg::ui::RunModal(ask) != QDialog::Accepted) {
            path_->setText(ToQ(readPath_));
            return;
        }
        std::string error;
        if (ask.choice == 0) {
            kept = !MoveDatabaseTo(path, key);
        } else if (ask.choice == 1 || ask.choice == 2) {
            if (!DeleteDatabaseFiles(FolderOnDisk(previousPath_), key, ask.choice == 1, &error)) {
                // Said, not silent: the user asked for the new path and does not get it.
                std::fprintf(stderr, "camera properties: %s\n", error.c_str());
                vg::ShowMessageId(kOldPathKeptText, vg::MessageButtons::Error, error);
                kept = true;
            } else if (!error.empty()) {
                std::fprintf(stderr, "camera properties: %s\n", error.c_str());  // left-over image files
            }
        }
    }
    record_.AudioAge = audioAge_->text().toInt();
    record_.AudioAgeType = audioUnit_->currentIndex();
    cam.DbLimitCount = limit_->text().toInt();
    if (!withLimit_->isChecked() && cam.DbLimitCount > kMaxUnlimitedAmount) cam.DbLimitCount = kMaxUnlimitedAmount;
    cam.DbLimitType = withLimit_->isChecked() ? limitKind_->currentIndex() + 1 : 0;
    cam.DatabasePath = kept ? readPath_ : path;
    cam.FPS = fps;
    cam.FPSMode = ModeOfUnitIndex(unit_->currentIndex());
    cam.DbSaveMode = saveMode_->currentIndex();
    cam.DbPreSecs = pre_->text().toInt();
    cam.ShowMotion = showMotion_->isChecked();
    cam.ShowRegions = showRegions_->isChecked();
    cam.MotionUpdate = motionUpdate_->isChecked();
    cam.IPIXEnabled = immersive_->isChecked();
    int strategy = 0;
    for (int i = 0; i < 3; ++i)
        if (repair_[i]->isChecked()) strategy = i;
    record_.SetDbRepairStrategy(camera_, strategy);
    HelpDialog::accept();
}

}  // namespace steward
