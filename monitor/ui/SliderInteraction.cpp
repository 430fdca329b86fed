#include "monitor/ui/SliderInteraction.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QKeyEvent>

SliderInteractionEnd::SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int)> ended)
    : QObject(slider), slider_(slider), ended_(std::move(ended)) {
    // Every move by mouse, keyboard or wheel is an action; setValue() by the program is not.
    connect(slider, &QAbstractSlider::actionTriggered, this, [this](int) { moved_ = true; });
    slider->installEventFilter(this);
}

bool SliderInteractionEnd::eventFilter(QObject*, QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
            EndLater();
            break;
        case QEvent::KeyRelease:
            // A held key repeats its action; the interaction ends when the key comes up.
            if (!static_cast<QKeyEvent*>(e)->isAutoRepeat()) EndLater();
            break;
        default:
            break;
    }
    return false;
}

void SliderInteractionEnd::EndLater() {
    // The slider takes the event after this filter (a released handle settles its value then):
    // the value is read once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!moved_ || slider_->isSliderDown()) return;
            moved_ = false;
            ended_(slider_->value());
        },
        Qt::QueuedConnection);
}
