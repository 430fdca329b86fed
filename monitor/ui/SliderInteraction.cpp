#include "monitor/ui/SliderInteraction.h"

#include <QAbstractSlider>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include "common/ui/WindowSystemState.h"

namespace {

class SteadyInteractionClock : public InteractionClock {
public:
    SteadyInteractionClock() {
        elapsed_.start();
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (wake_) wake_();
        });
    }
    int64_t NowMs() override { return elapsed_.elapsed(); }
    void WakeAfter(int ms, std::function<void()> wake) override {
        wake_ = std::move(wake);
        timer_.start(ms);
    }

private:
    QElapsedTimer elapsed_;
    QTimer timer_;
    std::function<void()> wake_;
};

}  // namespace

SliderInteractionEnd::SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int)> ended,
                                           std::unique_ptr<InteractionClock> clock, KeyDownProbe keyDown)
    : QObject(slider),
      slider_(slider),
      ended_(std::move(ended)),
      clock_(clock ? std::move(clock) : std::make_unique<SteadyInteractionClock>()),
      keyDown_(keyDown ? std::move(keyDown) : KeyDownProbe(&vg::ui::KeyDownNow)) {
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
            key_ = key->key();
            keyCode_ = key->nativeScanCode();
            lastPress_ = clock_->NowMs();
            released_.reset();
            EndAfter(kKeyIdleMs);
            break;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->isAutoRepeat() || key->key() != key_) break;
            released_ = clock_->NowMs();
            EndAfter(kKeyQuietMs);
            break;
        }
        case QEvent::FocusOut:
            // The release of a key that took the focus away (Tab) goes to another control: what
            // was done on the slider ends here.
            key_ = 0;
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
    if (key_ == 0) return End();
    // A key interaction is over only once the key is up and nothing pressed it for the whole
    // wait. A wake-up on time says little under load: the repeat that goes on with a hold may be
    // sent or read after it. The window system knows whether the key is still down.
    if (keyDown_(keyCode_).value_or(false)) return EndAfter(kKeyIdleMs);
    const int64_t now = clock_->NowMs();
    const int64_t due = released_ ? *released_ + kKeyQuietMs : lastPress_ + kKeyIdleMs;
    if (now < due) return EndAfter(int(due - now));
    End();
}

void SliderInteractionEnd::End() {
    if (slider_->isSliderDown()) return;
    key_ = 0;
    released_.reset();
    if (!moved_) return;
    moved_ = false;
    acting_ = false;
    if (slider_->value() == known_) return;
    known_ = slider_->value();
    ended_(known_);
}
