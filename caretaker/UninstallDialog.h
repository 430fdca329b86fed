#pragma once
// The confirmation dialog of an uninstallation. OK deletes the product's data (and, when its
// box is ticked, the camera databases) before the dialog closes.
#include <QDialog>
#include <string>

class QCheckBox;

namespace vg::caretaker {

// The product's name in the dialog's texts.
inline constexpr const char* kProductName = "Kivo Camera Recorder";

class CUninstallDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 130, IDC_REMOVE_DATABASE = 1002, IDC_REMOVE_REGISTRY = 1003, IDC_QUESTION = 1004 };

    explicit CUninstallDlg(std::string installFolder, QWidget* parent = nullptr);

    int removeDatabase = 0;
    int removeRegistry = 0;
    const std::string installFolder;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void DeleteProductFiles();
    QCheckBox* databaseBox_;
    QCheckBox* registryBox_;
};

// 0 cancelled, 1 confirmed, 2 confirmed with "Remove Registry Settings" ticked.
int RunUninstall(const std::string& installFolder);

}  // namespace vg::caretaker
