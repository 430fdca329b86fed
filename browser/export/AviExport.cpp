#include "browser/export/AviExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "browser/export/ExportMessages.h"
#include "browser/export/ExportStrings.h"
#include "browser/export/ExportTemporaries.h"
#include "browser/export/TimeStampText.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "common/base/JpegImage.h"
#include "common/base/SysTime.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/FileOps.h"
#include "platform/LanguageLibrary.h"

namespace vg::browser {

namespace {

QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }
QString Caption(int templateId, int id) { return Res(static_cast<unsigned>(templateId * 10000 + id)); }

// "%d" replaced by each number in turn.
std::string FormatNumbers(std::string text, std::initializer_list<long long> numbers) {
    for (long long n : numbers) {
        const size_t at = text.find("%d");
        if (at == std::string::npos) break;
        text.replace(at, 2, std::to_string(n));
    }
    return text;
}

constexpr int kFrameRates[] = {1, 5, 10, 15, 20, 25};

// The text of a write that failed (kAviWriteFailed: the file keeps the frames before it;
// kAviNotWritten: no file was left), by its cause.
ExportMessage AviFailureMessage(int result, const std::string& path, int error) {
    return result == kAviWriteFailed ? WriteFailureMessage(kStrAviWriteFailed, kStrAviWriteError, path, error)
                                     : WriteFailureMessage(kStrAviNotWritten, kStrAviCompleteError, path, error);
}

}  // namespace

void StampTime(uint8_t* bgr, int width, int height, uint64_t fileTime) {
    // The locale's own text (its names and digits may be more than Latin-1).
    const QString text = QString::fromLocal8Bit(StampText(fileTime));
    QImage image(bgr, width, height, width * 3, QImage::Format_BGR888);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QRect box(0, 0, width, height);
    painter.setPen(Qt::black);
    painter.drawText(box.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, text);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
}

