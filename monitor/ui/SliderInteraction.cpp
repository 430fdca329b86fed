#include "monitor/ui/SliderInteraction.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QKeyEvent>

SliderInteractionEnd::SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int)> ended)
    : QObject(slider), slider_(slider), ended_(std::move(ended)) {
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
    end_.setSingleShot(true);
    connect(&end_, &QTimer::timeout, this, [this] { End(); });
    slider->installEventFilter(this);
}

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
        case QEvent::KeyPress:
            // A new press (or the press of a repeat) goes on with the interaction under way, which
            // ends at the key's release or, when that never comes, once the presses stop.
            keyDown_ = static_cast<QKeyEvent*>(e)->key();
            EndAfter(kKeyIdleMs);
            break;
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->isAutoRepeat() || key->key() != keyDown_) break;
            EndAfter(kKeyQuietMs);
            break;
        }
        case QEvent::FocusOut:
            // The release of a key that took the focus away (Tab) goes to another control: what
            // was done on the slider ends here.
            keyDown_ = 0;
            if (moved_) EndAfter(0);
            break;
        default:
            break;
    }
    return false;
}

void SliderInteractionEnd::EndAfter(int ms) { end_.start(ms); }

void SliderInteractionEnd::End() {
    if (!moved_ || slider_->isSliderDown()) return;
    keyDown_ = 0;
    moved_ = false;
    acting_ = false;
    if (slider_->value() == known_) return;
    known_ = slider_->value();
    ended_(known_);
}
