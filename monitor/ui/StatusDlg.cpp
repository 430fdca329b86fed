/*
 * Builds a modeless window holding one centred label, sizes it to its text, centres it on the
 * primary screen and paints it before returning. SetText paints each new text at once as well.
 */
#include "monitor/ui/StatusDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "monitor/core/MainWindowLayout.h"
#include "platform/LanguageLibrary.h"

CStatusDlg::CStatusDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromStdString(vg::LoadResString(vg::DialogTextId(kTemplate, 0))));
    setModal(false);
    text_ = new QLabel(this);
    text_->setObjectName(QString::number(kTextControl));
    text_->setAlignment(Qt::AlignCenter);
    text_->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(text_);
    SetText(vg::LoadResString(kStrPleaseWait));
    // The size must be settled before centring, because rect() gives the centre that move() aligns
    // with the screen's centre.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Uses the whole screen's geometry, not its available area; with no primary screen the
        // window stays where Qt puts it.
        move(area.center() - rect().center());
    }
    show();
    repaint();
}

void CStatusDlg::SetText(const std::string& text) {
    text_->setText(QString::fromStdString(text));
    // repaint() paints immediately, while update() would wait for an event loop the caller keeps
    // blocked.
    text_->repaint();
}

std::string CStatusDlg::Text() const { return text_->text().toStdString(); }
