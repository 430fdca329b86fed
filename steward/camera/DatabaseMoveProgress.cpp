#include "steward/camera/DatabaseMoveProgress.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "steward/core/DialogSupport.h"

namespace steward {

CDatabaseMoveProgressDlg::CDatabaseMoveProgressDlg(DatabaseMove& move,
                                                   std::function<bool(std::string* error)> switchSettings,
                                                   bool removeOriginals, QWidget* parent)
    : QDialog(parent), move_(move), switchSettings_(std::move(switchSettings)), removeOriginals_(removeOriginals) {
    setObjectName(kName);
    setWindowTitle(Text(204, "Moving the database"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    const DatabaseMoveRequest& r = move_.Request();
    // Each root on its own: an old one written on Windows (Windows-1252) and a new one typed
    // here (UTF-8) are read each as what it is, and the arrow between them stays an arrow.
    text_ = new QLabel(ToQ(r.oldRoot + r.key + "/") + QStringLiteral("\n\u2192 ") + ToQ(r.newRoot + r.key + "/"), this);
    layout->addWidget(text_);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setMinimumWidth(360);
    layout->addWidget(bar_);
    auto* box = new QDialogButtonBox(this);
    cancelButton_ = box->addButton(Caption(502, 2, "Cancel"), QDialogButtonBox::RejectRole);
    cancelButton_->setObjectName("2");
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { ShowProgress(); });
    timer->start(100);
}

CDatabaseMoveProgressDlg::~CDatabaseMoveProgressDlg() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void CDatabaseMoveProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    Run([this](std::string* e) { return move_.Copy([this](uint64_t done) { done_ = done; }, cancel_, e); },
        &CDatabaseMoveProgressDlg::Copied);
}

void CDatabaseMoveProgressDlg::Run(std::function<DatabaseMove::Outcome(std::string*)> step,
                                   void (CDatabaseMoveProgressDlg::*then)()) {
    if (worker_.joinable()) worker_.join();  // the last step posted its end already
    worker_ = std::thread([this, step = std::move(step), then] {
        std::string error;
        const DatabaseMove::Outcome outcome = step(&error);
        // Queued with the window as context: the window thread takes the result over.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, error, then] {
                if (worker_.joinable()) worker_.join();
                outcome_ = outcome;
                if (!error.empty()) error_ = error_.empty() ? error : error_ + "; " + error;
                (this->*then)();
            },
            Qt::QueuedConnection);
    });
}

void CDatabaseMoveProgressDlg::Copied() {
    ShowProgress();
    if (outcome_ != DatabaseMove::Outcome::Done) {
        closing_ = true;
        done(QDialog::Rejected);
        return;
    }
    cancelButton_->setEnabled(false);
    std::string why;
    // A Cancel that came as the last file finished still undoes the move.
    if (cancel_ || !switchSettings_(&why)) {
        const DatabaseMove::Outcome reason = cancel_ ? DatabaseMove::Outcome::Cancelled : DatabaseMove::Outcome::Failed;
        error_ = why;
        Run([this, reason](std::string* e) {
                const DatabaseMove::Outcome undone = move_.Undo(e);
                return undone == DatabaseMove::Outcome::Stopped ? undone : reason;
            },
            &CDatabaseMoveProgressDlg::Settled);
        return;
    }
    switched_ = true;
    if (!removeOriginals_) {
        Settled();
        return;
    }
    Run([this](std::string* e) { return move_.Finish(e); }, &CDatabaseMoveProgressDlg::Settled);
}

void CDatabaseMoveProgressDlg::Settled() {
    closing_ = true;
    done(switched_ ? QDialog::Accepted : QDialog::Rejected);
}

void CDatabaseMoveProgressDlg::ShowProgress() {
    const uint64_t total = move_.TotalBytes();
    bar_->setValue(total == 0 ? 1000 : int(std::min<uint64_t>(1000, done_.load() * 1000 / total)));
}

void CDatabaseMoveProgressDlg::reject() {
    if (closing_ || !started_) {
        QDialog::reject();
        return;
    }
    // The worker is running: a copy can still be called off; the clean-up after the switch not.
    if (!switched_ && cancelButton_->isEnabled()) {
        cancel_ = true;
        cancelButton_->setEnabled(false);
    }
}

}  // namespace steward
