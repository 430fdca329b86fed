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
    // "/"-ended absolute form of a typed path, its case kept.
    static std::string NormalisePath(const std::string& path);
    // The file operation of a database move (tests make one step fail); not owned.
    void SetDatabaseFileMover(const DatabaseFileMover* mover) { mover_ = mover; }

private:
    void UpdateInterval();
    void ConfigureDevice();
    void ChooseRegionColour();
    void ChooseMotionColour();
    void DeleteDatabase();
    void ConfigureImmersive();
    void Browse();

    vg::config::CDeviceRecord& record_;
    vg::config::CDeviceMap& devices_;
    int camera_;
    std::string programFolder_;
    std::string previousPath_;
    QLineEdit *path_ = nullptr, *limit_ = nullptr, *pre_ = nullptr, *fps_ = nullptr, *audioAge_ = nullptr;
    QComboBox *limitKind_ = nullptr, *saveMode_ = nullptr, *unit_ = nullptr, *audioUnit_ = nullptr;
    QRadioButton *noLimit_ = nullptr, *withLimit_ = nullptr, *repair_[3] = {};
    QCheckBox *showMotion_ = nullptr, *motionUpdate_ = nullptr, *showRegions_ = nullptr, *immersive_ = nullptr;
    QLabel* interval_ = nullptr;
    const DatabaseFileMover* mover_ = nullptr;
};

}  // namespace steward
