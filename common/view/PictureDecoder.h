#pragma once
// Decodes the pictures the windows show on a thread of its own, so that a window's thread never
// waits on a decode: a progressive picture of hundreds of scans costs a pass over the whole
// picture per scan, seconds for a large one, and the operator's clicks would wait behind it.
//
// Requests come from clients (a view, a thumbnail), each with at most one request waiting: a
// newer one replaces it. A request may say whether its picture is still wanted: one that nobody
// waits for any more is not begun, and a decode under way is given up as soon as it is not
// wanted (between the scans of a progressive picture), so a user stepping through pictures costs
// only the decode of the picture stepped onto. The decode is JpegImage's, through ViewFrame.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/base/JpegImage.h"
#include "common/base/WorkerThread.h"
#include "common/view/ViewFrame.h"

namespace vg {

class PictureDecoder : private WorkerThread {
public:
    // The decode: into the frame, true when the picture decoded; it ends early (false) when
    // stop says so.
    using Decode =
        std::function<bool(const uint8_t* jpeg, size_t size, ViewFrame& into, const JpegImage::DecodeStop& stop)>;
    // Called on the decoder's thread with the decoded picture (empty when it did not decode).
    using Done = std::function<void(ViewFrame&& frame, bool decoded)>;
    // Asked on the decoder's thread, before and during the decode: false once nobody waits for
    // the picture any more. Quick, and never waits on the window thread.
    using Wanted = std::function<bool()>;

    PictureDecoder();
    // Requests not begun are dropped; a decode under way is given up and handed to no one.
    ~PictureDecoder() override;

    // The process's decoder of shown pictures, started at its first request.
    static PictureDecoder& Shared();

    // Replaces the decode (tests: one that waits until it is let go).
    void SetDecode(Decode decode);

    // Queues a decode of the bytes (copied) for the client, any address unique while the client
    // lives, into `into` (a frame whose buffer is reused when large enough). A request of the
    // client not yet begun is dropped: done is never called for it. Without wanted the picture
    // is wanted until the decoder goes; with it, done is not called for a picture that was no
    // longer wanted when its decode ended early (a picture that decoded whole is handed over).
    void Post(const void* client, const uint8_t* jpeg, size_t size, ViewFrame into, Done done, Wanted wanted = {});
    // Drops the client's request not yet begun.
    void Drop(const void* client);

private:
    struct Request {
        const void* client = nullptr;
        std::vector<uint8_t> jpeg;
        ViewFrame frame;
        Done done;
        Wanted wanted;
    };

    void DoWork() override;

    std::mutex lock_;
    std::deque<Request> waiting_;
    Decode decode_;
    bool started_ = false;
    // Set under lock_; read without it by a decode under way, which then gives up.
    std::atomic<bool> closing_{false};
};

}  // namespace vg
