/*
 * Drives WorkerThread through Counting, a subclass that counts calls to its three hooks, records
 * the thread name seen inside the thread and can hold DoWork on a condition variable until
 * Release. The tests cover start, wake and stop, wakes that coalesce while work is busy, periodic
 * work on a finite time-out, suspended starts, a failed init, and a stop from inside work followed
 * by a restart. Waits poll with Eventually, and fixed sleeps serve only to show that something
 * does not happen.
 */
#include "common/base/WorkerThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vg {
namespace {

using namespace std::chrono_literals;

// Polls until pred holds or 5 s pass.
template <class Pred>
bool Eventually(Pred pred) {
    // steady_clock keeps changes to the wall clock from stretching or cutting the wait.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class Counting : public WorkerThread {
public:
    explicit Counting(const char* name = "PvThrdLt") : WorkerThread(name) {}
    // Stopping in the derived destructor ends the thread before the members the hooks use are
    // destroyed.
    ~Counting() override { Stop(); }

    std::atomic<int> inits{0}, works{0}, exits{0};
    // Returned from InitThread; 0 ends the thread before any work, with exit code 1.
    int initResult = 1;
    // Returned from ExitThread and read back through GetExitCode after Stop.
    int exitResult = 7;
    std::string seenName;
    // Makes DoWork call Stop from the worker thread itself.
    bool stopInWork = false;

    // DoWork can be held until Release.
    std::mutex mu;
    std::condition_variable cv;
    bool hold = false;
    // True while DoWork waits on hold. It is read under mu so the test knows the worker is inside
    // work before it sends more wakes.
    bool inWork = false;
    void Release() {
        std::lock_guard<std::mutex> lock(mu);
        hold = false;
        cv.notify_all();
    }

protected:
    int InitThread() override {
        // Linux thread names hold at most 15 characters and a terminator, so 16 bytes read any
        // name in full.
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seenName = buf;
        ++inits;
        return initResult;
    }
    int ExitThread() override {
        ++exits;
        return exitResult;
    }
    void DoWork() override {
        {
            std::unique_lock<std::mutex> lock(mu);
            inWork = true;
            // The predicate covers spurious wakeups and a Release that came before the wait began.
            cv.wait(lock, [this] { return !hold; });
            inWork = false;
        }
        ++works;
        if (stopInWork) Stop();
    }
};

TEST(WorkerThreadTest, NamesKeepNineCharacters) {
    struct Case {
        const char* name;
        const char* kept;
    };
    // Names longer than nine characters are cut to nine; an empty name and a null name both give
    // an empty name.
    const Case cases[] = {{"PvThrdLt", "PvThrdLt"}, {"PvInetCon", "PvInetCon"},
                          {"ABCDEFGHIJKL", "ABCDEFGHI"}, {"", ""}, {nullptr, ""}};
    for (const Case& c : cases) {
        WorkerThread w(c.name);
        EXPECT_STREQ(w.GetName(), c.kept);
    }
    Counting w("ABCDEFGHIJKL");
    ASSERT_EQ(w.Start(), 1);
    ASSERT_TRUE(Eventually([&] { return w.inits == 1; }));
    w.Stop();
    EXPECT_EQ(w.seenName, "ABCDEFGHI");  // the thread carries the name for debuggers
    EXPECT_NE(w.GetThreadId(), 0u);
}

TEST(WorkerThreadTest, StartWakeStop) {
    Counting w;
    EXPECT_FALSE(w.IsRunning());
    // With kInfinite as the time-out, DoWork runs only after Wake.
    ASSERT_EQ(w.Start(0, kInfinite), 1);
    EXPECT_TRUE(w.IsRunning());
    ASSERT_TRUE(Eventually([&] { return w.inits == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.works, 0);  // infinite time-out: no work until woken

    w.Wake();
    ASSERT_TRUE(Eventually([&] { return w.works == 1; }));
    w.Wake();
    ASSERT_TRUE(Eventually([&] { return w.works == 2; }));

    // Start while running refuses but takes the new time-out.
    EXPECT_EQ(w.Start(0, 1234), 0);
    EXPECT_EQ(w.GetTimeout(), 1234u);

    w.Stop();
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.exits, 1);
    EXPECT_EQ(w.GetExitCode(), 7u);
    w.Stop();  // already ended: returns at once
    w.Wake();  // not running: nothing
    EXPECT_EQ(w.exits, 1);
}

TEST(WorkerThreadTest, WakesWhileBusyCoalesceIntoOneMoreWork) {
    Counting w;
    // Holding DoWork lets the wakes below arrive while the worker is busy.
    w.hold = true;
    ASSERT_EQ(w.Start(), 1);
    w.Wake();
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(w.mu);
        return w.inWork;
    }));
    // Five wakes during one run of work leave one pending wake, so exactly one more DoWork follows
    // the Release.
    for (int i = 0; i < 5; ++i) w.Wake();
    w.Release();
    ASSERT_TRUE(Eventually([&] { return w.works == 2; }));
    // The extra wait shows that no third run comes from the five wakes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(w.works, 2);
    w.Stop();
}

