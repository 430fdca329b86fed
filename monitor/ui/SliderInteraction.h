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
#include <memory>

#include "common/ui/KeyHold.h"

class QAbstractSlider;

class SliderInteractionEnd : public QObject {
public:
    // clock and keyDown: the window system's (a QTimer, vg::ui::KeyDownNow) when not given.
    SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int value)> ended,
                         std::unique_ptr<vg::ui::InteractionClock> clock = nullptr,
                         vg::ui::KeyHold::KeyDownProbe keyDown = nullptr);
    ~SliderInteractionEnd() override;

    // A held key repeats as releases and presses (vg::ui::KeyHold): a key interaction ends once
    // its key is up and quiet, or pressed nothing for the idle time while the window system
    // does not report it down.
    static constexpr int kKeyQuietMs = vg::ui::KeyHold::kKeyQuietMs;
    static constexpr int kKeyIdleMs = vg::ui::KeyHold::kKeyIdleMs;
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
    std::unique_ptr<vg::ui::InteractionClock> clock_;
    bool moved_ = false;   // an action of the operator moved the slider since the last report
    bool acting_ = false;  // an action of the operator is taking its value now
    int known_ = 0;        // the value last reported, or set by the program since
    vg::ui::KeyHold hold_;  // the key of a keyboard interaction not yet ended
};
