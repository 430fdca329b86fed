#pragma once
// The splash window shown while the main window starts (dialog template 258).
#include <QDialog>

#include "monitor/core/MonitorApp.h"

class CSplashDlg : public QDialog, public vg::SplashWindow {
    Q_OBJECT
public:
    explicit CSplashDlg(QWidget* parent = nullptr);
    static constexpr int kTemplate = 258;

protected:
    bool OnInitDialog();
};
