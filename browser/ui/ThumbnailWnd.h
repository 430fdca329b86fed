#pragma once
// One of the six event thumbnails beside the picture: the first image of an event with its date
// and time; a click moves playback to the event. The picture is decoded by the picture decoder
// and drawn when it arrives.
#include <QWidget>

#include "browser/engine/PlaybackEngine.h"
#include "common/view/PictureLoader.h"
#include "common/view/ViewFrame.h"

class CThumbnailWnd : public QWidget, public vg::browser::ThumbnailSlot {
    Q_OBJECT
public:
    CThumbnailWnd(int id, QWidget* parent);

    void Clear() override;
    void Show(vg::browser::PlaybackEngine* owner, const vg::browser::EventEntry* entry, const uint8_t* jpeg,
              uint32_t length) override;
    void Invalidate() override { update(); }

    void SetEntry(const vg::browser::EventEntry* entry) { entry_ = entry; }
    void SetOwner(vg::browser::PlaybackEngine* owner) { owner_ = owner; }
    // Asks for the thumbnail's picture (none without bytes).
    void SetImage(const uint8_t* jpeg, uint32_t length);
    bool HasImage() const { return hasImage_; }
    // A picture was asked for and has not arrived yet.
    bool Loading() const { return loader_.Loading(); }
    const vg::browser::EventEntry* Entry() const { return entry_; }
    // The caption: the date on the first line, the time on the second, in the locale's forms.
    static QString Caption(uint64_t fileTime);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    bool hasImage_ = false;
    const vg::browser::EventEntry* entry_ = nullptr;
    vg::ViewFrame image_;
    vg::PictureLoader loader_;
    vg::browser::PlaybackEngine* owner_ = nullptr;
};
