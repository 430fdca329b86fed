#pragma once
// The patrol dialog (template 504): which presets a patrol visits in which order (a preset may
// appear several times), the dwell time and the motion options. It works on a copy of the
// patrol and commits it to the preset list on OK.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "common/config/PtzPresets.h"
#include "common/ui/HelpDialog.h"

namespace steward {

class CPatrolDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 504;
    CPatrolDlg(vg::config::CPtzPresetList& list, QWidget* parent = nullptr);
    void accept() override;
    const vg::config::CPtzPatrol& Copy() const { return patrol_; }

private:
    void FillPatrol(int selection);
    void EnableMotion();
    void RefreshTotal();
    void Add();
    void Remove();
    void Move(int delta);

    vg::config::CPtzPresetList& list_;
    vg::config::CPtzPatrol patrol_;
    QLineEdit *dwell_ = nullptr, *first_ = nullptr, *last_ = nullptr, *pause_ = nullptr;
    QRadioButton *radioA_ = nullptr, *radioB_ = nullptr;
    QCheckBox* motion_ = nullptr;
    QListWidget *available_ = nullptr, *route_ = nullptr;
    QLabel* total_ = nullptr;
};

}  // namespace steward
