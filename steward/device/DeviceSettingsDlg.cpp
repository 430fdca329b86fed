/*
 * Edits one device record in place. The constructor builds the form and lists the loaded drivers'
 * models with their index as item data. It then copies the record's values into the widgets, the
 * port and PTZ values into ports_ and the password into heldPassword_. Nothing reaches the record
 * until OK: accept checks the fields on the window thread, CheckDevice runs on task_'s worker, and
 * only its success leads to Store. Identify and Change password also run on task_, while address
 * assignment opens a CArpAssignDlg.
 */
#include "steward/device/DeviceSettingsDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QVBoxLayout>
#include <set>

#include "common/config/DeviceDriver.h"
#include "common/config/DeviceRecord.h"
#include "common/ui/CharacterLimit.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/Utf8Text.h"
#include "steward/core/PasswordDlgs.h"
#include "steward/core/StewardDocument.h"
#include "steward/device/ArpAssignDlg.h"
#include "steward/device/DeviceCheck.h"
#include "steward/device/DeviceIdentifier.h"
#include "steward/device/DialogText.h"
#include "steward/device/IpAddressEdit.h"
#include "steward/wizard/PtzAssignDlg.h"

namespace steward {

namespace {
constexpr unsigned kCaption = 103;
constexpr unsigned kIdentifierInvalid = 113;
constexpr unsigned kCameraLabels = 124;
constexpr unsigned kAnotherIdentifier = 180;
constexpr unsigned kAddressIncomplete = 184;
constexpr unsigned kLabelUsed = 192;
constexpr unsigned kDevprobeFailed = 201;
constexpr unsigned kUnstorableText = 5001, kZeroByteText = 5007;

QString Q(const std::string& s) { return ToQ(s); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

CDeviceSettingsDlg::CDeviceSettingsDlg(vg::config::CDeviceRecord& record, const vg::config::CDeviceMap& devices,
                                       const vg::config::CDeviceDriverList& drivers, const std::string& programFolder,
                                       QWidget* parent)
    : HelpDialog(kTemplate, parent), record_(record), devices_(devices), drivers_(drivers),
      programFolder_(programFolder) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Text(kCaption));
    // The default asks with a CChangePasswordDlg and gives false on Cancel; as a public member it
    // can be replaced before the dialog runs.
    askNewPassword = [this](const std::string& current, std::string* wanted) {
        CChangePasswordDlg change(current, false, std::string(), this);
        if (vg::ui::RunModal(change) != QDialog::Accepted) return false;
        *wanted = change.Result();
        return true;
    };

    type_ = new QComboBox(this);
    type_->setObjectName("1012");
    identify_ = Button(this, kTemplate, 1013);
    label_ = Edit(this, 1014);
    vg::ui::LimitCharacters(label_, 255);  // what the settings readers give back whole
    ptz_ = Button(this, kTemplate, 1015);
    identifier_ = Edit(this, 1016);
    vg::ui::LimitCharacters(identifier_, 64);
    password_ = Edit(this, 1018);
    password_->setEchoMode(QLineEdit::Password);  // a device password is never shown in the clear
    vg::ui::LimitCharacters(password_, 255);
    assign_ = Button(this, kTemplate, 1019);
    httpPort_ = Edit(this, 1020);
    changePassword_ = Button(this, kTemplate, 1021);
    ftpPort_ = Edit(this, 1022);
    // The validators bound typed numbers to 0..65535, but an empty or half-typed field still reads
    // as 0 through toInt.
    for (QLineEdit* port : {httpPort_, ftpPort_}) port->setValidator(new QIntValidator(0, 65535, port));
    address_ = new CIpAddressEdit(1036, this);
    standardHttp_ = Check(this, kTemplate, 1095);
    standardFtp_ = Check(this, kTemplate, 1096);
    audio_ = Check(this, kTemplate, 1153);
    prebuffer_ = Edit(this, 1158);
    prebuffer_->setValidator(new QIntValidator(0, 3600, prebuffer_));
    ipix_ = Check(this, kTemplate, 1196);

