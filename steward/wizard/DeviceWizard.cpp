/*
 * Builds the three-page device setup wizard and enters its result into the document. All pages
 * share one CDeviceSetupInfo owned by RunDeviceWizard. The address page writes the address and
 * effective ports. The identification page identifies the device and fetches snapshots on a worker
 * thread, then writes the password, type and identifier. The labels page writes the device label
 * and keeps the PTZ assignment. After Finish, RunDeviceWizard builds a fresh record from that
 * info, keeps the schedules of any record it replaces, and stores it. The ports dialog is opened
 * from the address page and hands back its choice through public fields.
 */
#include "steward/wizard/DeviceWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <thread>

#include "common/ui/CharacterLimit.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/StewardDocument.h"
#include "steward/core/StewardStrings.h"
#include "steward/wizard/PtzAssignDlg.h"

namespace steward {

using vg::config::CDeviceRecord;

// ---- Ports dialog (175) -------------------------------------------------------------------------

CNumberOptionDlg::CNumberOptionDlg(bool standardPorts, int http, int ftp, QWidget* parent)
    : QDialog(parent), standard(standardPorts), httpPort(http), ftpPort(ftp) {
    setObjectName("175");
    setWindowTitle(Caption(175, 0, "Ports"));
    auto* layout = new QVBoxLayout(this);
    standard_ = MakeControl<QRadioButton>(this, 1110, Caption(175, 1110, "Standard ports"));
    own_ = MakeControl<QRadioButton>(this, 1117, Caption(175, 1117, "Own ports"));
    http_ = MakeControl<QLineEdit>(this, 1115, QString::number(httpPort));
    ftp_ = MakeControl<QLineEdit>(this, 1116, QString::number(ftpPort));
    // The validators bound typing to 1..65535, but an empty or partial field can still reach
    // accept, which checks the range again.
    for (QLineEdit* e : {http_, ftp_}) e->setValidator(new QIntValidator(1, 65535, e));
    layout->addWidget(standard_);
    layout->addWidget(own_);
    auto* form = new QFormLayout;
    form->addRow(Caption(175, 1115, "HTTP port:"), http_);
    form->addRow(Caption(175, 1116, "FTP port:"), ftp_);
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(this);
    box->addButton(Caption(175, 1, "OK"), QDialogButtonBox::AcceptRole)->setObjectName("1");
    box->addButton(Caption(175, 2, "Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    (standard ? standard_ : own_)->setChecked(true);
    auto sync = [this] {
        http_->setEnabled(own_->isChecked());
        ftp_->setEnabled(own_->isChecked());
    };
    connect(own_, &QRadioButton::toggled, this, sync);
    sync();
}

void CNumberOptionDlg::accept() {
    bool okHttp = false, okFtp = false;
    const int h = http_->text().toInt(&okHttp), f = ftp_->text().toInt(&okFtp);
    // Each port must lie in 1 to 65535; the dialog stays open otherwise.
    if (!okHttp || h < 1 || h > 65535) return http_->setFocus();
    if (!okFtp || f < 1 || f > 65535) return ftp_->setFocus();
    httpPort = h;
    ftpPort = f;
    // Both numbers are copied even when standard ports are chosen, so the page keeps the last own
    // ports for a later switch back.
    standard = standard_->isChecked();
    QDialog::accept();
}

// ---- Page 1: address (179) ----------------------------------------------------------------------

CAddP1::CAddP1(CDeviceSetupInfo& info, const CStewardDocument& doc) : info_(info), doc_(doc) {
    setObjectName("179");
    setTitle(Caption(179, 0, "Device address"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    address_ = MakeControl<QLineEdit>(this, 1036);
    address_->setPlaceholderText("0.0.0.0");
    // 15 characters fit the longest dotted address, 255.255.255.255.
    vg::ui::LimitCharacters(address_, 15);
    form->addRow(Caption(179, 1036, "IP address:"), address_);
    layout->addLayout(form);
    local_ = MakeControl<QCheckBox>(this, 1220, Caption(179, 1220, "The device is this computer"));
    layout->addWidget(local_);
    ports_ = MakeControl<QPushButton>(this, 1114, Caption(179, 1114, "Ports..."));
    layout->addWidget(ports_, 0, Qt::AlignLeft);
    warning_ = MakeControl<QLabel>(this, 1118, Caption(179, 1118, "A device with this address and port is already configured."));
    warning_->setWordWrap(true);
    warning_->setStyleSheet("color: #b00000");
    warning_->hide();
    layout->addWidget(warning_);
    layout->addStretch(1);
    // Every edit runs the duplicate check and the completeness test again.
    connect(address_, &QLineEdit::textChanged, this, [this] { Validate(); });
    connect(local_, &QCheckBox::toggled, this, [this](bool on) {
        address_->setEnabled(!on);
        ports_->setEnabled(!on);
        address_->setText(on ? "127.0.0.1" : "");
        Validate();
    });
    connect(ports_, &QPushButton::clicked, this, &CAddP1::OnPorts);
}

void CAddP1::initializePage() { Validate(); }

std::string CAddP1::AddressText() const {
    static const QRegularExpression dotted(R"(^\s*(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})\s*$)");
    const auto m = dotted.match(address_->text());
    if (!m.hasMatch()) return {};
    std::string text;
    for (int i = 1; i <= 4; ++i) {
        const int v = m.captured(i).toInt();
        if (v > 255) return {};
        text += (i > 1 ? "." : "") + std::to_string(v);
    }
    return text;
}

void CAddP1::OnPorts() {
    // For this computer the ports dialog is not offered. Validate does not run, since nothing
    // changed.
    if (local_->isChecked()) {
        vg::ShowMessageId(str::kThisComputerStandardPorts);
        return;
    }
    // The dialog starts from the page's own choice and numbers. Cancel keeps them as they were.
    CNumberOptionDlg dlg(standard_, http_, ftp_, this);
    if (vg::ui::RunModal(dlg) == QDialog::Accepted) {
        standard_ = dlg.standard;
        http_ = dlg.httpPort;
        ftp_ = dlg.ftpPort;
    }
    Validate();
}

void CAddP1::Validate() {
    warning_->hide();
    duplicate_ = false;
    const std::string address = AddressText();
    // A configured device clashes when its address matches (ignoring case) and either its FTP or
    // its HTTP port equals this page's effective one. The same address with FTP 21 on both but
    // different HTTP ports still clashes.
    for (CDeviceRecord* r : doc_.devices.Records()) {
        if (EqualNoCase(r->IPAddress, address) &&
            (r->GetFtpPort() == EffectiveFtp() || r->GetHttpPort() == EffectiveHttp())) {
            duplicate_ = true;
            warning_->show();
            break;
        }
    }
    // A duplicate offers no button at all, not even Back.
    if (wizard()) {
        if (QAbstractButton* back = wizard()->button(QWizard::BackButton)) back->setEnabled(!duplicate_);
    }
    // Makes the wizard ask isComplete again, which enables or disables Next.
    emit completeChanged();
}

bool CAddP1::isComplete() const { return !duplicate_ && !AddressText().empty(); }

bool CAddP1::validatePage() {
    if (!isComplete()) return false;
    // The normalized dotted text is stored, not the text as typed.
    info_.IPAddress = AddressText();
    info_.httpPort = EffectiveHttp();
    info_.ftpPort = EffectiveFtp();
    return true;
}

// ---- Page 2: identification (176) ---------------------------------------------------------------

CAddP2::CAddP2(CDeviceSetupInfo& info, CStewardDocument& doc) : info_(info), doc_(doc) {
    setObjectName("176");
    setTitle(Caption(176, 0, "Identification"));
    auto* form = new QFormLayout(this);
    type_ = MakeControl<QComboBox>(this, 1112);
    password_ = MakeControl<QLineEdit>(this, 1018);
    password_->setEchoMode(QLineEdit::Password);
    vg::ui::LimitCharacters(password_, 255);
    form->addRow(Caption(176, 1112, "Device type:"), type_);
    form->addRow(Caption(176, 1018, "Password:"), password_);
}

void CAddP2::initializePage() {
    type_->clear();
    type_->addItem(Text(str::kAutomaticType, "Automatic"));
    for (int i = 0; i < doc_.drivers.GetSize(); ++i) type_->addItem(ToQ(doc_.drivers.GetAt(i)->TypeName()));
    type_->setCurrentIndex(0);
}

bool CAddP2::validatePage() {
    // Pressing Next again while a worker step runs is refused, since the nested event loop still
    // delivers events to the page.
    if (busy_) return false;
    const std::string password = password_->text().toStdString();
    // The password is stored between double quotes in the main settings file.
    if (!vg::CheckTypedText(password, str::kUnstorableText, str::kZeroByteText)) return false;
    info_.Password = password;
    info_.type = type_->currentText().toStdString();
    // Index 0 is the Automatic entry. Any other entry is a driver's type text, which
    // IdentifyDevice looks up again.
    const bool automatic = type_->currentIndex() == 0;
    const auto& drivers = doc_.drivers;
    const std::string folder = doc_.ProgramFolder();

    // The drivers are captured by reference and the folder by value. The step works on
    // RunOnWorker's copy of the info, so a failed identification leaves the identifier in info_ as
    // it was.
    ProbeResult result = RunOnWorker([automatic, &drivers, folder](CDeviceSetupInfo& info) {
        return IdentifyDevice(info, automatic, drivers, folder);
    });
    // Asked before the snapshots are fetched: they would replace the configured device's own.
    if (result.ok && !ConfirmReplacement()) return false;
    // The snapshots use the identifier and type that the first step copied back into info_.
    if (result.ok)
        result = RunOnWorker([&drivers, folder](CDeviceSetupInfo& info) { return FetchSnapshots(info, drivers, folder); });
    if (!result.ok) {
        // A step that fails with message 0 shows nothing. In every failure the page stays open.
        if (result.message) vg::ShowMessageId(result.message, vg::MessageButtons::Error);
        return false;
    }
    return true;
}

bool CAddP2::ConfirmReplacement() const {
    std::string name;
    // Searches the configured devices first, then the kept entries, by identifier. The name in the
    // question is the label, address and identifier, or the label and identifier for a kept entry.
    // No match means there is nothing to replace.
    if (const auto* record = doc_.devices.Lookup(info_.identifier))
        name = "\"" + ToStd(ToQ(record->Label)) + "\" (" + record->IPAddress + ", " + record->identifier + ")";
    else if (const auto* kept = doc_.devices.FindKept(info_.identifier))
        name = "\"" + ToStd(ToQ(kept->label)) + "\" (" + kept->identifier + ")";
    else
        return true;
    return vg::ShowMessageId(str::kDuplicateIdentifier, vg::MessageButtons::YesNo, name) == vg::MessageAnswer::Yes;
}

ProbeResult CAddP2::RunOnWorker(std::function<ProbeResult(CDeviceSetupInfo&)> step) {
    // The device is asked on a worker thread; the window thread keeps serving events meanwhile.
    struct Outcome {
        ProbeResult result;
        CDeviceSetupInfo info;
    };
    // Shared ownership keeps the worker's result and info alive however the two threads finish.
    // The step sees a copy of info_, never the page's own.
    auto outcome = std::make_shared<Outcome>();
    outcome->info = info_;
    QEventLoop loop;
    // The queued quit checks this pointer, so it does nothing if the loop no longer exists when it
    // runs.
    QPointer<QEventLoop> guard(&loop);
    // busy_ is set and the page and wizard are disabled while the loop runs, so clicks cannot
    // start another step or change the pages.
    busy_ = true;
    setEnabled(false);
    if (wizard()) wizard()->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard keeps the drivers loaded while the worker is inside one, even when the main
    // window closes meanwhile (SIGTERM closes every window).
    auto work = std::make_shared<CStewardDocument::WorkGuard>(doc_);
    // The worker holds its own copies of the step, the loop guard and the work guard. Its last act
    // queues the quit onto the application's thread, which the loop below is serving.
    std::thread worker([outcome, step = std::move(step), guard, work] {
        outcome->result = step(outcome->info);
        QMetaObject::invokeMethod(qApp, [guard] {
            if (guard) guard->quit();
        }, Qt::QueuedConnection);
    });
    // Returns once the queued quit arrives. A quit posted before exec starts still waits in the
    // event queue, so this loop receives it.
    loop.exec();
    // The worker has already finished its step here, so join only waits for the thread to end.
    worker.join();
    QApplication::restoreOverrideCursor();
    if (wizard()) wizard()->setEnabled(true);
    setEnabled(true);
    busy_ = false;
    // Only a successful step's info is copied back.
    if (outcome->result.ok) info_ = outcome->info;
    return outcome->result;
}

// ---- Page 3: labels (178) -----------------------------------------------------------------------

CAddP4::CAddP4(CDeviceSetupInfo& info, const CStewardDocument& doc) : info_(info), doc_(doc) {
    setObjectName("178");
    setTitle(Caption(178, 0, "Names"));
    // Default camera labels come from the numbered camera-label string, one per slot, counting
    // from 1.
    for (int i = 0; i < vg::config::kMaxCameras; ++i)
        ptz_.labels[static_cast<size_t>(i)] = Format(str::kCameraLabel, QString::number(i + 1), "Camera %d").toStdString();
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    label_ = MakeControl<QLineEdit>(this, 1111);
    vg::ui::LimitCharacters(label_, 255);
    form->addRow(Caption(178, 1111, "Device name:"), label_);
    layout->addLayout(form);
    ptzButton_ = MakeControl<QPushButton>(this, 1120, Caption(178, 1120, "Pan/tilt/zoom ports..."));
    layout->addWidget(ptzButton_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // info_.Label follows the field only while the label is usable. validatePage stores the final
    // value.
    connect(label_, &QLineEdit::textChanged, this, [this] {
        if (isComplete()) info_.Label = label_->text().toStdString();
        emit completeChanged();
    });
    connect(ptzButton_, &QPushButton::clicked, this, &CAddP4::OnPtzPorts);
    // The labels page is the last one, so Finish is offered there.
    setFinalPage(true);
}

void CAddP4::initializePage() {
    const auto* driver = doc_.drivers.FindByTypeName(info_.type);
    // The driver is found by the type text that the identification step set.
    if (driver && driver->IsPtzDevice()) {
        // A camera with its own head: port 1, address 1 for every camera, nothing to assign.
        ptzButton_->setEnabled(false);
        ptz_.PtzDriver.fill(1);
        ptz_.PtzAddress.fill(1);
    } else {
        ptzButton_->setEnabled(true);
    }
    emit completeChanged();
}

bool CAddP4::isComplete() const {
    const std::string label = label_->text().toStdString();
    // A device this one replaces (same identifier, the administrator agreed) gives up its label.
    return !label.empty() && !doc_.FindDeviceByLabel(label, doc_.devices.Lookup(info_.identifier));
}

bool CAddP4::validatePage() {
    if (!isComplete()) return false;
    // This check runs only on Finish, because it shows a message.
    if (!vg::CheckTypedText(label_->text().toStdString(), str::kUnstorableText, str::kZeroByteText)) return false;
    info_.Label = label_->text().toStdString();
    return true;
}

void CAddP4::OnPtzPorts() {
    const auto* driver = doc_.drivers.FindByTypeName(info_.type);
    // The dialog edits a copy of ptz_, which replaces ptz_ only on OK. Without a driver, the
    // dialog gets 0 cameras.
    CPtzAssignDlg dlg(label_->text().toStdString(), driver, driver ? driver->NumberOfCameras() : 0, ptz_, this);
    if (vg::ui::RunModal(dlg) == QDialog::Accepted) ptz_ = dlg.Values();
}

// ---- The wizard ---------------------------------------------------------------------------------

CAddWiz::CAddWiz(CDeviceSetupInfo& info, CStewardDocument& doc, QWidget* parent) : QWizard(parent) {
    setObjectName("AddWiz");
    setWindowTitle("Device Setup Wizard");
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setOption(QWizard::HaveHelpButton, false);
    // Pages are shown in the order they are added, and all of them share info and doc.
    addPage(new CAddP1(info, doc));
    addPage(new CAddP2(info, doc));
    p4_ = new CAddP4(info, doc);
    addPage(p4_);
    button(QWizard::NextButton)->setObjectName("next");
    button(QWizard::BackButton)->setObjectName("back");
    button(QWizard::FinishButton)->setObjectName("finish");
    button(QWizard::CancelButton)->setObjectName("2");
}

bool RunDeviceWizard(CStewardDocument& doc, QWidget* parent) {
    CDeviceSetupInfo info;
    CAddWiz wizard(info, doc, parent);
    // Cancelling or closing the wizard adds nothing.
    if (vg::ui::RunModal(wizard) != QDialog::Accepted) return false;
    const auto* driver = doc.drivers.FindByTypeName(info.type);
    // The type and identifier are checked again before the record is built.
    if (!driver || !vg::config::IsDeviceIdentifier(info.identifier)) return false;
    // A device it replaces (the administrator agreed) may have had more cameras.
    auto fresh = NewDeviceRecord(info, wizard.LabelsPage()->Assignment(), driver, doc.ProgramFolder());
    // Runs before SetAt, while any record that the fresh one replaces is still in doc.devices.
    vg::config::KeepSchedulesOf(doc.devices, fresh);
    const auto* record = doc.devices.SetAt(std::move(fresh));
    // Works on the stored record that SetAt returns, because fresh was moved.
    doc.ClearMonitorCells(*record, false);
    return true;
}

}  // namespace steward
