#include "monitor/ui/SliderInteraction.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QKeyEvent>

SliderInteractionEnd::SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int)> ended,
                                           std::unique_ptr<vg::ui::InteractionClock> clock,
                                           vg::ui::KeyHold::KeyDownProbe keyDown)
    : QObject(slider),
      slider_(slider),
      ended_(std::move(ended)),
      clock_(clock ? std::move(clock) : vg::ui::MakeSteadyClock()),
      hold_(std::move(keyDown)) {
    // Every move by mouse, keyboard or wheel is an action; setValue() by the program is not. The
    // slider takes an action's value in the same call that announces the action.
    known_ = slider->value();
    connect(slider, &QAbstractSlider::actionTriggered, this, [this](int) {
        moved_ = true;
        acting_ = true;
    });
    connect(slider, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (!acting_ && !slider_->isSliderDown()) known_ = value;
        acting_ = false;
    });
    slider->installEventFilter(this);
}

SliderInteractionEnd::~SliderInteractionEnd() = default;

bool SliderInteractionEnd::eventFilter(QObject*, QEvent* e) {
    // An action that left the value where it was (at the end of the range) changed nothing:
    // whatever sets the value after it is not that action.
    acting_ = false;
    switch (e->type()) {
        case QEvent::MouseButtonRelease:
            // The slider takes the release after this filter (a released handle settles its
            // value then): the value is read once it has.
            EndAfter(0);
            break;
        case QEvent::Wheel:
            EndAfter(kWheelQuietMs);
            break;
        case QEvent::KeyPress: {
            // A new press (or the press of a repeat) goes on with the interaction under way, which
            // ends at the key's release or, when that never comes, once the presses stop.
            auto* key = static_cast<QKeyEvent*>(e);
            hold_.Press(key->key(), key->nativeScanCode(), clock_->NowMs());
            EndAfter(kKeyIdleMs);
            break;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (hold_.Release(key->key(), key->isAutoRepeat(), clock_->NowMs())) EndAfter(kKeyQuietMs);
            break;
        }
        case QEvent::FocusOut:
            // The release of a key that took the focus away (Tab) goes to another control: what
            // was done on the slider ends here.
            hold_.Forget();
            if (moved_) EndAfter(0);
            break;
        default:
            break;
    }
    return false;
}

void SliderInteractionEnd::EndAfter(int ms) {
    clock_->WakeAfter(ms, [this] { Due(); });
}

void SliderInteractionEnd::Due() {
    // A key interaction is over only once the key is up and nothing pressed it for the whole
    // wait (vg::ui::KeyHold asks the window system whether it is still down).
    if (const int ms = hold_.RemainingMs(clock_->NowMs()); ms > 0) return EndAfter(ms);
    End();
}

void SliderInteractionEnd::End() {
    if (slider_->isSliderDown()) return;
    hold_.Forget();
    if (!moved_) return;
    moved_ = false;
    acting_ = false;
    if (slider_->value() == known_) return;
    known_ = slider_->value();
    ended_(known_);
}
