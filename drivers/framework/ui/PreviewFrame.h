#pragma once
// The test image of a settings dialog: a 24-bit top-down BGR picture drawn into the frame,
// scaled to fit with its aspect ratio kept and centred in the other direction.
#include <QFrame>
#include <QImage>
#include <QRect>

namespace vg::drvui {

class PreviewFrame : public QFrame {
public:
    explicit PreviewFrame(QWidget* parent = nullptr);
    // bgr: width * height * 3 bytes, rows without padding (copied).
    void SetPicture(const unsigned char* bgr, int width, int height);
    void Clear();
    bool HasPicture() const { return !picture_.isNull(); }
    const QImage& Picture() const { return picture_; }

    // Where a width x height picture goes inside area: the height fills it when the area is
    // relatively wider than the picture, else the width does; centred in the other direction.
    static QRect FitRect(const QRect& area, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

}  // namespace vg::drvui
