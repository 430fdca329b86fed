#include "common/ui/ContextHelpMode.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "common/ui/HelpDialog.h"

namespace vg::ui {

namespace {

class ContextHelpFilter : public QObject {
public:
    ContextHelpFilter() : QObject(qApp) {
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    }
    void Leave() {
        if (left_) return;
        left_ = true;
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        deleteLater();
    }
    bool Left() const { return left_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (left_) return false;
        // The window system's event reaches the top-level window object first; the widget
        // under the pointer gets it next.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (e->type() == QEvent::MouseButtonPress && widget) {
            const QPoint global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            Leave();
            if (auto* dialog = qobject_cast<HelpDialog*>(widget->window())) dialog->OnHelpHitTest(dialog->mapFromGlobal(global));
            return false;  // the click goes on to the control
        }
        if (e->type() == QEvent::KeyPress && widget && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            Leave();
            return true;  // only leaves the mode (it would close the window otherwise)
        }
        return false;
    }

private:
    bool left_ = false;
};

QPointer<ContextHelpFilter>& Current() {
    static QPointer<ContextHelpFilter> current;
    return current;
}

}  // namespace

void EnterContextHelpMode() {
    if (InContextHelpMode()) return;
    Current() = new ContextHelpFilter();
}

bool InContextHelpMode() { return Current() && !Current()->Left(); }

}  // namespace vg::ui
