#pragma once
// The camera properties dialog (template 137): recording and motion settings of one camera,
// the doors to the motion grid, motion sensitivity and pan/tilt/zoom dialogs and the device's
// own camera configuration, and what happens to the database files when the path changes
// (move, to the trash, delete, or leave them).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <string>

#include "common/ui/HelpDialog.h"
#include "steward/camera/DatabaseMove.h"

namespace vg::config {
class CDeviceRecord;
class CDeviceMap;
}  // namespace vg::config

namespace steward {

// What to do with the files at the old path (template 502): 0 move, 1 to the trash, 2 delete,
// 3 leave them; -1 until chosen.
class CMoveDatabaseDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 502;
    explicit CMoveDatabaseDlg(QWidget* parent = nullptr);
    int choice = -1;
    void accept() override;

private:
    QRadioButton* radios_[4] = {};
};

// The region colour: one of three icons (template 160), index 0..2.
class CIconChoiceDlg : public QDialog {
public:
    static constexpr int kTemplate = 160;
    explicit CIconChoiceDlg(int index, QWidget* parent = nullptr);
    int index = -1;
    void accept() override;

private:
    QRadioButton* radios_[3] = {};
};

class CCameraPropsDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 137;
    CCameraPropsDlg(vg::config::CDeviceRecord& record, vg::config::CDeviceMap& devices, int camera,
                    std::string programFolder, QWidget* parent = nullptr);

    void accept() override;
    // The interval text for the frame-rate fields as they stand.
    QString IntervalText() const;
    // The database root as the recorder opens it (CameraFolders): with its closing "/", otherwise
    // as given (its case, its "..", relative or not); empty stays empty.
    static std::string RootOpened(const std::string& root);
    // The root made absolute against Steward's working folder and nothing else (its "..", links
    // and doubled "/" kept), "/"-ended.
    static std::string AbsoluteRoot(const std::string& root);
    // Where Steward finds the root's files: absolute against its working folder, links resolved
    // as the kernel resolves them, "/"-ended.
    static std::string FolderOnDisk(const std::string& root);
    // The file steps of a database move (tests make one fail or stop); not owned.
    void SetDatabaseFileMover(const DatabaseFileMover* mover) { mover_ = mover; }
    // Writes the main settings file now (Steward's own writer): a moved database is switched to
    // its new folder on disk before its old files go. Without one the old files stay until the
    // next start finds which folder the settings name.
    void SetSettingsWriter(std::function<bool(std::string* error)> writer) { settingsWriter_ = std::move(writer); }

private:
    void UpdateInterval();
    void ConfigureDevice();
    void ChooseRegionColour();
    void ChooseMotionColour();
    void DeleteDatabase();
    void ConfigureImmersive();
    void Browse();
    // Moves the database of key to path; false (the camera keeps its old path) when it did not.
    bool MoveDatabaseTo(const std::string& path, const std::string& key);

    vg::config::CDeviceRecord& record_;
    vg::config::CDeviceMap& devices_;
    int camera_;
    std::string programFolder_;
    std::string readPath_;      // the root as the settings hold it, written back when not changed
    std::string previousPath_;  // the folder the recorder opens for it (RootOpened)
    QLineEdit *path_ = nullptr, *limit_ = nullptr, *pre_ = nullptr, *fps_ = nullptr, *audioAge_ = nullptr;
    QComboBox *limitKind_ = nullptr, *saveMode_ = nullptr, *unit_ = nullptr, *audioUnit_ = nullptr;
    QRadioButton *noLimit_ = nullptr, *withLimit_ = nullptr, *repair_[3] = {};
    QCheckBox *showMotion_ = nullptr, *motionUpdate_ = nullptr, *showRegions_ = nullptr, *immersive_ = nullptr;
    QLabel* interval_ = nullptr;
    const DatabaseFileMover* mover_ = nullptr;
    std::function<bool(std::string*)> settingsWriter_;
};

}  // namespace steward