    auto* grid = new QGridLayout;
    int row = 0;
    // Each line holds the template's static text in column 0, the field in column 1 and an
    // optional button in column 2; row counts up.
    auto line = [&](int staticId, QWidget* field, QWidget* extra) {
        grid->addWidget(Static(this, kTemplate, staticId), row, 0);
        grid->addWidget(field, row, 1);
        if (extra) grid->addWidget(extra, row, 2);
        ++row;
    };
    line(9001, type_, identify_);
    line(9002, label_, ptz_);
    line(9003, address_, assign_);
    line(9004, httpPort_, standardHttp_);
    line(9005, ftpPort_, standardFtp_);
    line(9006, identifier_, nullptr);
    line(9007, password_, changePassword_);
    auto* audioRow = new QHBoxLayout;
    audioRow->addWidget(audio_);
    audioRow->addWidget(Static(this, kTemplate, 1154));
    audioRow->addWidget(prebuffer_);
    audioRow->addWidget(Static(this, kTemplate, 1160));
    grid->addLayout(audioRow, row++, 0, 1, 3);
    grid->addWidget(ipix_, row++, 0, 1, 3);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(Caption(kTemplate, 1), QDialogButtonBox::AcceptRole);
    ok_->setObjectName("1");
    cancel_ = buttons->addButton(Caption(kTemplate, 2), QDialogButtonBox::RejectRole);
    cancel_->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CDeviceSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDeviceSettingsDlg::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(buttons);

    // Opening: the models of the loaded drivers, then the record's values.
    for (int i = 0; i < drivers_.GetSize(); ++i) {
        // The item data is the driver's index, which SelectedDriver reads. When no driver matches
        // the record's, the box stays on its first model.
        type_->addItem(Q(drivers_.GetAt(i)->TypeName()), i);
        if (drivers_.GetAt(i) == record_.driver) type_->setCurrentIndex(i);
    }
    label_->setText(Q(record_.Label));
    identifier_->setText(Q(record_.identifier));
    standardHttp_->setChecked(record_.DefaultHttpPort != 0);
    httpPort_->setText(QString::number(record_.GetHttpPort()));
    standardFtp_->setChecked(record_.DefaultFtpPort != 0);
    ftpPort_->setText(QString::number(record_.GetFtpPort()));
    address_->SetAddress(record_.IPAddress);
    ports_.Com1Driver = record_.Com1Driver;
    ports_.Com2Driver = record_.Com2Driver;
    for (size_t i = 0; i < vg::config::kMaxCameras; ++i) {
        ports_.labels[i] = record_.cameras[i].Label;
        ports_.PtzAddress[i] = record_.cameras[i].PtzAddress;
        ports_.PtzDriver[i] = record_.cameras[i].PtzDriver;
    }
    password_->setText(Q(record_.Password));
    // The password as stored, kept for PasswordText and replaced after a change in the device.
    heldPassword_ = record_.Password;
    ipix_->setChecked(record_.IPIXEnabled != 0);
    audio_->setChecked(record_.AudioSupport != 0);
    prebuffer_->setText(QString::number(record_.AudioPrebuffer));
    // Audio is offered only when the record's current driver is a CDeviceDriver with audio;
    // OnTypeChanged does not change this.
    const auto* bound = dynamic_cast<const vg::config::CDeviceDriver*>(record_.driver);
    const bool audio = bound && bound->hasAudio;
    // A static text not found under that object name is skipped.
    for (QWidget* w : std::initializer_list<QWidget*>{audio_, prebuffer_, findChild<QWidget*>("1154"),
                                                      findChild<QWidget*>("1160")})
        if (w) w->setEnabled(audio);

