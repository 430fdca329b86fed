#pragma once
// The zoom gesture on the enlarged view: a click points the camera at the clicked spot, a
// vertical drag changes its zoom (down zooms in, a full ruler length spans the whole range),
// and while dragging a cross and a percentage ruler are drawn over the picture.
//
// Nothing waits on the window thread: the pause between the move and the zoom command is a
// timer, and both commands go to the command worker.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class CCameraChannel;
class CCommandThread;
class QPainter;

class CZoomControl {
public:
    // deadZoneFraction of the ruler must be dragged before the zoom changes; the ruler is
    // rulerFraction of the view's height; delayMs passes between the move and the zoom command.
    CZoomControl(float deadZoneFraction, float rulerFraction, int delayMs);
    virtual ~CZoomControl() = default;

    void SetCommands(CCommandThread* commands) { commands_ = commands; }

    void Begin(QWidget* view, CCameraChannel* channel, QPoint point);
    void Track(QPoint point);
    void End(QPoint point);
    // The cross and the ruler, while a drag is under way.
    void Draw(QPainter& painter) const;

    int CurrentZoom() const { return current_; }
    void SetCurrentZoom(int zoom) { current_ = zoom; }
    bool IsActive() const { return active_; }
    bool IsZooming() const { return zooming_; }
    bool IsCancelled() const { return cancelled_; }
    int RulerLength() const { return ruler_; }
    // Where the ruler stands (its x) for the current gesture; for tests and drawing.
    int RulerX(int labelWidth) const;

    static constexpr int kMaxZoom = 999;
    static constexpr int kMinZoom = 0;

private:
    int current_ = 0;
    int ruler_ = 0;
    int deadZone_ = 0;
    float rulerFraction_;
    float deadZoneFraction_;
    bool cancelled_ = false, zooming_ = false, active_ = false;
    int delayMs_;
    QRect client_;
    QPoint start_, point_;
    QPointer<QWidget> view_;
    CCameraChannel* channel_ = nullptr;
    CCommandThread* commands_ = nullptr;
};
