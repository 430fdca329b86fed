#include "monitor/ui/RepairDlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ui/MessageBoxes.h"
#include "monitor/core/MainWindowLayout.h"
#include "platform/LanguageLibrary.h"

namespace {
constexpr unsigned kStrStopping = 208;
constexpr unsigned kStrAskStop = 209;
constexpr unsigned kStrRepairing = 210;
// "%s": each database whose rebuild could not make it whole, and why, one per line.
constexpr unsigned kStrNotRepaired = 4198;
QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }
}  // namespace

CRepairDlg::CRepairDlg(std::vector<std::string> databasePaths, vg::CLogFile* log, QWidget* parent)
    : HelpDialog(kTemplate, parent), job_(std::move(databasePaths), log) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Res(vg::DialogTextId(kTemplate, 0)));
    auto* layout = new QVBoxLayout(this);
    progress_ = new QLabel(Res(kStrRepairing), this);
    progress_->setObjectName(QString::number(kProgressText));
    progress_->setMinimumWidth(420);
    progress_->setWordWrap(true);
    layout->addWidget(progress_);
    cancel_ = new QPushButton(Res(vg::DialogTextId(kTemplate, 2)).isEmpty() ? QStringLiteral("Cancel")
                                                                            : Res(vg::DialogTextId(kTemplate, 2)),
                              this);
    cancel_->setObjectName("2");
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
}

CRepairDlg::~CRepairDlg() {
    // Closed by its owner while the worker still runs: the rebuild is cancelled, never abandoned.
    if (worker_.joinable()) {
        job_.Cancel();
        worker_.join();
    }
}

void CRepairDlg::SetProgress(const QString& text) { progress_->setText(text); }

void CRepairDlg::showEvent(QShowEvent* e) {
    HelpDialog::showEvent(e);
    if (started_) return;
    started_ = true;
    running_ = true;
    worker_ = std::thread([this] {
        job_.Run([this](const std::string& text) {
            // The window's thread shows it; a queued call dies with the dialog.
            QMetaObject::invokeMethod(
                this, [this, t = QString::fromStdString(text)] { SetProgress(t); }, Qt::QueuedConnection);
        });
        running_ = false;
        if (!job_.Cancelled()) QMetaObject::invokeMethod(this, [this] { OnFinished(); }, Qt::QueuedConnection);
    });
}

void CRepairDlg::SayWhyNotRepaired() {
    std::string lines;
    for (const std::string& line : job_.WhyNot()) lines += (lines.empty() ? "" : "\n") + line;
    if (!lines.empty()) vg::ShowMessageOver(this, kStrNotRepaired, vg::MessageButtons::Error, lines);
}

void CRepairDlg::OnFinished() {
    if (ended_) return;  // a cancel ended the dialog first and said why
    ended_ = true;
    if (worker_.joinable()) worker_.join();
    SayWhyNotRepaired();
    done(QDialog::Accepted);
}

void CRepairDlg::reject() {
    if (running_.load() && vg::ShowMessageOver(this, kStrAskStop, vg::MessageButtons::YesNo) != vg::MessageAnswer::Yes)
        return;  // No: the repair runs on
    // The repair may have ended while the question was open: the dialog closed then, saying why.
    if (ended_) return;
    ended_ = true;
    SetProgress(Res(kStrStopping));
    job_.Cancel();
    if (worker_.joinable()) {
        // Wait in slices, keeping the dialog's progress visible meanwhile.
        while (running_.load()) {
            QElapsedTimer slice;
            slice.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            if (slice.elapsed() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        worker_.join();
    }
    SayWhyNotRepaired();
    HelpDialog::reject();
}

CProgressDlg::CProgressDlg(QWidget* parent) : HelpDialog(kTemplate, parent) {
    setObjectName(QString::number(kTemplate));
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QString::number(kNumber));
    text_->setMinimumWidth(160);
    text_->setAlignment(Qt::AlignCenter);
    layout->addWidget(text_);
}

void CProgressDlg::SetValue(int value) { text_->setText(QString::number(value)); }
