/*
 * Holds the program's help handler and help file, reads control ids from widgets' objectNames and
 * keeps context ids in a dynamic property. It builds the HelpDialog and CPvHelpPropPage bases on
 * these. Their event() sends F1 to OnHelpInfo with the focused control. It sends What's This
 * clicks to OnHelpHitTest, which asks for the control's own context. A page's right-click goes to
 * OnContextMenu with the bare control id. Every path ends in RequestHelp.
 */
#include "common/ui/HelpDialog.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QVariant>

namespace vg::ui {

namespace {
// Function-local statics are built on first use, so they are ready even when called during static
// initialisation.
HelpHandler& Handler() {
    static HelpHandler handler;
    return handler;
}
std::string& File() {
    static std::string file;
    return file;
}
constexpr const char* kContextProperty = "vgContextHelpId";

// The child at a point including hidden and disabled ones (childAt skips hidden widgets).
QWidget* AnyChildAt(QWidget* parent, const QPoint& point) {
    // Only direct children are checked, in reverse so the last-made child wins where siblings
    // overlap. Geometry is in the parent's coordinates, as the point must be.
    const auto children = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->geometry().contains(point)) return *it;
    }
    return nullptr;
}

// Walks up from a widget to the nearest one with a numeric id below `top`.
QWidget* ControlOf(QWidget* widget, QWidget* top) {
    while (widget && widget != top && ControlId(widget) == 0) widget = widget->parentWidget();
    // Reaching the top widget or null gives nullptr, so the dialog or page never counts as its own
    // control.
    return (widget && widget != top) ? widget : nullptr;
}

// Sends a request only when there is a help id and a control under the point. It returns -2 when
// it has sent one, whatever the handler answers.
int HitTest(QWidget* self, int helpId, const QPoint& point) {
    QWidget* child = ControlOf(self->childAt(point), self);
    if (helpId == 0) return 0;
    if (!child) return 0;
    // The context is the one set with SetWindowContextHelpId, 0 when none was set, not
    // HelpContext.
    RequestHelp({child, HelpFile(), HelpCommand::WmHelp, ControlId(child), GetWindowContextHelpId(child)});
    return -2;
}
}  // namespace

void SetHelpHandler(HelpHandler handler) { Handler() = std::move(handler); }
// With no handler set, a request is dropped and answers 0.
int RequestHelp(const HelpRequest& request) { return Handler() ? Handler()(request) : 0; }
void SetHelpFile(const std::string& path) { File() = path; }
const std::string& HelpFile() { return File(); }

// An objectName "12" gives 12; a name that is empty or not a number gives 0, so 0 never marks a
// real control.
int ControlId(const QWidget* widget) {
    if (!widget) return 0;
    bool ok = false;
    int id = widget->objectName().toInt(&ok);
    return ok ? id : 0;
}

void SetWindowContextHelpId(QWidget* widget, uint32_t context) {
    // A null widget is ignored; the property holds the context as an unsigned value.
    if (widget) widget->setProperty(kContextProperty, QVariant::fromValue<uint>(context));
}

// A widget without the property gives an invalid QVariant, which converts to 0.
uint32_t GetWindowContextHelpId(const QWidget* widget) {
    return widget ? widget->property(kContextProperty).toUInt() : 0;
}

}  // namespace vg::ui

using namespace vg::ui;

// HelpId and TemplateId both return this template id.
HelpDialog::HelpDialog(int templateId, QWidget* parent) : QDialog(parent), helpId_(templateId) {}
HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {}

bool HelpDialog::OnHelpInfo(const HelpInfo& info) {
    if (info.contextType != HelpInfo::Window) return false;  // default handling: nothing to show
    const int c = ControlId(info.item);
    // Example: control 5 in template 100 asks for (5 << 16) + 100 = 327780. When no control has
    // focus the item is the dialog itself.
    RequestHelp({info.item, HelpFile(), HelpCommand::WmHelp, c, HelpContext(c, helpId_)});
    return true;
}

int HelpDialog::OnHelpHitTest(const QPoint& point) { return HitTest(this, helpId_, point); }

bool HelpDialog::event(QEvent* e) {
    // F1 is handled before QDialog sees it; returning true ends its handling here.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        QWidget* focus = ControlOf(focusWidget(), this);
        OnHelpInfo({HelpInfo::Window, focus ? focus : this});
        return true;
    }
    // Both What's This events are taken here, so Qt's own What's This popup never shows; the click
    // goes to the hit test.
    if (e->type() == QEvent::QueryWhatsThis) return true;
    if (e->type() == QEvent::WhatsThis) {
        OnHelpHitTest(static_cast<QHelpEvent*>(e)->pos());
        return true;
    }
    return QDialog::event(e);
}

CPvHelpPropPage::CPvHelpPropPage(int templateId, unsigned captionId, QWidget* parent)
    : QWidget(parent), helpId_(templateId), captionId_(captionId) {}
CPvHelpPropPage::CPvHelpPropPage(QWidget* parent) : QWidget(parent) {}

bool CPvHelpPropPage::OnHelpInfo(const HelpInfo& info) {
    // Unlike HelpDialog, a request not for a window is swallowed and answers true.
    if (info.contextType != HelpInfo::Window) return true;
    const int c = ControlId(info.item);
    RequestHelp({info.item, HelpFile(), HelpCommand::WmHelp, c, HelpContext(c, helpId_)});
    return true;
}

int CPvHelpPropPage::OnHelpHitTest(const QPoint& point) { return HitTest(this, helpId_, point); }

int CPvHelpPropPage::OnContextMenu(QWidget* clicked, const QPoint& screenPoint) {
    const QPoint p = mapFromGlobal(screenPoint);
    // A point left of or above the page answers 0 without a request.
    if (p.x() < 0 || p.y() < 0) return 0;
    // A click on the page itself uses AnyChildAt, which also finds hidden and disabled children
    // that childAt skipped.
    QWidget* target = (clicked == this || !clicked) ? AnyChildAt(this, p) : clicked;
    target = ControlOf(target, this);
    if (!target) return 0;
    const int id = ControlId(target);
    // The context is the bare control id; the answer is the handler's.
    return RequestHelp({clicked ? clicked : this, HelpFile(), HelpCommand::ContextMenu, id, static_cast<uint32_t>(id)});
}

bool CPvHelpPropPage::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        QWidget* focus = ControlOf(focusWidget(), this);
        OnHelpInfo({HelpInfo::Window, focus ? focus : this});
        return true;
    }
    if (e->type() == QEvent::QueryWhatsThis) return true;
    if (e->type() == QEvent::WhatsThis) {
        OnHelpHitTest(static_cast<QHelpEvent*>(e)->pos());
        return true;
    }
    return QWidget::event(e);
}

void CPvHelpPropPage::contextMenuEvent(QContextMenuEvent* e) {
    // childAt skips hidden children; with none under the point the page itself is passed, which
    // sends OnContextMenu to AnyChildAt.
    QWidget* clicked = childAt(e->pos());
    OnContextMenu(clicked ? clicked : this, e->globalPos());
}
