#include "common/view/PictureDecoder.h"

#include <algorithm>
#include <utility>

namespace vg {

namespace {

bool DecodeJpeg(const uint8_t* jpeg, size_t size, ViewFrame& into, const JpegImage::DecodeStop& stop) {
    return into.DecodeJpeg(jpeg, size, nullptr, stop);
}

}  // namespace

PictureDecoder::PictureDecoder() : WorkerThread("PicDecode"), decode_(DecodeJpeg) {}

PictureDecoder::~PictureDecoder() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        waiting_.clear();
        // The process's decoder goes at exit, after the windows and the application object:
        // a decode still under way is given up and handed to no one.
        closing_ = true;
    }
    Stop();
}

PictureDecoder& PictureDecoder::Shared() {
    static PictureDecoder decoder;
    return decoder;
}

void PictureDecoder::SetDecode(Decode decode) {
    std::lock_guard<std::mutex> lock(lock_);
    decode_ = decode ? std::move(decode) : Decode(DecodeJpeg);
}

void PictureDecoder::Post(const void* client, const uint8_t* jpeg, size_t size, ViewFrame into, Done done,
                          Wanted wanted) {
    Request request{client, std::vector<uint8_t>(jpeg, jpeg + (jpeg ? size : 0)), std::move(into), std::move(done),
                    std::move(wanted)};
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Request& r) { return r.client == client; });
        if (same != waiting_.end()) *same = std::move(request);
        else waiting_.push_back(std::move(request));
        if (!started_) started_ = Start() != 0;
    }
    Wake();
}

void PictureDecoder::Drop(const void* client) {
    std::lock_guard<std::mutex> lock(lock_);
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [&](const Request& r) { return r.client == client; }),
                   waiting_.end());
}

void PictureDecoder::DoWork() {
    for (;;) {
        Request request;
        Decode decode;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (waiting_.empty()) return;
            request = std::move(waiting_.front());
            waiting_.pop_front();
            decode = decode_;
        }
        // A picture that nobody waits for any more is not begun, and its decode ends as soon as
        // that is so: the request behind it, the picture now wanted, would wait for nothing.
        bool givenUp = false;
        const auto stop = [&] {
            if (closing_.load(std::memory_order_relaxed) || (request.wanted && !request.wanted())) givenUp = true;
            return givenUp;
        };
        if (stop()) continue;
        ViewFrame& frame = request.frame;
        const bool decoded = !request.jpeg.empty() && decode(request.jpeg.data(), request.jpeg.size(), frame, stop);
        if (!decoded && givenUp) continue;
        if (!decoded) frame.Clear();
        // Handed over under the lock, so that the destructor's close cannot come between the
        // test and the call (the call only posts the picture on).
        std::lock_guard<std::mutex> lock(lock_);
        if (closing_) return;
        if (request.done) request.done(std::move(frame), decoded);
    }
}

}  // namespace vg
