#pragma once
// The motion strip under the picture, and the window that owns the playback engine: it paints
// the strip the engine lays out, runs the playback timer and turns mouse drags into scrubbing.
#include <QTimer>
#include <QWidget>

#include "browser/engine/PlaybackEngine.h"

class CPlaybackWnd : public QWidget {
    Q_OBJECT
public:
    CPlaybackWnd(vg::browser::PlaybackHost* host, QWidget* parent);
    ~CPlaybackWnd() override;

    vg::browser::PlaybackEngine& Engine() { return engine_; }
    void StartTimer(int periodMs) { timer_.start(periodMs); }
    void StopTimer() { timer_.stop(); }
    bool TimerRunning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    vg::browser::PlaybackEngine engine_;
    QTimer timer_;
};
