#pragma once
// The nightly archiving of the image databases: on or off, the time of day, the maximum age and
// which cameras of the recorder's 16 layout cells take part.
#include <QTreeWidget>
#include <array>
#include <optional>
#include <string>

#include "common/config/DeviceRecord.h"
#include "common/config/MainSettings.h"
#include "common/ui/HelpDialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace steward {

class CStewardDocument;

// The cameras of the layout cells. Entry i is cell i: its device record (null for an empty
// cell) and the camera index in that record.
struct ArchiveSlots {
    std::array<vg::config::CDeviceRecord*, vg::config::kMonitorCells> records{};
    std::array<int, vg::config::kMonitorCells> cameras{};
};
// The layout of the document's monitor cells (cells naming a missing device stay empty).
ArchiveSlots SlotsOf(const CStewardDocument& doc);

// Strict readings of the two texts: "7:5" and " 7:05 " read, "24:00", "12:60", "7:05x" do not;
// the age is one whole number of at least 0.
std::optional<std::pair<int, int>> ParseArchiveTime(const std::string& text);
std::optional<int> ParseArchiveAge(const std::string& text);

// A list of the layout's cameras with a check box each; the item index counts filled cells only.
class CCameraCheckList : public QTreeWidget {
    Q_OBJECT
public:
    explicit CCameraCheckList(QWidget* parent);
    void Fill(const ArchiveSlots& layout);
    // ArchiveDb of each listed camera := its check; a camera no longer archived whose repair
    // strategy needs the archive (2) falls back to strategy 0.
    void Store(const ArchiveSlots& layout) const;
    void SetAllChecked(bool checked);
};

class CArchiveDlg : public HelpDialog {
    Q_OBJECT
public:
    enum {
        IDD = 164,
        IDC_CAMERA_LIST = 1082,
        IDC_ARCHIVE_ON = 1083,
        IDC_TIME = 1084,
        IDC_TIME_LABEL = 1085,
        IDC_MAX_AGE = 1086,
        IDC_MAX_AGE_LABEL = 1087,
        IDC_UNCHECK_ALL = 1040,
        IDC_CHECK_ALL = 1359,
    };
    CArchiveDlg(const ArchiveSlots& layout, QWidget* parent = nullptr);

    // In: the current values; out (after OK): the values taken.
    int archiveOn = 0;
    int maxAge = 0, hour = 0, minute = 0;

    // Shows the values in the controls; call after setting the fields above.
    void InitDialog();
    void accept() override;

private:
    void OnArchiveOn();

    ArchiveSlots layout_;
    QCheckBox* archiveOnBox_;
    QLineEdit* timeEdit_;
    QLineEdit* ageEdit_;
    CCameraCheckList* list_;
    QPushButton* checkAll_;
    QPushButton* uncheckAll_;
};

// Runs the dialog on the document's settings; on OK stores them in the document (the main
// window writes the main settings file at once). True on OK.
bool RunArchiveSettings(CStewardDocument& doc, QWidget* parent);

}  // namespace steward
