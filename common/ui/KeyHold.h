#pragma once
// A key held down is one interaction of the operator's, however the window system delivers it.
//
// The X server repeats a held key as a release and a press with the same time, and Qt marks the
// pair as a repeat only when it has already read the press as it takes the release. Under load
// it has not: the repeat comes as an ordinary release and press, and a button clicks at every
// one of them (Space clicks at its release), so a held key moved a camera several times, some
// while the key was still down. `KeyHold` tells the presses and releases of one hold from a new
// key; `OneActionPerHeldKey` uses it to make a hold one press and one release for the controls
// it watches.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace vg::ui {

// What the end of an interaction is timed by: a steady clock and one pending wake-up. Tests put
// in a clock they move by hand.
class InteractionClock {
public:
    virtual ~InteractionClock() = default;
    virtual int64_t NowMs() = 0;
    // Calls back once, ms from now; a later call replaces a wake-up not yet due.
    virtual void WakeAfter(int ms, std::function<void()> wake) = 0;
};

// The window thread's steady clock, waking through a single-shot QTimer.
std::unique_ptr<InteractionClock> MakeSteadyClock();

// One key held down, from its first press until it is up for good. It keeps no timer: its owner
// asks RemainingMs when a wait it set runs out.
class KeyHold {
public:
    // Whether the key (its native scan code) is down now, as the window system says; nullopt
    // when it cannot say.
    using KeyDownProbe = std::function<std::optional<bool>(quint32 nativeScanCode)>;

    // keyDown: the window system's (vg::ui::KeyDownNow) when not given.
    explicit KeyHold(KeyDownProbe keyDown = nullptr);

    // The key is up only when no press of it follows its release within this time.
    static constexpr int kKeyQuietMs = 150;
    // A key's release may never come (another program grabs the keyboard, the window system
    // loses the key-up): a hold also ends when no press (or repeat) of the key came for this
    // long, counted from the last one. It is longer than a keyboard's wait before its first
    // repeat (660 ms by the X server's default), but a loaded machine can deliver that repeat
    // later still: a key the window system reports down is held, and goes on whatever the time.
    static constexpr int kKeyIdleMs = 700;

    // A press or the press of a repeat. Returns whether it begins a hold: no hold of this key is
    // under way (a hold of another key is forgotten). Wait kKeyIdleMs before asking RemainingMs.
    bool Press(int key, quint32 nativeScanCode, int64_t now);
    // A release. Returns whether it is one of the hold's own (not marked as a repeat): then wait
    // kKeyQuietMs before asking RemainingMs.
    bool Release(int key, bool autoRepeat, int64_t now);
    // 0 when the hold is over (or none is under way), else how long to wait before asking again.
    int RemainingMs(int64_t now);
    void Forget();

    bool Holding() const { return key_ != 0; }
    int Key() const { return key_; }
    bool Released() const { return released_.has_value(); }

private:
    KeyDownProbe keyDown_;
    // The key of the hold (0: none), its native scan code, when its last press (or repeat) came
    // and, when its release came after that, when.
    int key_ = 0;
    quint32 keyCode_ = 0;
    int64_t lastPress_ = 0;
    std::optional<int64_t> released_;
};

// Makes a held key one press and one release for the controls it watches: the first press goes
// through, the presses and releases of the hold that follow are kept back, and the hold's last
// release is handed on once the hold is over (KeyHold). A button then clicks once per hold
// whichever key works it (Space at its release, Return at its press), and a key a window acts
// on itself (a short-cut) acts once. Other keys and other events go through as they come.
class OneActionPerHeldKey : public QObject {
public:
    // clock and keyDown: the window thread's and the window system's when not given.
    explicit OneActionPerHeldKey(QObject* parent, std::unique_ptr<InteractionClock> clock = nullptr,
                                 KeyHold::KeyDownProbe keyDown = nullptr);
    ~OneActionPerHeldKey() override;

    void Watch(QWidget* control);

    // For a window and every button in it at this time. A key a button leaves alone goes on to
    // its window, and the window takes it as a key of its own: the window has a watcher of its
    // own, which sees only the first press and the last release of what the buttons' watcher
    // let through. clocks makes each watcher's clock (the window thread's when not given).
    static void InstallIn(QWidget* window, const std::function<std::unique_ptr<InteractionClock>()>& clocks = {},
                          const KeyHold::KeyDownProbe& keyDown = {});

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Whether a press of the hold's key after its release is the key struck again, not a repeat.
    bool PressedAgain(const QKeyEvent& press) const;
    void WaitMs(int ms);
    void Due();
    // Hands the hold's last release on to the control that took its first press.
    void Finish();

    std::unique_ptr<InteractionClock> clock_;
    KeyHold hold_;
    QPointer<QWidget> target_;            // the control that took the hold's first press
    std::unique_ptr<QKeyEvent> release_;  // the hold's last release, kept back
    const QEvent* handingOn_ = nullptr;   // the release being handed on, which goes through
};

}  // namespace vg::ui
