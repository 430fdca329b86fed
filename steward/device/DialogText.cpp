/*
 * Helpers that make the dialogs' controls through MakeControl, each given its control id; the
 * captioned ones take their text from Caption(templateId, controlId), while an edit field gets no
 * caption.
 */
#include "steward/device/DialogText.h"

namespace steward {

QLabel* Static(QWidget* parent, int templateId, int controlId) {
    return MakeControl<QLabel>(parent, controlId, Caption(templateId, controlId));
}
QPushButton* Button(QWidget* parent, int templateId, int controlId) {
    return MakeControl<QPushButton>(parent, controlId, Caption(templateId, controlId));
}
QCheckBox* Check(QWidget* parent, int templateId, int controlId) {
    return MakeControl<QCheckBox>(parent, controlId, Caption(templateId, controlId));
}
QRadioButton* Radio(QWidget* parent, int templateId, int controlId) {
    return MakeControl<QRadioButton>(parent, controlId, Caption(templateId, controlId));
}
// Only the line edit has no template id, since it takes no caption.
QLineEdit* Edit(QWidget* parent, int controlId) { return MakeControl<QLineEdit>(parent, controlId); }

}  // namespace steward
