#pragma once
// What the settings dialogs of the events, schedules, alerts and options areas share beyond the
// program's dialog helpers: a dialog base whose objectName is its template id and whose controls
// are made with their control id and caption, the message boxes by id, and work that must leave
// the window thread.
#include <QDialog>
#include <QString>
#include <functional>
#include <future>
#include <string>

#include "common/ui/HelpDialog.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "steward/core/DialogSupport.h"

namespace steward {

using vg::ui::RunModal;

// Runs work on a pool thread and then done (with work's result) on the window thread, if
// context still exists then. The window thread never waits for a device, modem or mail server.
// The future is ready once work has returned: an owner whose work reads its members waits on it
// before they go.
std::shared_future<void> RunInBackground(QObject* context, std::function<int()> work,
                                         std::function<void(int)> done);

class StewardDialog : public HelpDialog {
    Q_OBJECT
public:
    StewardDialog(int templateId, QWidget* parent);

    template <class W>
    W* Ctl(int id) const { return findChild<W*>(QString::number(id)); }
    // Grabs the window into the tests' picture folder when STEWARD_SHOTS names one.
    static void SaveShot(QWidget* window, const QString& name);

protected:
    // Creates a control with its id and its caption from the language library (when it has one).
    template <class W>
    W* Make(int id) {
        W* w = MakeControl<W>(this, id);
        SetText(w, id);
        return w;
    }
    QWidget* Label(int id);  // a static text with its caption
    // OK and Cancel buttons (ids 1 and 2) wired to accept() and reject().
    QWidget* OkCancel();
    // A message by string id; about a name, the name comes first in double quotes. A failure
    // (something could not be done) is shown as an error.
    void Msg(unsigned id, const QString& name = {});
    void Failure(unsigned id, const std::string& why = {}) { vg::ShowMessageId(id, vg::MessageButtons::Error, why); }

private:
    void SetText(QWidget* w, int id);
};

}  // namespace steward