int RunAviJob(const AviJob& job, AviProgress& progress, AviOutcome* outcome) {
    AviOutcome unused;
    AviOutcome& out = outcome ? *outcome : unused;
    out = {};
    ImageDatabase db;
    db.SetFilePath(job.databasePath);
    if (!db.Open(1, 0)) {
        progress.Status(vg::LoadResString(kStrAviNotCreated));
        return kAviNoDatabase;
    }
    CAviWriter writer;
    if (job.stampTime) writer.SetStamper(StampTime);
    progress.Status(vg::LoadResString(kStrAviStart1));
    progress.Status(vg::LoadResString(kStrAviStart2));
    // The range may have been cut since it was counted: no images, no file.
    if (!db.MoveToTime(job.start, true) || db.GetTime() > job.end) {
        progress.Status(vg::LoadResString(kStrNothingToExport));
        return kAviNoImages;
    }
    int width = 352, height = 288;
    if (db.GetImageData()) {
        JpegImage first(db.GetImageData(), db.GetImageSize());
        if (first.GetWidth() > 0) width = first.GetWidth(), height = first.GetHeight();
    }
    // The file's folder is made, as the JPEG and wave export make theirs.
    const std::string folder = vg::FolderOf(job.aviPath);
    if (folder != "/" && !CreateFolderTree(folder)) {
        progress.Status(vg::FormatText(vg::LoadResString(kStrFolderNotCreated), folder));
        return kAviNoFolder;
    }
    // What an export killed before its end left in this folder goes now.
    const size_t slash = job.aviPath.rfind('/');
    SweepExportTemporaries(folder, slash == std::string::npos ? job.aviPath : job.aviPath.substr(slash + 1));
    if (!writer.Open(job.aviPath, width, height, job.framesPerSecond, job.codec)) {
        progress.Status(vg::LoadResString(kStrAviNotCreated));
        return kAviNotCreated;
    }
    // A failed write ends the export at once; the file is completed over the frames written
    // before it and the user is told that it is not whole, instead of "finished". When even
    // that fails, no file is left and that is said.
    const auto writeFailed = [&] {
        const bool kept = writer.Close() == 1;
        out.error = writer.LastErrno();
        progress.Status(AviFailureMessage(kept ? kAviWriteFailed : kAviNotWritten, job.aviPath, out.error).Text());
        return kept ? kAviWriteFailed : kAviNotWritten;
    };
    // Completes the file and puts it at its path; nothing is put there without a frame.
    const auto close = [&](const std::string& doneText) {
        if (writer.Close()) {
            if (!doneText.empty()) progress.Status(doneText);
            return kAviDone;
        }
        if (writer.FrameCount() > 0) {
            out.error = writer.LastErrno();
            progress.Status(AviFailureMessage(kAviNotWritten, job.aviPath, out.error).Text());
            return kAviNotWritten;
        }
        progress.Status(vg::LoadResString(kStrAviNotCreated));
        return kAviNotCreated;
    };
    const std::string progressText = vg::LoadResString(kStrAviProgress);
    // Finished is said with the file's full path: where it went is part of what was done.
    const std::string finishedAt = vg::FormatText(vg::LoadResString(kStrAviFinishedAt), job.aviPath);
    bool found = true;
    uint32_t undecoded = 0;
    while (found && db.GetTime() <= job.end) {
        progress.Status(FormatNumbers(progressText, {writer.FrameCount() + 1, job.frameCount}), true);
        const bool added = writer.AddJpegFrame(db.GetImageData(), db.GetImageSize(),
                                               job.stampTime ? db.GetTime() : CAviWriter::kNoStamp);
        if (!writer.IsOk()) return writeFailed();
        if (writer.SizeLimitReached()) return close(vg::LoadResString(kStrAviSizeLimit) + " " + finishedAt);
        if (!added) {  // read, but its picture did not decode
            if (out.undecodedTimes.size() < kListedTimes) out.undecodedTimes.push_back(db.GetTime());
            ++undecoded;
        }
        found = db.MoveNext(true);
        // A stopped export keeps the frames written so far; the stop shows its own texts.
        if (progress.StopRequested()) return writer.FrameCount() > 0 ? close({}) : (writer.Discard(), kAviDone);
    }
    // The range's records were counted when the export started, unreadable ones included (the
    // walk steps over those): every one counted and not in the file is said with its number and
    // its cause, never a plain "finished".
    const uint64_t accounted = uint64_t(writer.FrameCount()) + undecoded;
    const uint32_t unread = job.frameCount > accounted ? uint32_t(job.frameCount - accounted) : 0;
    if (unread == 0 && undecoded == 0) return close(finishedAt);
    const int result = close({});
    if (result != kAviDone) return result;
    out.unread = unread, out.undecoded = undecoded;
    // The box says what was left out; the status line says that too and where the file is (a
    // bare name went to the program folder).
    progress.Status(AviLeftOutMessage(unread, undecoded, out.undecodedTimes).Text() + " " + finishedAt);
    return kAviImagesLeftOut;
}

// ---- save dialog

