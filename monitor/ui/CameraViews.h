#pragma once
// The camera tile and the enlarged view as the main window creates them. A tile shows its
// camera's picture once a camera channel is attached; until then it is an empty, labelled tile.
#include <QWidget>
#include <string>

#include "monitor/core/RecorderSettings.h"
#include "platform/MessageTarget.h"

class CCameraChannel;

// The tile is its capture thread's MessageTarget: WM_USER+128 repaints the live picture.
class CCameraView : public QWidget, public vg::MessageTarget {
    Q_OBJECT
public:
    CCameraView(QWidget* parent, int index);

    int Index() const { return index_; }
    // What the layout configures for this tile (shown as its caption while it is empty).
    void SetConfigured(const vg::TileCamera& camera);
    const vg::TileCamera& Configured() const { return configured_; }
    // The attached camera's channel; null for an empty tile.
    CCameraChannel* Channel() const { return channel_; }
    void SetChannel(CCameraChannel* channel);
    bool IsRunning() const;
    // MessageTarget: queued, thread-safe.
    using vg::MessageTarget::Post;
    void Post(const vg::Message& message) override;
    void SetSelected(bool selected);
    bool IsSelected() const { return selected_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int index_;
    vg::TileCamera configured_;
    CCameraChannel* channel_ = nullptr;
    bool selected_ = false;
};

class CEnlargedView : public QWidget {
    Q_OBJECT
public:
    explicit CEnlargedView(QWidget* parent);
    void SetHotSpot(bool hotSpot) { hotSpot_ = hotSpot; }
    bool IsHotSpot() const { return hotSpot_; }
    void ShowView(CCameraView* view);
    CCameraView* Shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool hotSpot_ = false;
    CCameraView* shown_ = nullptr;
};
