#pragma once
// When a capture thread fetches its next frame: one frame interval after the last fetch began.
//
// A camera that streams at about the frame rate sends each picture at a moment of its own.
// Waking at a fixed phase and then waiting for the stream costs two wake-ups a frame (the sleep,
// then the picture); waking just after the picture came makes the fetch a read of bytes that are
// already there. So a fetch that had to wait for its picture moves the schedule to just after
// that picture (plus a little, for the camera's jitter). Only once in a row: a camera slower
// than the interval, or a single-image request that always takes a while, would otherwise
// stretch every interval and lower the frame rate.
#include <algorithm>
#include <chrono>

class CCapturePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit CCapturePacer(Clock::time_point start = Clock::now()) : last_(start) {}

    // The interval of a run (0: fetch as fast as the camera answers).
    void SetInterval(Clock::duration interval) {
        interval_ = std::max(interval, Clock::duration::zero());
        // Low: any wait on the stream is a second wake-up, and a fetch taken for a wait by
        // mistake (the thread was preempted) costs one interval a little longer, once.
        waitedFor_ = std::clamp<Clock::duration>(interval_ / 200, std::chrono::microseconds(250),
                                                 std::chrono::milliseconds(5));
        lag_ = std::clamp<Clock::duration>(interval_ / 10, std::chrono::milliseconds(1),
                                           std::chrono::milliseconds(20));
        lastWaited_ = false;
    }
    Clock::time_point NextFetch() const { return last_ + interval_; }
    // A fetch began at start and returned its picture at done.
    void OnFetch(Clock::time_point start, Clock::time_point done) {
        last_ = start;
        const bool waited = done - start > waitedFor_;
        if (waited && !lastWaited_ && interval_ > Clock::duration::zero()) last_ = done + lag_;
        lastWaited_ = waited;
    }

private:
    Clock::time_point last_;  // the schedule's reference: the next fetch is one interval after it
    Clock::duration interval_{};
    Clock::duration waitedFor_{};  // a fetch longer than this waited for its picture
    Clock::duration lag_{};        // how long after a picture's arrival the next fetch comes
    bool lastWaited_ = false;
};
