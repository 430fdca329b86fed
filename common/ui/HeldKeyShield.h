#pragma once
// A key that is down when a box or dialog opens or closes belongs to what the operator did
// before: its repeats and its release never act in the box, nor in the window under a dialog
// that closed. A question opened by a key's press would otherwise be answered by that key's own
// repeat (Return held on a button that asks: Yes), and a dialog closed by Escape would let the
// repeats cancel the dialog under it. The key acts again once it is struck again.
//
// The window system repeats a held key as a release and a press with one time (X), marked as a
// repeat only when Qt has read the press already; a press after a release with a time of its own
// is the key struck again. A key's events may reach the program late (a loaded machine): one
// that comes after a box opened, for a key that was not struck since, is from before, whatever
// the window system now says of the key.
#include <QObject>
#include <QtGlobal>
#include <map>

class QKeyEvent;

namespace vg::ui {

// Every key down now, or pressed before now and not struck again since, is kept from acting
// until it is struck again (process wide: the libraries' copies of common/ui share it). RunModal
// calls it as each box or dialog opens and as it closes. Window thread only.
void ShieldKeysHeldNow();

// The application's key events as they come from the window system (events the program makes
// itself go by); installed on the application at its first use, one per process.
class HeldKeyShield : public QObject {
public:
    static HeldKeyShield& Get();
    ~HeldKeyShield() override;
    // What ShieldKeysHeldNow does. Virtual: a library's copy of common/ui turns the shield the
    // program's copy made (or the reverse) through the maker's own code.
    virtual void NewTurn();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    explicit HeldKeyShield(QObject* parent);
    struct Key {
        bool struck = false;    // pressed (not a repeat) since the last turn: the key's own
        bool shielded = false;  // held over a turn and not struck again yet: none of it acts
        bool lastWasRelease = false;
        quint64 releasedAt = 0;  // the window system's time of its last release
    };
    bool Repeat(const QKeyEvent& press, const Key& key) const;
    // Whether the event (a press, its short-cut override or a release) goes by; takes it into
    // the key's state.
    bool Passes(const QKeyEvent& e, Key& key);

    std::map<quint64, Key> keys_;
    // The event decided last: Qt hands one key event to the window, then to the focused widget
    // and its parents, and a box may open and close in between; every look at it gets the
    // first answer.
    const QEvent* decided_ = nullptr;
    int decidedType_ = 0;
    quint64 decidedTime_ = 0;
    quint64 decidedKey_ = 0;
    bool decidedPasses_ = true;
};

}  // namespace vg::ui
