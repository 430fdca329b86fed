/*
 * Builds the about box and the start-up window. Each text control gets its caption from Caption
 * for its template and control id, with the given fallback. The product line is the one exception
 * and is fixed.
 */
#include "steward/main/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "steward/core/DialogSupport.h"

namespace steward {

CAboutDlg::CAboutDlg(QWidget* parent) : HelpDialog(100, parent) {
    setObjectName("100");
    setWindowTitle("Orn Administrator");
    auto* layout = new QVBoxLayout(this);
    // The product name and version are fixed texts; only the credit line is the language's.
    layout->addWidget(MakeControl<QLabel>(this, 1037, QStringLiteral("Kivo Camera Recorder 1.00")));
    // The credit line has no fallback text: when the language gives none, the label is empty.
    layout->addWidget(MakeControl<QLabel>(this, 1038, Caption(100, 1038, "")));
    auto* ok = MakeControl<QPushButton>(this, 1, Caption(100, 1, "OK"));
    ok->setDefault(true);
    // OK is the default button and ends the about box as accepted.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

CStartupDlg::CStartupDlg() {
    setObjectName("156");
    setWindowTitle(Caption(156, 0, "Orn Administrator"));
    auto* layout = new QVBoxLayout(this);
    // The start-up window only shows one message from template 156, at least 280 pixels wide; the
    // main window closes it.
    layout->addWidget(MakeControl<QLabel>(this, 1000, Caption(156, 1000, "")));
    setMinimumWidth(280);
}

}  // namespace steward
