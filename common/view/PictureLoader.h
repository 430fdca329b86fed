#pragma once
// A window's pictures, decoded by the picture decoder and handed back on the window's thread:
// Load asks for a picture and returns at once; the picture arrives later through the callback,
// from the event loop. Only the newest request arrives: a picture asked for before it is
// dropped, decoded or not, so a window that steps on shows where it stands and never an older
// picture after a newer one. A window that plays pictures in a row takes the pictures passed
// on the way as well (SetShowsPassed): when a picture takes longer to decode than a step, a
// newer one is always asked for before it arrives, and playback would show nothing at all.
// A decode whose picture would be dropped is given up where it stands, so the picture asked for
// last arrives in about its own decode time, however long the one before it would have taken.
#include <QObject>
#include <functional>
#include <memory>

#include "common/view/PictureDecoder.h"

namespace vg {

class PictureLoader : public QObject {
public:
    // shown runs on the loader's thread with the newest picture asked for (empty, decoded false,
    // when it could not be decoded). It takes the picture by swapping it with its own frame: the
    // frame it leaves behind is decoded into next, so a window stepping through pictures of one
    // size reuses two buffers.
    using Shown = std::function<void(ViewFrame& frame, bool decoded)>;

    PictureLoader(QObject* parent, Shown shown, PictureDecoder& decoder = PictureDecoder::Shared());
    // Never waits for a decode under way; it is given up.
    ~PictureLoader() override;

    // Asks for the picture in the bytes (copied: the caller's buffer may change at once). The
    // request's number: each is higher than the one before.
    uint64_t Load(const uint8_t* jpeg, size_t size);
    // Inside shown: the number of the request whose picture is being handed over (a window that
    // keeps something with each request, such as the picture's time, finds it by this number).
    uint64_t HandedOver() const { return floor_; }
    // Forgets the picture asked for (its decode is given up): nothing arrives until the next Load.
    void Cancel();
    // A picture was asked for and has not arrived yet.
    bool Loading() const { return loading_; }
    // Also hands over a picture asked for before the newest one when it has decoded (the
    // newest follows); never one asked for before the picture last handed over or before a
    // Cancel. Off, a decode under way is given up once a newer picture is asked for.
    void SetShowsPassed(bool on);

private:
    // What the decoder's thread reaches: the loader while it lives and the newest request.
    struct Link;
    void SetFloor(uint64_t ticket);

    Shown shown_;
    PictureDecoder& decoder_;
    std::shared_ptr<Link> link_;
    ViewFrame spare_;     // the buffer the next picture is decoded into
    uint64_t asked_ = 0;      // the newest request (window thread)
    uint64_t floor_ = 0;      // no request up to this one arrives (the last one handed over or cancelled)
    bool showsPassed_ = false;
    bool loading_ = false;
};

}  // namespace vg
