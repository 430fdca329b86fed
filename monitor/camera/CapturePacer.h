#pragma once
// When a capture thread fetches its next frame: on a fixed grid, one frame interval apart.
//
// The stream hands out only its newest picture, so a fetch that comes late costs nothing as long
// as the next one comes on time; but a schedule counted from the moment each fetch began would
// carry every late wake-up (a busy machine, the kernel's timer slack) into all later fetches and
// lower the frame rate for good. So the deadlines are start + n * interval: a late fetch is
// followed by a shorter wait. A fetch more than a whole interval behind (a reconnect, a thread
// that did not run for a while) does not catch up with a burst: the deadlines missed are left
// out (their pictures are gone anyway) and the next one is the last that has passed.
//
// A camera that streams at about the frame rate sends each picture at a moment of its own.
// Waking at a fixed phase and then waiting for the stream costs two wake-ups a frame (the sleep,
// then the picture); waking just after the picture came makes the fetch a read of bytes that are
// already there. So a fetch that had to wait for its picture moves the grid to just after that
// picture (plus a little, for the camera's jitter). Only once in a row: a camera slower than
// the interval, or a single-image request that always takes a while, would otherwise stretch
// every interval and lower the frame rate.
#include <algorithm>
#include <chrono>

class CCapturePacer {
public:
    using Clock = std::chrono::steady_clock;

    // Begins a run: the first paced fetch is one interval after start (0: fetch as fast as the
    // camera answers).
    void Begin(Clock::time_point start, Clock::duration interval) {
        interval_ = std::max(interval, Clock::duration::zero());
        // Low: any wait on the stream is a second wake-up, and a fetch taken for a wait by
        // mistake (the thread was preempted) moves the grid by a little, once.
        waitedFor_ = std::clamp<Clock::duration>(interval_ / 200, std::chrono::microseconds(250),
                                                 std::chrono::milliseconds(5));
        lag_ = std::clamp<Clock::duration>(interval_ / 10, std::chrono::milliseconds(1),
                                           std::chrono::milliseconds(20));
        lastWaited_ = false;
        next_ = start + interval_;
    }
    Clock::time_point NextFetch() const { return next_; }
    // A fetch began at start and returned its picture at done.
    void OnFetch(Clock::time_point start, Clock::time_point done) {
        if (interval_ <= Clock::duration::zero()) {
            next_ = done;
            return;
        }
        const bool waited = done - start > waitedFor_;
        if (waited && !lastWaited_) {
            next_ = done + lag_ + interval_;
        } else {
            next_ += interval_;
            // More than a whole interval behind: leave the missed deadlines out, keep the phase.
            if (done - next_ >= interval_) next_ += (done - next_) / interval_ * interval_;
        }
        lastWaited_ = waited;
    }

private:
    Clock::time_point next_{};
    Clock::duration interval_{};
    Clock::duration waitedFor_{};  // a fetch longer than this waited for its picture
    Clock::duration lag_{};        // how long after a picture's arrival the next fetch comes
    bool lastWaited_ = false;
};
