#pragma once
// The preset-on-event dialog (template 189): assigns device events and their time-out entries
// to presets, so that the recorder moves the camera to a preset when one of its events arrives.
// It changes the preset list at once; Cancel puts back the presets of the opening.
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <vector>

#include "common/config/PtzPresets.h"
#include "common/ui/HelpDialog.h"

namespace vg::config {
class CDeviceMap;
}

namespace steward {

class CPresetOnEventDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 189;
    CPresetOnEventDlg(vg::config::CPtzPresetList& list, const vg::config::CDeviceMap& devices, QWidget* parent = nullptr);
    void reject() override;

private:
    void FillEvents();
    void Evaluate();
    vg::config::CPtzPreset* SelectedPreset();

    vg::config::CPtzPresetList& list_;
    std::vector<vg::config::CPtzPreset> saved_;
    QListWidget *presets_ = nullptr, *events_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton *assign_ = nullptr, *remove_ = nullptr;
};

}  // namespace steward
