#pragma once
// The level bar of the motion sensitivity dialog: how many pixels of the last live frame
// changed (red above the motion threshold, green otherwise) and a black line at the threshold.
// The scale is the motion slider's range, 0..3900.
#include <QWidget>

namespace steward {

class CLevelBar : public QWidget {
public:
    static constexpr int kScale = 3900;
    explicit CLevelBar(QWidget* parent = nullptr);

    void SetLevel(int level) { level_ = level; }
    void SetThreshold(int threshold) { threshold_ = threshold; }
    int Level() const { return level_; }
    int Threshold() const { return threshold_; }
    // The x where a value ends on a bar w pixels wide.
    static int ScaleX(int value, int width) { return value * (width - 3) / kScale + 1; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int level_ = 0;
    int threshold_ = 0;
};

}  // namespace steward
