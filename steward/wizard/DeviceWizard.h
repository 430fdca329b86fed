#pragma once
// The device setup wizard (button 1003 of the main window): the address page (template 179)
// with its ports dialog (175), the identification page (176), which identifies the device and
// fetches a snapshot per camera on a worker thread, and the labels page (178) with the
// pan/tilt/zoom port assignment. On Finish the new device joins the document.
#include <functional>

#include <QDialog>
#include <QWizard>
#include <QWizardPage>

#include "steward/wizard/DeviceProbe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace steward {

class CStewardDocument;

// Runs the wizard over `parent` (the main window); on Finish the new device is entered into the
// document's device map. True when a device was added.
bool RunDeviceWizard(CStewardDocument& doc, QWidget* parent);

class CNumberOptionDlg : public QDialog {
    Q_OBJECT
public:
    CNumberOptionDlg(bool standard, int httpPort, int ftpPort, QWidget* parent = nullptr);
    bool standard = true;
    int httpPort = 80, ftpPort = 21;

protected:
    void accept() override;

private:
    QRadioButton* standard_;
    QRadioButton* own_;
    QLineEdit* http_;
    QLineEdit* ftp_;
};

class CAddP1 : public QWizardPage {
    Q_OBJECT
public:
    CAddP1(CDeviceSetupInfo& info, const CStewardDocument& doc);
    bool isComplete() const override;
    bool validatePage() override;
    void initializePage() override;
    void OnPorts();
    int EffectiveHttp() const { return standard_ ? 80 : http_; }
    int EffectiveFtp() const { return standard_ ? 21 : ftp_; }
    // The dotted address when all four fields are filled, else empty.
    std::string AddressText() const;

private:
    void Validate();
    CDeviceSetupInfo& info_;
    const CStewardDocument& doc_;
    QLineEdit* address_;
    QCheckBox* local_;
    QPushButton* ports_;
    QLabel* warning_;
    bool standard_ = true;
    int http_ = 80, ftp_ = 21;
    bool duplicate_ = false;
};

class CAddP2 : public QWizardPage {
    Q_OBJECT
public:
    CAddP2(CDeviceSetupInfo& info, CStewardDocument& doc);
    void initializePage() override;
    bool validatePage() override;

private:
    // Runs step on a worker thread with a copy of the result while this page's window thread
    // keeps serving events; the copy comes back into the result when the step succeeds.
    ProbeResult RunOnWorker(std::function<ProbeResult(CDeviceSetupInfo&)> step);
    // The device identified as one already configured: the administrator says whether it is
    // replaced (true) or the page stays.
    bool ConfirmReplacement() const;

    CDeviceSetupInfo& info_;
    CStewardDocument& doc_;
    QComboBox* type_;
    QLineEdit* password_;
    bool busy_ = false;
};

class CAddP4 : public QWizardPage {
    Q_OBJECT
public:
    CAddP4(CDeviceSetupInfo& info, const CStewardDocument& doc);
    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;
    const PtzAssignment& Assignment() const { return ptz_; }
    void OnPtzPorts();

private:
    CDeviceSetupInfo& info_;
    const CStewardDocument& doc_;
    QLineEdit* label_;
    QPushButton* ptzButton_;
    PtzAssignment ptz_;
};

class CAddWiz : public QWizard {
    Q_OBJECT
public:
    CAddWiz(CDeviceSetupInfo& info, CStewardDocument& doc, QWidget* parent = nullptr);
    CAddP4* LabelsPage() const { return p4_; }

private:
    CAddP4* p4_;
};

}  // namespace steward
