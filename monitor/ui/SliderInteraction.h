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
#include <QTimer>
#include <functional>

class QAbstractSlider;

class SliderInteractionEnd : public QObject {
public:
    SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int value)> ended);

    // A held key repeats as releases and presses: the X server sends each repeat as a release
    // and a press with the same time, and whether the release is marked as a repeat depends on
    // whether the press has already been read. The key is up only when no press of it follows
    // its release within this time.
    static constexpr int kKeyQuietMs = 150;
    // A key's release may never come (another program grabs the keyboard, the window system
    // loses the key-up): a key interaction also ends when no press (or repeat) of the key came
    // within this time. It is longer than a keyboard's wait before its first repeat (660 ms by
    // the X server's default), so a key held down stays one interaction.
    static constexpr int kKeyIdleMs = 700;
    // The wheel has no release: a turn ends when no notch followed the last one within this time
    // (the notches of one turn come a few tens of milliseconds apart).
    static constexpr int kWheelQuietMs = 400;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void EndAfter(int ms);
    void End();

    QAbstractSlider* slider_;
    std::function<void(int)> ended_;
    QTimer end_;
    bool moved_ = false;   // an action of the operator moved the slider since the last report
    bool acting_ = false;  // an action of the operator is taking its value now
    int known_ = 0;        // the value last reported, or set by the program since
    int keyDown_ = 0;     // the key of a keyboard interaction not yet ended (0: none)
};
