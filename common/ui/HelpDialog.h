#pragma once
// Dialog and property-page bases with context help. A control with id c (its objectName) in a
// dialog or page whose template id is d asks F1 help for context (c << 16) + d; the context-help
// mode (the "?" pointer) asks for the context the control was given with
// SetWindowContextHelpId; a right-click on a property page asks for the bare control id.
//
// Requests go to one help handler of the program (there is no system help viewer to call);
// tests install a handler that records them.
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

namespace vg::ui {

enum class HelpCommand { WmHelp, ContextMenu };

struct HelpRequest {
    QWidget* window = nullptr;   // the window the request is about
    std::string helpFile;
    HelpCommand command = HelpCommand::WmHelp;
    int controlId = 0;
    uint32_t context = 0;
};

using HelpHandler = std::function<int(const HelpRequest&)>;
// The program's help handler (null: requests are dropped and answer 0).
void SetHelpHandler(HelpHandler handler);
int RequestHelp(const HelpRequest& request);
void SetHelpFile(const std::string& path);
const std::string& HelpFile();

// The control id a widget carries as its objectName; 0 when it has none.
int ControlId(const QWidget* widget);
void SetWindowContextHelpId(QWidget* widget, uint32_t context);
uint32_t GetWindowContextHelpId(const QWidget* widget);
// F1 help context of control c in template d.
inline constexpr uint32_t HelpContext(int controlId, int templateId) {
    return (static_cast<uint32_t>(controlId) << 16) + static_cast<uint32_t>(templateId);
}

// What a help request is about: a window (control) or a menu item.
struct HelpInfo {
    enum Type { Window = 1, MenuItem = 2 };
    int contextType = Window;
    QWidget* item = nullptr;
};

}  // namespace vg::ui

class HelpDialog : public QDialog {
    Q_OBJECT
public:
    HelpDialog(int templateId, QWidget* parent);
    explicit HelpDialog(QWidget* parent = nullptr);

    int HelpId() const { return helpId_; }
    int TemplateId() const { return helpId_; }

    // F1 help. A request for a window asks for (c << 16) + d and returns true; any other
    // request gets the default handling (nothing) and its result (false).
    virtual bool OnHelpInfo(const vg::ui::HelpInfo& info);
    // Context-help hit test at a point in client coordinates: 0 when the dialog has no help id,
    // else asks for the child's own context and returns -2.
    virtual int OnHelpHitTest(const QPoint& point);

protected:
    bool event(QEvent* e) override;

private:
    int helpId_ = 0;
};

class CPvHelpPropPage : public QWidget {
    Q_OBJECT
public:
    CPvHelpPropPage(int templateId, unsigned captionId, QWidget* parent = nullptr);
    explicit CPvHelpPropPage(QWidget* parent = nullptr);

    int HelpId() const { return helpId_; }
    unsigned CaptionId() const { return captionId_; }

    // As HelpDialog's, except that a request not for a window is swallowed (true).
    virtual bool OnHelpInfo(const vg::ui::HelpInfo& info);
    virtual int OnHelpHitTest(const QPoint& point);
    // Right-click help: the bare control id of the child under the point (hidden and disabled
    // children included) when the click was on the page, else of the clicked control. A point
    // outside the client area gets the default handling (0).
    virtual int OnContextMenu(QWidget* clicked, const QPoint& screenPoint);

protected:
    bool event(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    int helpId_ = 0;
    unsigned captionId_ = 0;
};