CPvFileDialog::CPvFileDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kAviSaveTemplate));
    setWindowTitle(Caption(kAviSaveTemplate, 0));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Caption(kAviSaveTemplate, 1090), this));
    path_ = new QLineEdit(this);
    path_->setObjectName("1152");
    path_->setMinimumWidth(320);
    row->addWidget(path_, 1);
    auto* browse = new QPushButton(Caption(kAviSaveTemplate, 1027), this);
    browse->setObjectName("1027");
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    row->addWidget(browse);
    layout->addLayout(row);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(Caption(kAviSaveTemplate, 1042), this));
    rate_ = new QComboBox(this);
    rate_->setObjectName("1043");
    for (const char* text : {"1 fps", "5 fps", "10 fps", "15 fps", "20 fps", "25 fps"}) rate_->addItem(text);
    rate_->setCurrentIndex(3);
    connect(rate_, &QComboBox::currentIndexChanged, this, [this](int i) {
        frameRate = i >= 0 && i < 6 ? kFrameRates[i] : -1;
    });
    options->addWidget(rate_);
    stamp_ = new QCheckBox(Caption(kAviSaveTemplate, 1055), this);
    stamp_->setObjectName("1055");
    connect(stamp_, &QCheckBox::toggled, this, [this](bool on) { stampTime = on ? 1 : 0; });
    options->addWidget(stamp_);
    options->addStretch();
    layout->addLayout(options);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CPvFileDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::string CPvFileDialog::PathName() const {
    std::string path = path_->text().trimmed().toStdString();
    // A bare name lands in the base folder, and the path said after the export is that one.
    if (!path.empty() && path[0] != '/' && !baseFolder.empty())
        path = (baseFolder.back() == '/' ? baseFolder : baseFolder + "/") + path;
    // The default extension, as a save dialog adds it.
    const size_t slash = path.rfind('/');
    if (!path.empty() && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".avi";
    return path;
}

void CPvFileDialog::Browse() {
    // The filter text separates its pairs by "|".
    const QStringList parts = Res(kStrAviFilter).split('|', Qt::SkipEmptyParts);
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    // The question about an existing file is asked once, by OK, for a chosen and a typed name.
    QFileDialog chooser(this, windowTitle(), path_->text(), filters.join(";;"));
    chooser.setObjectName(kSaveFileDialogName);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    if (vg::ui::RunModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    path_->setText(chooser.selectedFiles().first());
}

void CPvFileDialog::accept() {
    const std::string path = PathName();
    if (path.empty() || frameRate <= 0) return;
    if (vg::KindOfPath(path) != vg::PathKind::Missing &&
        vg::ShowMessageOver(this, kStrAviReplace, vg::MessageButtons::YesNo, path) != vg::MessageAnswer::Yes)
        return;
    QDialog::accept();
}

// ---- frame format

CAviCodecDialog::CAviCodecDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kAviCodecTemplate));
    setWindowTitle(Caption(kAviCodecTemplate, 0));
    auto* layout = new QVBoxLayout(this);
    uncompressed_ = new QRadioButton(Caption(kAviCodecTemplate, 1061), this);
    uncompressed_->setObjectName("1061");
    mjpeg_ = new QRadioButton(Caption(kAviCodecTemplate, 1062), this);
    mjpeg_->setObjectName("1062");
    mjpeg_->setChecked(true);
    layout->addWidget(uncompressed_);
    layout->addWidget(mjpeg_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CAviWriter::Codec CAviCodecDialog::Codec() const {
    return uncompressed_->isChecked() ? CAviWriter::Codec::Uncompressed : CAviWriter::Codec::MotionJpeg;
}

// ---- the export of one window

class CAviExport::Progress : public AviProgress {
public:
    Progress(CAviExport& owner, unsigned job) : owner_(owner), job_(job) {}
    void Status(const std::string& text, bool frameProgress) override {
        // A frame's progress is dropped while the window has not shown the last one yet, so a
        // fast export does not flood the window thread.
        if (frameProgress && owner_.statusPending_.exchange(true)) return;
        QMetaObject::invokeMethod(
            &owner_,
            [&owner = owner_, job = job_, text, frameProgress] {
                // Texts still queued from an export that was stopped meanwhile would cover the
                // stop's own text: they are dropped.
                if (owner.job_ == job) owner.SetStatus(text);
                if (frameProgress) owner.statusPending_ = false;
            },
            Qt::QueuedConnection);
    }
    bool StopRequested() override { return owner_.stop_; }

private:
    CAviExport& owner_;
    const unsigned job_;
};

CAviExport& CAviExport::For(CBrowserDlg& dialog) {
    if (auto* existing = dialog.findChild<CAviExport*>(QStringLiteral("AviExport"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new CAviExport(dialog);
}

CAviExport::CAviExport(CBrowserDlg& dialog) : QObject(&dialog), dialog_(dialog) { setObjectName("AviExport"); }

CAviExport::~CAviExport() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void CAviExport::SetStatus(const std::string& text) {
    if (QWidget* status = dialog_.Control(kIdStatus)) status->setProperty("text", QString::fromStdString(text));
}

void CAviExport::ShowButtonState() {
    if (QWidget* button = dialog_.Control(kIdAvi)) button->setEnabled(dialog_.Engine().IsOpen() || IsAviRunning());
}

void CAviExport::CreateAvi(uint64_t start, uint64_t end) {
    if (!dialog_.Engine().IsOpen()) {
        // No database: the button stayed only so that a running export can be stopped; there is
        // nothing to export now, so no marks or counts are looked at.
        dialog_.SetBusy(true);
        const bool stop = IsAviRunning() &&
                          vg::ShowMessageOver(&dialog_, kStrAviRunningStop, vg::MessageButtons::YesNo) == vg::MessageAnswer::Yes;
        dialog_.SetBusy(false);
        if (stop) StopAviCreation();
        ShowButtonState();
        return;
    }
    if (start == end) {
        dialog_.SetBusy(true);
        vg::ShowMessageOver(&dialog_, kStrMarksEqual);
        dialog_.SetBusy(false);
        return;
    }
    if (end < start) std::swap(start, end);
    dialog_.SetBusy(true);
    if (IsAviRunning() &&
        vg::ShowMessageOver(&dialog_, kStrAviRunningStop, vg::MessageButtons::YesNo) != vg::MessageAnswer::Yes) {
        dialog_.SetBusy(false);
        return;
    }
    StopAviCreation();
    PlaybackEngine& engine = dialog_.Engine();
    const uint32_t frameCount = engine.Database() ? engine.CountImages(start, end) : 0;
    if (frameCount == 0) {
        vg::ShowMessageOver(&dialog_, kStrNothingToExport);
        dialog_.SetBusy(false);
        return;
    }
    CPvFileDialog save(&dialog_);
    save.baseFolder = dialog_.ProgramFolder();
    const int saved = vg::ui::RunModal(save);
    if (saved != QDialog::Accepted) {
        dialog_.SetBusy(false);
        return;
    }
    AviJob job;
    job.aviPath = save.PathName();
    job.framesPerSecond = save.frameRate;
    job.stampTime = save.stampTime != 0;
    // The frame format is chosen here, on the window thread, before the worker starts.
    CAviCodecDialog codec(&dialog_);
    const int chosen = vg::ui::RunModal(codec);
    dialog_.SetBusy(false);
    if (chosen != QDialog::Accepted) {
        // Nothing was written: "finished" would say otherwise.
        SetStatus(vg::LoadResString(kStrAviNotCreated));
        return;
    }
    job.codec = codec.Codec();
    if (!engine.Database()) return;
    job.databasePath = engine.Database()->GetFilePath();
    job.frameCount = frameCount;
    job.start = start, job.end = end;
    stop_ = false;
    statusPending_ = false;
    running_ = true;
    worker_ = std::thread([this, job, id = job_.load()] {
        Progress progress(*this, id);
        AviOutcome outcome;
        const int result = RunAviJob(job, progress, &outcome);
        lastResult_ = result;
        // An export that failed is said in a box too: the status line is easily missed.
        if (result != kAviDone)
            QMetaObject::invokeMethod(
                this, [this, result, path = job.aviPath, outcome] { ReportFailure(result, path, outcome); },
                Qt::QueuedConnection);
        running_ = false;
        QMetaObject::invokeMethod(this, [this] { ShowButtonState(); }, Qt::QueuedConnection);
    });
}

void CAviExport::ReportFailure(int result, const std::string& path, const AviOutcome& outcome) {
    dialog_.SetBusy(true);
    if (result == kAviImagesLeftOut)
        AviLeftOutMessage(outcome.unread, outcome.undecoded, outcome.undecodedTimes).Show(vg::MessageButtons::Ok, &dialog_);
    else if (result == kAviNoFolder)
        vg::ShowMessageOver(&dialog_, kStrFolderNotCreated, vg::MessageButtons::Error, vg::FolderOf(path));
    else if (result == kAviWriteFailed || result == kAviNotWritten)
        AviFailureMessage(result, path, outcome.error).Show(vg::MessageButtons::Error, &dialog_);
    else if (result == kAviNoImages) vg::ShowMessageOver(&dialog_, kStrNothingToExport);
    else vg::ShowMessageOver(&dialog_, kStrAviNotCreated, vg::MessageButtons::Error);
    dialog_.SetBusy(false);
}

void CAviExport::StopAviCreation() {
    if (!running_) {
        if (worker_.joinable()) worker_.join();
        return;
    }
    stop_ = true;
    SetStatus(vg::LoadResString(kStrAviStopping));
    if (worker_.joinable()) worker_.join();
    running_ = false;
    ++job_;  // what the stopped export still has queued is not shown
    SetStatus(vg::LoadResString(kStrAviStopped));
}

bool CAviExport::WaitFinished(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running_) return false;
    if (worker_.joinable()) worker_.join();
    return true;
}

}  // namespace vg::browser