TEST(WorkerThreadTest, FiniteTimeoutWorksAtStartAndPeriodically) {
    Counting w;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(w.Start(0, 50), 1);
    ASSERT_TRUE(Eventually([&] { return w.works >= 1; }));
    ASSERT_TRUE(Eventually([&] { return w.works >= 4; }));
    // A 50 ms time-out does the first work at start, so four runs need at least three periods (150
    // ms); 140 ms allows for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);  // three periods at least
    w.Stop();
    EXPECT_EQ(w.exits, 1);
}

TEST(WorkerThreadTest, StartSuspendedRunsNothingUntilResume) {
    Counting w;
    // With kCreateSuspended the thread exists, so IsRunning is true, but InitThread has not run
    // yet.
    ASSERT_EQ(w.Start(WorkerThread::kCreateSuspended, 10), 1);
    EXPECT_TRUE(w.IsRunning());
    EXPECT_TRUE(w.IsSuspended());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.inits, 0);
    EXPECT_EQ(w.works, 0);
    EXPECT_EQ(w.Suspend(), 1u);  // already suspended

    // Suspend and Resume return the earlier suspend state: 1 if the worker was suspended, 0 if it
    // was not.
    EXPECT_EQ(w.Resume(), 1u);
    EXPECT_FALSE(w.IsSuspended());
    EXPECT_EQ(w.Resume(), 0u);  // not suspended
    ASSERT_TRUE(Eventually([&] { return w.inits == 1 && w.works >= 1; }));

    // A suspended worker does no further work.
    EXPECT_EQ(w.Suspend(), 0u);
    std::this_thread::sleep_for(100ms);  // work already under way finishes
    const int parked = w.works;
    std::this_thread::sleep_for(60ms);
    EXPECT_LE(w.works - parked, 0);
    EXPECT_EQ(w.Resume(), 1u);
    ASSERT_TRUE(Eventually([&] { return w.works > parked; }));
    w.Stop();
}

TEST(WorkerThreadTest, StopOfASuspendedWorkerReleasesAndJoinsIt) {
    Counting w;
    ASSERT_EQ(w.Start(WorkerThread::kCreateSuspended), 1);
    // Stop releases the suspended thread so it can end: ExitThread still runs once, and no work is
    // done.
    w.Stop();
    EXPECT_FALSE(w.IsRunning());
    EXPECT_FALSE(w.IsSuspended());
    EXPECT_EQ(w.works, 0);
    EXPECT_EQ(w.exits, 1);
}

TEST(WorkerThreadTest, FailedInitEndsWithExitCodeOne) {
    Counting w;
    // A failed InitThread skips both DoWork and ExitThread.
    w.initResult = 0;
    ASSERT_EQ(w.Start(0, 10), 1);
    ASSERT_TRUE(Eventually([&] { return !w.IsRunning(); }));
    EXPECT_EQ(w.GetExitCode(), 1u);
    EXPECT_EQ(w.exits, 0);
    EXPECT_EQ(w.works, 0);
    EXPECT_EQ(w.Suspend(), 0u);  // not running
}

TEST(WorkerThreadTest, StopFromInsideWorkEndsTheThreadAndItCanStartAgain) {
    Counting w;
    w.stopInWork = true;
    ASSERT_EQ(w.Start(), 1);
    w.Wake();
    // A Stop called inside DoWork ends the thread after that single run of work.
    ASSERT_TRUE(Eventually([&] { return !w.IsRunning(); }));
    EXPECT_EQ(w.works, 1);
    EXPECT_EQ(w.exits, 1);

    // The stop signalled to the first run does not end the second one.
    w.stopInWork = false;
    ASSERT_EQ(w.Start(), 1);
    std::this_thread::sleep_for(50ms);
    // The thread is still running 50 ms after the restart, so the earlier stop request did not
    // carry over into this run.
    EXPECT_TRUE(w.IsRunning());
    w.Wake();
    ASSERT_TRUE(Eventually([&] { return w.works == 2; }));
    w.Stop();
    EXPECT_EQ(w.exits, 2);
    // Each start runs InitThread once and ExitThread once.
    EXPECT_EQ(w.inits, 2);
}

}  // namespace
}  // namespace vg
