#include "browser/ui/TimePicker.h"

#include <QKeyEvent>
#include <QLineEdit>

CTimePicker::CTimePicker(QWidget* parent) : QTimeEdit(parent) {}

void CTimePicker::keyPressEvent(QKeyEvent* e) {
    // A keyboard sends Shift on its own before the ":" it shifts: that changes nothing here.
    switch (e->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_CapsLock:
            QTimeEdit::keyPressEvent(e);
            return;
        default:
            break;
    }
    const QString text = e->text();
    const bool plain = !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const bool digit = plain && text.size() == 1 && text.at(0).isDigit();
    const bool separator = plain && text.size() == 1 && text.at(0) == QLatin1Char(':');
    if (separator && movedOn_) {
        movedOn_ = false;
        e->accept();
        return;
    }
    QLineEdit* edit = lineEdit();
    if (digit && edit->hasSelectedText() && edit->selectedText() == edit->text()) {
        // The whole time is replaced: start at the first section of a cleared time.
        setTime(minimumTime());
        setSelectedSection(sectionAt(0));
    }
    const int section = currentSectionIndex();
    QTimeEdit::keyPressEvent(e);
    movedOn_ = digit && currentSectionIndex() != section;
}

void CTimePicker::focusOutEvent(QFocusEvent* e) {
    movedOn_ = false;
    QTimeEdit::focusOutEvent(e);
}
