#include "browser/repair/BrowserRepairDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/repair/RepairIds.h"
#include "common/ui/MessageBoxes.h"
#include "platform/LanguageLibrary.h"

using namespace vg::browser;

namespace {
QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }
}  // namespace

CBrowserRepairDlg::CBrowserRepairDlg(std::string databasePath, QWidget* parent)
    : QDialog(parent), databasePath_(std::move(databasePath)), stopEventName_(RebuildStopEventName(databasePath_)) {
    setObjectName(QString::number(kRepairTemplate));
    setWindowTitle(Res(kRepairTemplate * 10000));
    setModal(true);
    status_ = new QLabel(Res(kStrRepairStarting), this);
    status_->setObjectName(QString::number(kIdRepairStatus));
    status_->setMinimumWidth(320);
    auto* cancel = new QPushButton(Res(kRepairTemplate * 10000 + kIdRepairCancel), this);
    cancel->setObjectName(QString::number(kIdRepairCancel));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &CBrowserRepairDlg::reject);
    auto* path = new QLabel(QString::fromStdString(databasePath_), this);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(path);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

CBrowserRepairDlg::~CBrowserRepairDlg() {
    // A worker still running here (the dialog went away without Cancel) is stopped first.
    if (worker_) worker_->Cancel();
}

void CBrowserRepairDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (started_) return;
    started_ = true;
    // Both callbacks run on the worker: they only post to this window's thread (the dialog
    // outlives the worker: its destructor stops the worker first, and posts to a deleted dialog
    // are dropped). The rebuild writes a text per image; only the latest one waits to be shown,
    // so a large database cannot flood the window's queue.
    auto mailbox = progress_;
    worker_ = std::make_unique<RepairWorker>(
        databasePath_,
        [this, mailbox](const std::string& text) {
            {
                std::lock_guard<std::mutex> lock(mailbox->mu);
                mailbox->text = text;
                if (mailbox->pending) return;
                mailbox->pending = true;
            }
            QMetaObject::invokeMethod(this, [this, mailbox] {
                std::string latest;
                {
                    std::lock_guard<std::mutex> lock(mailbox->mu);
                    latest = mailbox->text;
                    mailbox->pending = false;
                }
                if (!cancelled_) status_->setText(QString::fromStdString(latest));
            }, Qt::QueuedConnection);
        },
        [this] { QMetaObject::invokeMethod(this, [this] { OnFinished(); }, Qt::QueuedConnection); });
    worker_->Start();
}

void CBrowserRepairDlg::OnFinished() {
    if (!worker_) return;
    worker_->Join();
    succeeded_ = worker_->Succeeded();
    whyNot_ = worker_->WhyNot();
    worker_.reset();
    accept();
}

void CBrowserRepairDlg::reject() {
    // The rebuild already ended: its result stands, whether or not its post has arrived.
    if (worker_ && !worker_->Running()) {
        OnFinished();
        return;
    }
    if (worker_) {
        if (vg::ShowMessageOver(this, kStrRepairAskCancel, vg::MessageButtons::YesNo) != vg::MessageAnswer::Yes) return;
    }
    if (worker_) {
        status_->setText(Res(kStrRepairCancelling));
        status_->repaint();
        cancelled_ = true;
        succeeded_ = false;
        // The rebuild looks at the stop event between records, so this wait is short.
        worker_->Cancel();
        worker_.reset();
    }
    QDialog::reject();
}
