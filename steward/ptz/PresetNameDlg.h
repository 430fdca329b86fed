#pragma once
// The preset name dialog (template 181): one name, refused (message 298) when it is empty after
// trimming; the name is kept as typed.
#include <QLineEdit>
#include <string>

#include "common/ui/HelpDialog.h"

namespace steward {

class CPresetNameDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 181;
    explicit CPresetNameDlg(QWidget* parent = nullptr);
    std::string name;
    int Exec();  // through the modal seam; fills the edit from name first
    void accept() override;

private:
    QLineEdit* edit_ = nullptr;
};

}  // namespace steward
