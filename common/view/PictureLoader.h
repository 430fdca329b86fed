#pragma once
// A window's pictures, decoded by the picture decoder and handed back on the window's thread:
// Load asks for a picture and returns at once; the picture arrives later through the callback,
// from the event loop. Only the newest request arrives: a picture asked for before it is
// dropped, decoded or not, so a window that steps on shows where it stands and never an older
// picture after a newer one.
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
    // Never waits for a decode under way; its picture is dropped.
    ~PictureLoader() override;

    // Asks for the picture in the bytes (copied: the caller's buffer may change at once).
    void Load(const uint8_t* jpeg, size_t size);
    // Forgets the picture asked for: nothing arrives until the next Load.
    void Cancel();
    // A picture was asked for and has not arrived yet.
    bool Loading() const { return loading_; }

private:
    // What the decoder's thread reaches: the loader while it lives and the newest request.
    struct Link;

    Shown shown_;
    PictureDecoder& decoder_;
    std::shared_ptr<Link> link_;
    ViewFrame spare_;     // the buffer the next picture is decoded into
    uint64_t asked_ = 0;  // the newest request (window thread)
    bool loading_ = false;
};

}  // namespace vg
