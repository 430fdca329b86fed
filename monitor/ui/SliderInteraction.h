#pragma once
// Calls back with a slider's value once at the end of each of the operator's interactions with
// it: a dragged handle let go, a click on the groove released, a key (arrows, PageUp/PageDown,
// Home/End) that comes up or has pressed nothing for a while, a turn of the wheel that has come
// to rest. An interaction reports the
// value it ended at only when that differs from the last value reported or set by the program (a
// held key or a wheel at the end of the range moves nothing; a value the program set, say for
// another camera selected or a stored position recalled, is what the device already has). Values
// set by the program are not the operator's and are not reported.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAbstractSlider;

// What an interaction's end is timed by: a steady clock and one pending wake-up. Tests put in a
// clock they move by hand.
class InteractionClock {
public:
    virtual ~InteractionClock() = default;
    virtual int64_t NowMs() = 0;
    // Calls back once, ms from now; a later call replaces a wake-up not yet due.
    virtual void WakeAfter(int ms, std::function<void()> wake) = 0;
};

class SliderInteractionEnd : public QObject {
public:
    // Whether the key (its native scan code) is down now, as the window system says; nullopt
    // when it cannot say.
    using KeyDownProbe = std::function<std::optional<bool>(quint32 nativeScanCode)>;

    // clock and keyDown: the window system's (a QTimer, vg::ui::KeyDownNow) when not given.
    SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int value)> ended,
                         std::unique_ptr<InteractionClock> clock = nullptr, KeyDownProbe keyDown = nullptr);
    ~SliderInteractionEnd() override;

    // A held key repeats as releases and presses: the X server sends each repeat as a release
    // and a press with the same time, and whether the release is marked as a repeat depends on
    // whether the press has already been read. The key is up only when no press of it follows
    // its release within this time.
    static constexpr int kKeyQuietMs = 150;
    // A key's release may never come (another program grabs the keyboard, the window system
    // loses the key-up): a key interaction also ends when no press (or repeat) of the key came
    // for this long, counted from the last one. It is longer than a keyboard's wait before its
    // first repeat (660 ms by the X server's default), but a loaded machine can deliver that
    // repeat later still: a key the window system reports down is held, and goes on whatever
    // the time.
    static constexpr int kKeyIdleMs = 700;
    // The wheel has no release: a turn ends when no notch followed the last one within this time
    // (the notches of one turn come a few tens of milliseconds apart).
    static constexpr int kWheelQuietMs = 400;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void EndAfter(int ms);
    void Due();
    void End();

    QAbstractSlider* slider_;
    std::function<void(int)> ended_;
    std::unique_ptr<InteractionClock> clock_;
    KeyDownProbe keyDown_;
    bool moved_ = false;   // an action of the operator moved the slider since the last report
    bool acting_ = false;  // an action of the operator is taking its value now
    int known_ = 0;        // the value last reported, or set by the program since
    // The key of a keyboard interaction not yet ended (0: none), its native scan code, when its
    // last press (or repeat) came and, when its release came after that, when.
    int key_ = 0;
    quint32 keyCode_ = 0;
    int64_t lastPress_ = 0;
    std::optional<int64_t> released_;
};
