#pragma once
// Identifiers of the database chooser and the repair dialog: templates, controls and strings
// (texts come from "Browserl.dll" by these numbers; a caption of a control is
// template * 10000 + control id).
namespace vg::browser {

inline constexpr int kChooserTemplate = 133;
inline constexpr int kRepairTemplate = 160;

enum RepairControl : int {
    kIdChooserOk = 1, kIdChooserCancel = 2, kIdArchiveList = 1044, kIdChooserBrowse = 1046,
    kIdRepairCancel = 2, kIdRepairStatus = 1022,
};

enum RepairString : unsigned {
    kStrDatabaseFilter = 28, kStrRepairCancelling = 208, kStrRepairAskCancel = 209,
    kStrChooserCaption = 57345, kStrChooseArchive = 57346, kStrRepairStarting = 57351, kStrCorruptMarker = 57352,
};

// The name of the open-file dialog the chooser opens (it has no template of its own).
inline constexpr const char* kOpenFileDialogName = "file-open";

}  // namespace vg::browser