    // Connected after the values are filled in, so the setup above fires no handler; the two calls
    // below bring the controls in line once.
    connect(type_, &QComboBox::currentIndexChanged, this, &CDeviceSettingsDlg::OnTypeChanged);
    connect(identify_, &QPushButton::clicked, this, &CDeviceSettingsDlg::OnIdentify);
    connect(ptz_, &QPushButton::clicked, this, &CDeviceSettingsDlg::OnPtzPorts);
    connect(identifier_, &QLineEdit::textChanged, this, &CDeviceSettingsDlg::OnIdentifierChanged);
    connect(assign_, &QPushButton::clicked, this, &CDeviceSettingsDlg::OnAssignAddress);
    connect(changePassword_, &QPushButton::clicked, this, &CDeviceSettingsDlg::OnChangePassword);
    connect(standardHttp_, &QCheckBox::toggled, this, &CDeviceSettingsDlg::OnStandardPort);
    connect(standardFtp_, &QCheckBox::toggled, this, &CDeviceSettingsDlg::OnStandardPort);
    OnTypeChanged();
    OnIdentifierChanged();
}

const vg::config::CDeviceDriver* CDeviceSettingsDlg::SelectedDriver() const {
    // With no models listed, currentData is invalid and the selection is null.
    const int index = type_->currentData().isValid() ? type_->currentData().toInt() : -1;
    return index >= 0 && index < drivers_.GetSize() ? drivers_.GetAt(index) : nullptr;
}

std::string CDeviceSettingsDlg::AddressText() const {
    return address_->Dotted() + ":" + S(ftpPort_->text()) + ":" + S(httpPort_->text());
}

std::string CDeviceSettingsDlg::LabelText() const { return KeptText(record_.Label, label_->text()); }

// A password read as Windows-1252 is sent to the device and stored as it was read; one changed in
// the device is what was sent, also when it shows the same letters as the one read.
std::string CDeviceSettingsDlg::PasswordText() const { return KeptText(heldPassword_, password_->text()); }

CDeviceSetupInfo CDeviceSettingsDlg::SetupInfo() const {
    CDeviceSetupInfo info;
    info.IPAddress = address_->Dotted();
    info.ftpPort = ftpPort_->text().toInt();
    info.httpPort = httpPort_->text().toInt();
    info.Password = PasswordText();
    info.identifier = S(identifier_->text());
    return info;
}

// Destroyed while its work still runs (its owner goes away): the worker is waited for by the
// task, and the wait cursor must not outlive the dialog.
CDeviceSettingsDlg::~CDeviceSettingsDlg() {
    if (task_.Busy()) QApplication::restoreOverrideCursor();
}

void CDeviceSettingsDlg::SetBusy(bool busy) {
    // Disabling the dialog disables every child control, OK and Cancel with them; reject and
    // closeEvent still refuse while busy.
    setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CDeviceSettingsDlg::OnTypeChanged() {
    const vg::config::CDeviceDriver* driver = SelectedDriver();
    // The PTZ ports button is usable unless the selected model is itself a PTZ device.
    ptz_->setEnabled(!(driver && driver->IsPtzDevice()));
    // Without a QueryChangePorts export, or when it gives 0, both ports and their boxes are
    // locked.
    const bool changeable = driver && driver->fn.QueryChangePorts && driver->fn.QueryChangePorts() != 0;
    standardHttp_->setEnabled(changeable);
    standardFtp_->setEnabled(changeable);
    // A checked box always writes the standard port into its field, also when the ports are
    // locked; unchecking keeps the text.
    if (standardHttp_->isChecked()) httpPort_->setText("80");
    if (standardFtp_->isChecked()) ftpPort_->setText("21");
    httpPort_->setEnabled(changeable && !standardHttp_->isChecked());
    ftpPort_->setEnabled(changeable && !standardFtp_->isChecked());
}

void CDeviceSettingsDlg::OnStandardPort() { OnTypeChanged(); }

void CDeviceSettingsDlg::OnIdentifierChanged() {
    // identifierValid_ also decides accept, which refuses with 113 while it is false.
    identifierValid_ = IsIdentifierFree(S(identifier_->text()), devices_, &record_);
    assign_->setEnabled(identifierValid_);
}

void CDeviceSettingsDlg::OnIdentify() {
    if (task_.Busy()) return;
    // An incomplete address here shows 201, where the other actions show 184.
    if (!address_->HasFourNumbers()) {
        vg::ShowMessageId(kDevprobeFailed);  // the address is not complete yet
        return;
    }
    // The probe is told the ports only when they are not the standard ones (0: standard).
    CDeviceSetupInfo info = SetupInfo();
    if (standardFtp_->isChecked()) info.ftpPort = 0;
    if (standardHttp_->isChecked()) info.httpPort = 0;
    // Cleared so that only an identifier found by the probe is taken over.
    info.identifier.clear();
    SetBusy(true);
    // mutable lets IdentifyDevice change the worker's copy of info; the continuation captures that
    // copy after the call, so the identifier and type it holds then reach the window thread.
    task_.Start(this, [this, info]() mutable -> BackgroundTask::Continuation {
        const ProbeResult result = IdentifyDevice(info, true, drivers_, programFolder_);
        return [this, result, info] {
            SetBusy(false);
            // An identification without an identifier changes nothing and shows nothing.
            if (result.ok && !info.identifier.empty()) {
                identifier_->setText(Q(info.identifier));
                // The model whose type text is the reported one (a prefix could pick another).
                for (int i = 0; i < type_->count(); ++i)
                    if (type_->itemText(i).compare(Q(info.type), Qt::CaseInsensitive) == 0) {
                        type_->setCurrentIndex(i);
                        break;
                    }
            } else if (!result.ok && result.message != 0) {
                vg::ShowMessageId(kDevprobeFailed, vg::MessageButtons::Error);
            }
            OnTypeChanged();
            OnIdentifierChanged();
        };
    });
}

void CDeviceSettingsDlg::OnPtzPorts() {
    const vg::config::CDeviceDriver* driver = SelectedDriver();
    // No selected model gives no cameras; a model with more than kMaxCameras is cut to that many.
    const int cameras = driver ? std::min(driver->NumberOfCameras(), vg::config::kMaxCameras) : 0;
    CPtzAssignDlg dialog(S(label_->text()), driver, cameras, ports_, this);
    // The ports change only on OK, and they reach the record only through Store.
    if (vg::ui::RunModal(dialog) == QDialog::Accepted) ports_ = dialog.Values();
}

void CDeviceSettingsDlg::OnChangePassword() {
    if (task_.Busy()) return;
    if (!address_->HasFourNumbers()) {
        vg::ShowMessageId(kAddressIncomplete);
        return;
    }
    // The password as it would be stored, sent as the old one.
    const std::string current = PasswordText();
    std::string wanted;
    // No asker, or Cancel in it, ends here without touching the device.
    if (!askNewPassword || !askNewPassword(current, &wanted)) return;
    const vg::config::CDeviceDriver* driver = SelectedDriver();
    if (!driver) return;
    // The address goes with its ports: a device on another HTTP port than 80 must be reached
    // there, not on port 80.
    const std::string address = AddressText();
    SetBusy(true);
    task_.Start(this, [this, driver, address, current, wanted]() -> BackgroundTask::Continuation {
        const bool changed = ChangeDevicePassword(driver->fn, address, current, wanted);
        return [this, changed, wanted] {
            SetBusy(false);
            // A refused change is silent, and the field keeps the old password.
            if (!changed) return;
            // Held as sent, so the record stores exactly the bytes the device took.
            heldPassword_ = wanted;
            password_->setText(Q(wanted));
        };
    });
}

void CDeviceSettingsDlg::OnAssignAddress() {
    if (task_.Busy()) return;
    if (!address_->HasFourNumbers()) {
        vg::ShowMessageId(kAddressIncomplete);
        return;
    }
    // neighbour (filled by RunDeviceSettingsDialog) and ping go to the assigner; the identifier
    // goes as typed, and the address dialog checks it itself.
    CArpAssignDlg dialog(address_->Dotted(), S(identifier_->text()), AddressAssigner(neighbour, ping), this);
    // Cancel or failure puts the record's stored address back; after a success the typed address
    // stays for OK to store.
    if (vg::ui::RunModal(dialog) != QDialog::Accepted) address_->SetAddress(record_.IPAddress);
}

// Checks run in this order, each stopping at its message: address, storable text, a label no other
// device uses, camera labels, identifier, model. Then the device check runs on the worker.
void CDeviceSettingsDlg::accept() {
    if (task_.Busy()) return;
    if (!address_->HasFourNumbers()) {
        vg::ShowMessageId(kAddressIncomplete);
        return;
    }
    const std::string label = LabelText();
    // Both texts go to CheckTypedText with the two message ids; a refusal leaves the dialog open.
    if (!vg::CheckTypedText(label, kUnstorableText, kZeroByteText) || !vg::CheckTypedText(PasswordText(), kUnstorableText, kZeroByteText))
        return;
    // Every other device's label is compared; the record itself is skipped, so keeping its own
    // label passes.
    for (const vg::config::CDeviceRecord* other : devices_.Records())
        if (other != &record_ && EqualNoCase(other->Label, label)) {
            vg::ShowMessageId(kLabelUsed);
            return;
        }
    const vg::config::CDeviceDriver* driver = SelectedDriver();
    const int cameras = driver ? std::min(driver->NumberOfCameras(), vg::config::kMaxCameras) : 0;
    std::set<std::string> labels;
    // Only the model's cameras need labels. Each must be non-empty and must differ from the others
    // once passed through SettingsTextToUtf8, so two cameras labelled "Door" show 124.
    for (int i = 0; i < cameras; ++i) {
        const std::string& camera = ports_.labels[static_cast<size_t>(i)];
        if (camera.empty() || !labels.insert(vg::SettingsTextToUtf8(camera)).second) {
            vg::ShowMessageId(kCameraLabels);
            return;
        }
    }
    if (!identifierValid_) {
        vg::ShowMessageId(kIdentifierInvalid);
        return;
    }
    // No selected model ends with 232, the message CheckDevice gives when the driver does not
    // identify the device.
    if (!driver) {
        vg::ShowMessageId(232, vg::MessageButtons::Error);
        return;
    }
    // Read on the window thread, so the worker never touches a widget.
    const CDeviceSetupInfo info = SetupInfo();
    SetBusy(true);
    task_.Start(this, [this, driver, info]() -> BackgroundTask::Continuation {
        const unsigned message = CheckDevice(*driver, info, drivers_, programFolder_);
        return [this, message] {
            SetBusy(false);
            if (message != 0) {
                vg::ShowMessageId(message, vg::MessageButtons::Error);
                return;
            }
            // Store runs only after a passed check; on failure the dialog stays open and the
            // record is untouched.
            Store();
            // HelpDialog::accept, not this override, which would run the checks again.
            HelpDialog::accept();
        };
    });
}

void CDeviceSettingsDlg::Store() {
    vg::config::CDeviceRecord& r = record_;
    r.AudioSupport = audio_->isChecked() ? 1 : 0;
    r.AudioPrebuffer = prebuffer_->text().toInt();
    r.identifier = S(identifier_->text());
    r.IPAddress = address_->Dotted();
    r.Label = LabelText();
    r.IPIXEnabled = ipix_->isChecked() ? 1 : 0;
    r.Username = "root";
    r.Password = PasswordText();
    r.DefaultHttpPort = standardHttp_->isChecked() ? 1 : 0;
    r.HttpPort = httpPort_->text().toInt();
    r.DefaultFtpPort = standardFtp_->isChecked() ? 1 : 0;
    r.FtpPort = ftpPort_->text().toInt();
    r.Com1Driver = ports_.Com1Driver;
    r.Com2Driver = ports_.Com2Driver;
    // All kMaxCameras slots are copied, also those beyond the model's cameras.
    for (size_t i = 0; i < vg::config::kMaxCameras; ++i) {
        r.cameras[i].Label = ports_.labels[i];
        r.cameras[i].PtzDriver = ports_.PtzDriver[i];
        r.cameras[i].PtzAddress = ports_.PtzAddress[i];
    }
    // SetBuiltInHead runs only when the model changes to a PTZ device, not on each save with the
    // same model.
    const vg::config::DriverFacts* before = r.driver;
    r.driver = SelectedDriver();
    if (r.driver && r.driver != before && r.driver->IsPtzDevice()) r.SetBuiltInHead();
}

void CDeviceSettingsDlg::reject() {
    if (task_.Busy()) return;
    HelpDialog::reject();
}

void CDeviceSettingsDlg::closeEvent(QCloseEvent* e) {
    if (task_.Busy()) {
        e->ignore();
        return;
    }
    HelpDialog::closeEvent(e);
}

bool RunDeviceSettingsDialog(vg::config::CDeviceRecord& record, CStewardDocument& document, QWidget* parent) {
    // The record is edited in place; the result is true only on OK, after Store has written it.
    CDeviceSettingsDlg dialog(record, document.devices, document.drivers, document.ProgramFolder(), parent);
    // The neighbour settings come from the document's profile before the dialog runs, for any
    // address assignment.
    dialog.neighbour = ReadNeighbourSettings(document.Profile());
    return vg::ui::RunModal(dialog) == QDialog::Accepted;
}

}  // namespace steward
