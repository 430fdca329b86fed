#pragma once
// The time picker of "Go to": a time edit in which typing over the whole selected text sets the
// whole time. A plain time edit types into whichever section held the cursor, so "07:50:00"
// typed over a selected "08:12:34" kept the old hour; here the typing starts at the hour, the
// sections not typed become 0, and a ":" right after a section filled itself (and moved on to
// the next) is taken as that move, not as a second one.
#include <QTimeEdit>

class CTimePicker : public QTimeEdit {
    Q_OBJECT
public:
    explicit CTimePicker(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool movedOn_ = false;  // the last digit filled its section and moved to the next
};
