#pragma once
// The status window shown while the window thread does long maintenance (template 156): one
// text (control 1025), string 183 at first, centred on the screen and painted at once, since
// its caller blocks the event loop while it works. The caller ends it by deleting it.
#include <QDialog>
#include <string>

class QLabel;

class CStatusDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 156;
    static constexpr int kTextControl = 1025;
    static constexpr unsigned kStrPleaseWait = 183;

    explicit CStatusDlg(QWidget* parent = nullptr);
    // Shows another text and paints it at once.
    void SetText(const std::string& text);
    std::string Text() const;

private:
    QLabel* text_ = nullptr;
};
