#include "steward/device/DialogText.h"

#include "platform/LanguageLibrary.h"

namespace steward {

namespace {
template <class T>
T* Named(T* widget, int controlId) {
    widget->setObjectName(QString::number(controlId));
    return widget;
}
}  // namespace

QLabel* Static(QWidget* parent, int templateId, int controlId) {
    return Named(new QLabel(Caption(templateId, controlId), parent), controlId);
}
QPushButton* Button(QWidget* parent, int templateId, int controlId) {
    return Named(new QPushButton(Caption(templateId, controlId), parent), controlId);
}
QCheckBox* Check(QWidget* parent, int templateId, int controlId) {
    return Named(new QCheckBox(Caption(templateId, controlId), parent), controlId);
}
QRadioButton* Radio(QWidget* parent, int templateId, int controlId) {
    return Named(new QRadioButton(Caption(templateId, controlId), parent), controlId);
}
QLineEdit* Edit(QWidget* parent, int controlId) { return Named(new QLineEdit(parent), controlId); }

}  // namespace steward
