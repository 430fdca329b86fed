#pragma once
// OK (id 1) and Cancel (id 2) of a dialog, wired to accept and reject.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "steward/core/DialogSupport.h"

namespace steward {

inline QDialogButtonBox* OkCancelButtons(QDialog* dlg, int templateId) {
    auto* box = new QDialogButtonBox(dlg);
    auto* ok = box->addButton(Caption(templateId, 1, "OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = box->addButton(Caption(templateId, 2, "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

}  // namespace steward
