#pragma once
// The one modal-dialog seam of every deliverable: windows run their modal dialogs through
// RunModal instead of QDialog::exec. Normally that is exec(); a test installs a handler (process
// wide, like the message presenter) that gets each dialog shown but not blocking, works its
// controls by id and closes it, also for dialogs opened from inside another one.
#include <QDialog>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vg::ui {

using ModalHandler = std::function<int(QDialog&)>;

// Runs the dialog modally and returns its result (QDialog::Accepted / Rejected or done()'s code).
// It opens in front of the window the operator is looking at, so that the window manager stacks
// it above that window and gives it the keyboard: in front of owner's window when given and
// shown, else of its own parent's window when that shows, else of FrontWindow(). (Without this a
// dialog with no shown parent is only transient for the program's hidden leader window, and a
// window manager may open it behind a full-screen window.) When it closes, the window it opened
// in front of is raised and activated again (an open modal dialog first), instead of whatever
// window the window manager picks; not when a window of another program had the keyboard as the
// dialog went (the operator turned to it meanwhile, whether the dialog closed by a click or by
// itself). A key held as it opens or closes acts only once struck again (ShieldKeysHeldNow).
int RunModal(QDialog& dialog, QWidget* owner = nullptr);
// The window in front for the operator: the open modal dialog on top, else the active window,
// else a shown full-screen window, else any shown window; null when none shows. except (the
// dialog about to open) is never chosen.
QWidget* FrontWindow(const QWidget* except = nullptr);
// A window that is not modal but belongs to the window in front (the full-screen browse window
// opened from the recorder's main window): transient for front (FrontWindow() when null) from
// its next show on, so that it opens as that window's own. A window manager lets such a window
// take the keyboard and come in front of a full-screen window it belongs to, where it keeps a
// full-screen window with the keyboard in front of every window of another family (fluxbox
// refuses them the keyboard and lowers them). A key held as it shows or hides acts in it, or in
// the window under it, only once struck again (ShieldKeysHeldNow), as with RunModal.
void OpenInFrontOf(QWidget& window, QWidget* front = nullptr);
// Installs the process's handler (empty: exec()); returns the one it replaces.
ModalHandler SetModalHandler(ModalHandler handler);

// Saves an offscreen grab of the widget as PNG under folder (created when missing) as
// "<name>.png". Tests keep a picture of every window they open.
bool SaveShot(QWidget& widget, const std::string& folder, const std::string& name);

// A test handler: each dialog that opens takes the next step of the script, in order. The dialog
// is shown (offscreen), optionally saved as a picture, the step runs (it clicks, types, and
// normally closes the dialog through its buttons), and a dialog still open after its step is
// rejected and noted as unanswered. Installs itself for its life.
class ModalScript {
public:
    using Step = std::function<void(QDialog&)>;
    explicit ModalScript(std::string shotFolder = {});
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // The next dialog must have this objectName (its template id); step acts on it.
    ModalScript& Then(const std::string& objectName, Step step);
    // Every dialog opened, in order (objectNames), and the problems met.
    const std::vector<std::string>& Opened() const { return opened_; }
    const std::vector<std::string>& Problems() const { return problems_; }
    bool Done() const { return steps_.empty(); }

private:
    int Run(QDialog& dialog);
    std::string shotFolder_;
    std::deque<std::pair<std::string, Step>> steps_;
    std::vector<std::string> opened_;
    std::vector<std::string> problems_;
    ModalHandler previous_;
};

// Clicks the button (QAbstractButton) whose objectName is the control id, inside parent.
// False when there is none or it is disabled.
bool ClickControl(QWidget& parent, int controlId);
// The child widget of type T whose objectName is the control id; null when none.
template <class T>
T* Control(QWidget& parent, int controlId) {
    return parent.findChild<T*>(QString::number(controlId));
}

}  // namespace vg::ui
