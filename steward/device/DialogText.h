#pragma once
// Controls of the device and layout dialogs, each named by its control id and captioned from the
// language library (DialogSupport's texts).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "steward/core/DialogSupport.h"

namespace steward {

QLabel* Static(QWidget* parent, int templateId, int controlId);
QPushButton* Button(QWidget* parent, int templateId, int controlId);
QCheckBox* Check(QWidget* parent, int templateId, int controlId);
QRadioButton* Radio(QWidget* parent, int templateId, int controlId);
QLineEdit* Edit(QWidget* parent, int controlId);

}  // namespace steward
