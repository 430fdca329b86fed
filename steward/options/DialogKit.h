#pragma once
// What every settings dialog of the administration program shares: texts by string-table id,
// controls named by their control id (tests find them by it), the message boxes and the modal
// runs that tests answer in place of a user, and work that must leave the window thread.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "common/ui/HelpDialog.h"

class QBoxLayout;
class QGridLayout;

namespace steward {

// The text of a string id in the language library; "#<id>" when the library lacks it, so a
// missing text shows which id to add.
QString Str(unsigned id);
// Caption of control c in dialog template d (ids d * 10000 + c; c = 0 the dialog's title).
QString Caption(int templateId, int controlId);
std::string ToStd(const QString& text);
QString FromStd(const std::string& text);

// Message boxes. A message about a name shows the name in double quotes, a colon and a blank
// before the text. Returns the button pressed (QMessageBox::StandardButton).
using MessageHandler = std::function<int(unsigned id, const QString& text)>;
void SetMessageHandler(MessageHandler handler);  // tests: record ids instead of showing boxes
int Message(QWidget* parent, unsigned id, const QString& name = {});

// Every modal dialog runs through here; a handler set by tests answers instead of a user (it
// fills controls, calls accept() or reject() and returns the dialog's result).
using ModalHandler = std::function<int(QDialog& dialog)>;
void SetModalHandler(ModalHandler handler);
int RunModal(QDialog& dialog);

// Runs work on a pool thread and then done (with work's result) on the thread of context, if
// context still exists. The window thread never waits for a device, modem or mail server.
void RunInBackground(QObject* context, std::function<int()> work, std::function<void(int)> done);

// A dialog whose objectName is its template id and whose controls are named by control id.
class StewardDialog : public HelpDialog {
    Q_OBJECT
public:
    StewardDialog(int templateId, QWidget* parent);

    template <class W>
    W* Ctl(int id) const { return findChild<W*>(QString::number(id)); }
    // Grabs the window into build/shots/<name>.png when the tests asked for shots.
    static void SaveShot(QWidget* window, const QString& name);

protected:
    // Creates a control with its id (and caption from the language library when it has one).
    template <class W>
    W* Make(int id) {
        W* w = new W(this);
        w->setObjectName(QString::number(id));
        SetText(w, id);
        return w;
    }
    QWidget* Label(int id);  // a static text with caption id
    // OK and Cancel buttons (ids 1 and 2) wired to accept() and reject().
    QWidget* OkCancel();
    int Msg(unsigned id, const QString& name = {}) { return Message(this, id, name); }

private:
    void SetText(QWidget* w, int id);
};

}  // namespace steward
