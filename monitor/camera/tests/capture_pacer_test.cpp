#include <gtest/gtest.h>

#include <chrono>

#include "monitor/camera/CapturePacer.h"

using namespace std::chrono_literals;
using Clock = CCapturePacer::Clock;

namespace {

const Clock::time_point t0{};

// A camera in simulation: pictures every `period` from `phase` on; a fetch at `at` takes the
// newest picture not taken yet when one arrived, else waits for the next one (as the stream
// driver does). Runs `frames` fetches paced by the pacer; counts the fetches that had to wait
// and returns the time of the last fetch.
struct SimulatedRun {
    int waits = 0;
    Clock::time_point last{};
};

SimulatedRun Simulate(Clock::duration interval, Clock::duration period, Clock::duration phase, Clock::duration fetchCost,
             int frames) {
    CCapturePacer pacer(t0);
    pacer.SetInterval(interval);
    SimulatedRun run;
    Clock::time_point taken = t0 - 1h;  // arrival of the picture taken last
    for (int i = 0; i < frames; ++i) {
        const Clock::time_point start = std::max(pacer.NextFetch(), run.last);
        // The newest arrival at or before start.
        Clock::time_point newest = t0 + phase;
        if (start >= newest) newest += (start - newest) / period * period;
        Clock::time_point done = start + fetchCost;
        if (newest > start || newest <= taken) {
            newest = newest <= taken ? taken + period : newest;
            done = newest + fetchCost;
            ++run.waits;
        }
        taken = newest;
        pacer.OnFetch(start, done);
        run.last = done;
    }
    return run;
}

}  // namespace

// The schedule itself: one interval after the fetch began; a wait for the picture moves it to
// just after that picture once, never twice in a row; no interval never shifts.
TEST(CapturePacer, FollowsThePictureOnceAndOtherwiseKeepsTheInterval) {
    CCapturePacer pacer(t0);
    pacer.SetInterval(100ms);
    EXPECT_EQ(pacer.NextFetch(), t0 + 100ms);
    pacer.OnFetch(t0 + 100ms, t0 + 100ms + 200us);  // the picture was there
    EXPECT_EQ(pacer.NextFetch(), t0 + 200ms);
    pacer.OnFetch(t0 + 200ms, t0 + 240ms);  // waited 40 ms for it
    EXPECT_EQ(pacer.NextFetch(), t0 + 240ms + 10ms + 100ms);
    pacer.OnFetch(t0 + 350ms, t0 + 390ms);  // waited again: no second shift
    EXPECT_EQ(pacer.NextFetch(), t0 + 450ms);
    pacer.OnFetch(t0 + 450ms, t0 + 450ms);
    pacer.OnFetch(t0 + 550ms, t0 + 600ms);  // a wait after one without: shifts again
    EXPECT_EQ(pacer.NextFetch(), t0 + 710ms);

    pacer.SetInterval(0ms);
    pacer.OnFetch(t0 + 1s, t0 + 1s + 300ms);
    EXPECT_EQ(pacer.NextFetch(), t0 + 1s);
}

// What the shift is for, and what it must not cost, over a run of simulated fetches.
TEST(CapturePacer, CameraAtTheFrameRateIsReadWithoutWaitingAndSlowFetchesKeepTheRate) {
    struct Case {
        const char* what;
        Clock::duration period, phase, fetchCost;
        int maxWaits;
        Clock::duration maxSpan;  // of 100 fetches at 100 ms
    };
    const Case cases[] = {
        // A stream at the frame rate, out of phase: after the first wait every picture is there.
        {"stream in step", 100ms, 37ms, 200us, 1, 10s + 100ms},
        {"stream just after the wake", 100ms, 101ms, 200us, 1, 10s + 150ms},
        // A single-image camera answering in 30 ms: the rate stays at one fetch per interval.
        {"slow single images", 1ms, 0ms, 30ms, 0, 10s + 100ms},
        // A stream faster than the frame rate: never a wait, never more than the rate.
        {"fast stream", 33ms, 5ms, 200us, 1, 10s + 100ms},
    };
    for (const Case& c : cases) {
        const SimulatedRun run = Simulate(100ms, c.period, c.phase, c.fetchCost, 100);
        EXPECT_LE(run.waits, c.maxWaits) << c.what;
        EXPECT_LE(run.last - t0, c.maxSpan) << c.what;
        EXPECT_GE(run.last - t0, 9900ms) << c.what;  // never faster than the frame rate
    }
}
