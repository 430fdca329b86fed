#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "monitor/camera/CapturePacer.h"

using namespace std::chrono_literals;
using Clock = CCapturePacer::Clock;

namespace {

const Clock::time_point t0{};

// How late the capture thread wakes for its n-th paced fetch.
using Lateness = std::function<Clock::duration(int n)>;
Clock::duration OnTime(int) { return {}; }

// A camera in simulation: pictures every `period` from `phase` on; a fetch at `at` takes the
// newest picture not taken yet when one arrived, else waits for the next one (as the stream
// driver does). Runs paced fetches until `until`, each woken `late(n)` after its deadline;
// counts the pictures stored and the fetches that had to wait, and returns the time of the last
// fetch.
struct SimulatedRun {
    int stored = 0;
    int waits = 0;
    Clock::time_point last{};
};

SimulatedRun Simulate(Clock::duration interval, Clock::duration period, Clock::duration phase,
                      Clock::duration fetchCost, Clock::time_point until, const Lateness& late = OnTime) {
    CCapturePacer pacer;
    pacer.Begin(t0, interval);
    SimulatedRun run;
    Clock::time_point taken = t0 - 1h;  // arrival of the picture taken last
    for (int n = 0;; ++n) {
        const Clock::time_point start = std::max(pacer.NextFetch() + late(n), run.last);
        if (start >= until) break;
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
        ++run.stored;
        pacer.OnFetch(start, done);
        run.last = done;
    }
    return run;
}

}  // namespace

// The schedule itself, step by step: deadlines on a grid whatever the fetches cost; a wait for
// the picture moves the grid to just after that picture once, never twice in a row; a fetch
// more than an interval behind leaves the missed deadlines out; no interval never waits.
TEST(CapturePacer, KeepsItsGridFollowsThePictureOnceAndNeverBursts) {
    struct Step {
        const char* what;
        Clock::duration start, done;  // of the fetch, from t0
        Clock::duration next;         // the deadline after it, from t0
    };
    const Step steps[] = {
        {"on time, picture there", 100ms, 100ms + 200us, 200ms},
        {"woken 30 ms late: the next wait is shorter", 230ms, 230ms + 200us, 300ms},
        {"woken 99 ms late", 399ms, 399ms + 200us, 400ms},
        {"waited 40 ms for the picture: just after it", 400ms, 440ms, 440ms + 10ms + 100ms},
        {"waited again: no second shift", 550ms, 590ms, 650ms},
        {"woken 350 ms late: the last deadline passed comes at once", 1000ms, 1000ms + 200us, 950ms},
        {"then back on the grid", 1000ms + 300us, 1000ms + 500us, 1050ms},
        {"a wait after one without shifts again", 1050ms, 1090ms, 1200ms},
        {"a reconnect of 2 s right after a wait: the last deadline passed", 1200ms, 3200ms, 3200ms},
        {"picture there", 3200ms, 3200ms + 200us, 3300ms},
        {"a reconnect of 2 s otherwise follows its first picture", 3300ms, 5300ms, 5410ms},
    };
    CCapturePacer pacer;
    pacer.Begin(t0, 100ms);
    EXPECT_EQ(pacer.NextFetch(), t0 + 100ms);
    for (const Step& s : steps) {
        pacer.OnFetch(t0 + s.start, t0 + s.done);
        EXPECT_EQ(pacer.NextFetch() - t0, s.next) << s.what;
    }

    pacer.Begin(t0 + 2s, 0ms);
    EXPECT_EQ(pacer.NextFetch(), t0 + 2s);
    pacer.OnFetch(t0 + 2s, t0 + 2s + 300ms);
    EXPECT_EQ(pacer.NextFetch(), t0 + 2s + 300ms);
}

// What the shift is for, and what it must not cost, over a run of simulated fetches.
TEST(CapturePacer, CameraAtTheFrameRateIsReadWithoutWaitingAndSlowFetchesKeepTheRate) {
    struct Case {
        const char* what;
        Clock::duration period, phase, fetchCost;
        int maxWaits;
    };
    const Case cases[] = {
        // A stream at the frame rate, out of phase: after the first wait every picture is there.
        {"stream in step", 100ms, 37ms, 200us, 1},
        {"stream just after the wake", 100ms, 101ms, 200us, 1},
        // A single-image camera answering in 30 ms: the rate stays at one fetch per interval.
        {"slow single images", 1ms, 0ms, 30ms, 0},
        // A stream faster than the frame rate: never a wait, never more than the rate.
        {"fast stream", 33ms, 5ms, 200us, 1},
    };
    for (const Case& c : cases) {
        const SimulatedRun run = Simulate(100ms, c.period, c.phase, c.fetchCost, t0 + 10s);
        EXPECT_LE(run.waits, c.maxWaits) << c.what;
        EXPECT_GE(run.stored, 99) << c.what;
        EXPECT_LE(run.stored, 100) << c.what;  // never faster than the frame rate
    }
}

// A camera sending 600 pictures a minute at 10 frames a second: the stored rate is the set rate
// however late the thread wakes, as long as it wakes before the next picture; each wake-up later
// than that costs the one picture it missed, and the rate after it is whole again.
TEST(CapturePacer, StoredRateIsTheSetRateUnderLateWakeUps) {
    uint32_t seed = 12345;
    auto jitter = [&seed](Clock::duration most) {
        seed = seed * 1103515245u + 12345u;
        return Clock::duration(std::chrono::microseconds((seed >> 8) % uint32_t(most / 1us)));
    };
    struct Case {
        const char* what;
        Lateness late;
        int minStored;
    };
    const Case cases[] = {
        {"on time", OnTime, 599},
        {"timer slack: always 10 ms late", [](int) { return 10ms; }, 599},
        {"busy machine: 0 to 40 ms late", [&](int) { return jitter(40ms); }, 599},
        // Until a fetch first waits, the grid need not lie just after the pictures: one picture
        // may be missed before it does.
        {"mostly 60 ms late", [&](int n) { return n % 7 ? 60ms : jitter(60ms); }, 598},
        // Twelve wake-ups a minute 250 ms late: twelve pictures missed at most, no more.
        {"a stall every 5 s", [](int n) { return n % 50 == 49 ? 250ms : 2ms; }, 599 - 12 * 2},
    };
    for (const Case& c : cases) {
        const SimulatedRun run = Simulate(100ms, 100ms, 37ms, 300us, t0 + 60s, c.late);
        EXPECT_GE(run.stored, c.minStored) << c.what;
        EXPECT_LE(run.stored, 600) << c.what;
    }
}
