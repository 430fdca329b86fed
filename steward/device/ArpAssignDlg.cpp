/*
 * Lays out the address and identifier fields with a note and OK/Cancel, then runs the assignment
 * in two worker steps through task_. accept checks the typed values and starts Probe. OnProbed,
 * back on the window thread, may ask about an address that answers, then starts Assign. OnAssigned
 * shows the error or ends the dialog. SetBusy(true) before each step and SetBusy(false) in its
 * continuation keep the controls locked and the wait cursor up only while work runs, and while the
 * task is busy OK, Cancel and closing do nothing.
 */
#include "steward/device/ArpAssignDlg.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/ui/MessageBoxes.h"
#include "steward/device/DeviceIdentifier.h"
#include "steward/device/DialogText.h"

namespace steward {

CArpAssignDlg::CArpAssignDlg(const std::string& address, const std::string& identifier, AddressAssigner assigner,
                             QWidget* parent)
    : HelpDialog(kTemplate, parent), assigner_(std::move(assigner)) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0));
    auto* grid = new QGridLayout;
    grid->addWidget(Static(this, kTemplate, 9001), 0, 0);
    address_edit_ = Edit(this, 1278);
    address_edit_->setText(QString::fromStdString(address));
    grid->addWidget(address_edit_, 0, 1);
    grid->addWidget(Static(this, kTemplate, 9002), 1, 0);
    identifier_edit_ = Edit(this, 1279);
    identifier_edit_->setText(QString::fromStdString(identifier));
    grid->addWidget(identifier_edit_, 1, 1);
    auto* note = Static(this, kTemplate, 9003);
    note->setWordWrap(true);
    ok_ = Button(this, kTemplate, 1);
    cancel_ = Button(this, kTemplate, 2);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &CArpAssignDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CArpAssignDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(note);
    top->addLayout(buttons);
}

// Destroyed while its work still runs (its owner goes away): the worker is waited for by the
// task, and the wait cursor must not outlive the dialog.
CArpAssignDlg::~CArpAssignDlg() {
    // Qt's override cursors stack, so the one SetBusy(true) pushed is popped here when no
    // continuation will pop it.
    if (task_.Busy()) QApplication::restoreOverrideCursor();
}

void CArpAssignDlg::SetBusy(bool busy) {
    ok_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    address_edit_->setEnabled(!busy);
    identifier_edit_->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CArpAssignDlg::accept() {
    if (task_.Busy()) return;
    // The identifier is read first, so text that is wrong in both fields shows 180, not 184.
    if (!ReadIdentifier(identifier_edit_->text().trimmed().toStdString(), &mac_)) {
        vg::ShowMessageId(180);
        return;
    }
    address_ = address_edit_->text().trimmed().toStdString();
    in_addr parsed{};
    // inet_pton with AF_INET takes four dotted decimal numbers only: "10.0.0" or a host name fails
    // and shows 184.
    if (inet_pton(AF_INET, address_.c_str(), &parsed) != 1) {
        vg::ShowMessageId(184);
        return;
    }
    SetBusy(true);
    // The worker gets its own copy of the address rather than reading the member.
    const std::string address = address_;
    task_.Start(this, [this, address]() -> BackgroundTask::Continuation {
        const PingResult result = assigner_.Probe(address);
        return [this, result] { OnProbed(result); };
    });
}

void CArpAssignDlg::OnProbed(PingResult result) {
    if (result == PingResult::Answered) {
        // The task already counts as idle here, so the question is shown without the wait cursor
        // and with the controls usable.
        SetBusy(false);
        // Yes means: cancel, nothing is changed.
        if (vg::ShowMessageId(181, vg::MessageButtons::YesNo, address_) == vg::MessageAnswer::Yes) {
            QDialog::reject();
            return;
        }
        SetBusy(true);
    }
    const std::string address = address_;
    const HardwareAddress mac = mac_;
    // Start on the same task is allowed here because the probe's thread was joined before this
    // continuation ran.
    task_.Start(this, [this, address, mac]() -> BackgroundTask::Continuation {
        const unsigned message = assigner_.Assign(address, mac);
        return [this, message] { OnAssigned(message); };
    });
}

void CArpAssignDlg::OnAssigned(unsigned message) {
    SetBusy(false);
    if (message != 0) {
        vg::ShowMessageId(message, vg::MessageButtons::Error);
        return;
    }
    // QDialog::accept skips this class's override, which would check the fields and start the work
    // again.
    QDialog::accept();
}

void CArpAssignDlg::reject() {
    if (task_.Busy()) return;
    QDialog::reject();
}

void CArpAssignDlg::closeEvent(QCloseEvent* e) {
    if (task_.Busy()) {
        e->ignore();
        return;
    }
    HelpDialog::closeEvent(e);
}

}  // namespace steward
