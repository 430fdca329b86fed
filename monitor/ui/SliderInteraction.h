#pragma once
// Calls back with a slider's value at the end of each of the operator's interactions with it:
// a dragged handle let go, a click on the groove released, a key (arrows, PageUp/PageDown,
// Home/End) released, a turn of the wheel. Values set by the program (another camera selected)
// are not the operator's and are not reported; an interaction that moved nothing neither.
#include <QObject>
#include <functional>

class QAbstractSlider;

class SliderInteractionEnd : public QObject {
public:
    SliderInteractionEnd(QAbstractSlider* slider, std::function<void(int value)> ended);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void EndLater();

    QAbstractSlider* slider_;
    std::function<void(int)> ended_;
    bool moved_ = false;  // an action of the operator moved the slider since the last report
};
