#pragma once
// Building the controls of a dialog: each control's objectName is its control id, and every
// text comes from the language library (caption of control c in template d: d * 10000 + c;
// c = 0 is the window title).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include "steward/app/DialogSupport.h"

namespace steward {

QLabel* Static(QWidget* parent, int templateId, int controlId);
QPushButton* Button(QWidget* parent, int templateId, int controlId);
QCheckBox* Check(QWidget* parent, int templateId, int controlId);
QRadioButton* Radio(QWidget* parent, int templateId, int controlId);
QLineEdit* Edit(QWidget* parent, int controlId);

}  // namespace steward
