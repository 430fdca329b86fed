#pragma once
// A small modeless window (template 183) that tells the user the camera is being asked, shown
// centred on the screen while the pan/tilt/zoom dialog waits for the device's first answers.
// It deletes itself when closed.
#include <QDialog>

namespace steward {

class CBusyDlg : public QDialog {
public:
    static constexpr int kTemplate = 183;
    // Creates and shows the window at once.
    explicit CBusyDlg(QWidget* parent = nullptr);
};

}  // namespace steward
