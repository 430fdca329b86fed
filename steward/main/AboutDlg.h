#pragma once
// The about box (template 100) and the start-up window (template 156) shown while the main
// window loads the configuration.
#include <QDialog>

#include "common/ui/HelpDialog.h"

namespace steward {

class CAboutDlg : public HelpDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

class CStartupDlg : public QDialog {
    Q_OBJECT
public:
    CStartupDlg();
};

}  // namespace steward
