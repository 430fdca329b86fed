#pragma once
// Steward's main window (template 102): the device tree, one button per kind of setting, the
// device wizard and delete, label editing, the administrator password check and the dpi check.
// It owns the document for the whole run and writes every file when it closes.
#include <QTreeWidget>
#include <memory>
#include <string>

#include "common/ui/HelpDialog.h"
#include "steward/core/StewardDocument.h"

class QPushButton;

namespace vg {
class CLogFile;
}

namespace steward {

inline constexpr int kMainTemplate = 102;
inline constexpr int kTreeId = 1019;
namespace btn {
inline constexpr int kLayout = 1000, kSchedules = 1001, kOptions = 1002, kWizard = 1003, kCameraProperties = 1004,
                     kDeviceSettings = 1006, kDelete = 1008, kEvents = 1020, kOutputMap = 1021, kArchive = 1076,
                     kRefresh = 1150, kAbout = 16, kClose = 2;
}

class CMainDlg : public HelpDialog {
    Q_OBJECT
public:
    // log may be null (tests); startupWindow is closed and deleted when the window has loaded.
    CMainDlg(std::string programFolder, vg::UserProfile* profile, vg::CLogFile* log, QWidget* startupWindow = nullptr);
    ~CMainDlg() override;

    // The start: outside servers told to shut down, drivers and files loaded, tree filled, log
    // entry, password check, dpi check. False when the window already closed during it (wrong
    // password, wrong dpi); the files were then written as on a normal close.
    bool OnInitDialog();
    // Runs the window modally (after OnInitDialog) through the modal seam.
    int DoModal();

    CStewardDocument& Document() { return doc_; }
    QTreeWidget* Tree() const { return tree_; }
    // The device of the selected item (device or camera item), null when nothing is selected.
    vg::config::CDeviceRecord* SelectedDevice() const;
    // The camera index of a selected camera item, -1 otherwise.
    int SelectedCamera() const;
    QString SelectedCameraText() const;
    bool Closed() const { return closed_; }

    void FillDeviceTree();
    void UpdateButtons();
    // Writes "Vigilor2.ini" now (archive settings); a failure is shown. True when written.
    bool SaveMainSettingsNow();

    // Handlers (public so tests drive them as the buttons do).
    void OnDeviceWizard();
    void OnDeleteDevice();
    void OnRefresh() { FillDeviceTree(); }
    void OnAbout();
    // Label editing: the text the edit box starts with, and the end of an edit.
    QString BeginLabelEditText(QTreeWidgetItem* item) const;
    void OnEndLabelEdit(QTreeWidgetItem* item, const QString& text);
    // Closing: writes every file (a failure is shown), releases the devices and drivers, writes
    // the end entry and starts the outside servers that ran at start. Runs once.
    void OnCancel();

    // The tree texts.
    static QString DeviceItemText(const vg::config::CDeviceRecord& record);

protected:
    void reject() override;  // Escape and the close box
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QPushButton* AddButton(int id, const char* fallback);
    void RunHook(int id);
    bool CheckAdminPassword();
    // Tells the administrator about settings files that did not load and devices kept unedited
    // for want of their driver.
    void ReportLoadProblems();
    int MeasuredDpi() const;

    CStewardDocument doc_;
    vg::CLogFile* log_;
    QWidget* startupWindow_;
    QTreeWidget* tree_ = nullptr;
    bool feedServerRunning_ = false;
    bool httpServerRunning_ = false;
    bool initialised_ = false;
    bool closed_ = false;
};

}  // namespace steward
