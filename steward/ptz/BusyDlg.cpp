/*
 * Builds and shows a modeless, self-deleting notice with a title and a single label. Both texts
 * come from template 183's captions, with English fallbacks. The window is sized to its contents
 * and centred on the primary screen before it appears.
 */
#include "steward/ptz/BusyDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "steward/core/DialogSupport.h"

namespace steward {

CBusyDlg::CBusyDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(Caption(kTemplate, 0, "Please Wait"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeControl<QLabel>(this, 1000, Caption(kTemplate, 1000, "Connecting to the camera...")));
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Uses the sizes from adjustSize; without a primary screen the window keeps its default
        // position.
        move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
    }
    show();
}

}  // namespace steward
