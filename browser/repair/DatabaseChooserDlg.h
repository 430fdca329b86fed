#pragma once
// The database chooser (template 133): the archived databases of one camera, newest first, in
// list 1044 (a double-click or OK takes the selected one), or any database file through the
// open-file dialog (1046). The caller reads chosenPath and choseFile after OK.
#include <string>
#include <vector>

#include "common/ui/HelpDialog.h"

class QListWidget;

class CDatabaseChooserDlg : public HelpDialog {
public:
    // programFolder: where "Vigilor2.ini" lies (with its trailing "/").
    CDatabaseChooserDlg(std::string programFolder, QWidget* parent = nullptr);

    // Set before the dialog runs.
    std::string cameraName;  // the device section
    int cameraNumber = 0;
    // Read after OK.
    std::string chosenPath;
    bool choseFile = false;

    const std::vector<std::string>& Archives() const { return archives_; }
    QListWidget* List() const { return list_; }

protected:
    void showEvent(QShowEvent* e) override;
    void accept() override;

private:
    void Fill();
    void OnBrowse();

    std::string programFolder_;
    std::string base_;  // the camera's archive folder
    std::vector<std::string> archives_;
    QListWidget* list_ = nullptr;
    bool filled_ = false;
};
