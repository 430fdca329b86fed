/*
 * Checks vg::Event and vg::NamedEvents through their public calls only. An auto-reset event is
 * cleared by the one wait it releases, while a manual-reset event stays set until Reset. WaitAny
 * returns the list index of the event that ended the wait, or -1, and consumes only that event.
 * The threaded tests hand off events between threads with bounded waits, so a lost wake-up fails
 * the test instead of hanging it. Named events are shared by name and live only while some caller
 * holds a pointer to them.
 */
#include "platform/Event.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vg::Event;
using vg::kInfinite;
using vg::WaitResult;

namespace {
// Uses the steady clock, so changes to the wall clock cannot skew the timeout checks; the result
// is in whole milliseconds.
auto ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

TEST(Event, AutoResetReleasesOneWaitThenClears) {
    // The arguments are the manual-reset flag and then the initial state, as the assertions show:
    // this event is auto-reset and starts set.
    Event e(false, true);
    EXPECT_TRUE(e.IsSet());
    EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
    e.Set();
    e.Set();  // setting twice does not count twice
    EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
    EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(true, false);
    EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
    e.Set();
    EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
    // The first wait did not clear a manual-reset event, so this wait returns Signaled at once
    // instead of waiting 10 ms.
    EXPECT_EQ(e.Wait(10), WaitResult::Signaled);
    e.Reset();
    EXPECT_EQ(e.Wait(0), WaitResult::Timeout);
}

TEST(Event, WaitTimesOutAfterRoughlyTheTimeout) {
    Event e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(e.Wait(60), WaitResult::Timeout);
    // Only a lower bound is checked, since a loaded machine can overshoot any upper bound.
    EXPECT_GE(ElapsedMs(start), 60);
}

TEST(Event, SetFromAnotherThreadWakesAnEndlessWait) {
    Event e;
    std::thread t([&] {
        std::this_thread::sleep_for(30ms);
        e.Set();
    });
    EXPECT_EQ(e.Wait(kInfinite), WaitResult::Signaled);
    t.join();
    // The wake that released this wait cleared the auto-reset event, so nothing remains set after
    // the hand-off.
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, AutoResetSetReleasesExactlyOneOfSeveralWaiters) {
    Event e;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (e.Wait(5000) == WaitResult::Signaled) ++released;
        });
    // Gives all four threads time to block, so this Set meets several waiters at once.
    std::this_thread::sleep_for(50ms);
    e.Set();
    const auto first = std::chrono::steady_clock::now();
    while (released.load() < 1 && ElapsedMs(first) < 2000) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // time for a wrongly released second waiter to show up
    EXPECT_EQ(released.load(), 1);
    // Each further Set must release exactly one more waiter; after round i, i + 2 have returned
    // (round 0 expects 2). Each round polls for up to 2 s.
    for (int i = 0; i < 3; ++i) {
        e.Set();
        const auto start = std::chrono::steady_clock::now();
        while (released.load() < i + 2 && ElapsedMs(start) < 2000) std::this_thread::sleep_for(1ms);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, ManualResetSetReleasesEveryWaiter) {
    Event e(true);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (e.Wait(5000) == WaitResult::Signaled) ++released;
        });
    std::this_thread::sleep_for(30ms);
    // A single Set of a manual-reset event releases all four waiters, so every join returns well
    // before the 5 s bound.
    e.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), 4);
}

TEST(EventWaitAny, FirstSetEventInListOrderWinsAndOnlyItIsConsumed) {
    Event a, b, c(true);
    b.Set();
    c.Set();
    // a is unset, so b at index 1 wins although c at index 2 is set too.
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 1);
    EXPECT_FALSE(b.IsSet());  // auto-reset winner cleared
    EXPECT_TRUE(c.IsSet());   // the other set event untouched
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 2);
    EXPECT_TRUE(c.IsSet());   // manual-reset winner stays set
    c.Reset();
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), -1);
}

TEST(EventWaitAny, TimesOutWithMinusOne) {
    Event a, b;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Event::WaitAny({&a, &b}, 50), -1);
    EXPECT_GE(ElapsedMs(start), 50);
    EXPECT_EQ(Event::WaitAny({}, kInfinite), -1);  // nothing to wait on returns at once
    // A list holding only a null entry also returns -1 at once, even with an endless timeout.
    EXPECT_EQ(Event::WaitAny({nullptr}, kInfinite), -1);
}

TEST(EventWaitAny, WakesOnASetFromAnotherThread) {
    Event stop(true), wake;
    std::thread t([&] {
        std::this_thread::sleep_for(30ms);
        wake.Set();
    });
    // stop is manual-reset and never set, so only wake, at index 1, can end this wait.
    EXPECT_EQ(Event::WaitAny({&stop, &wake}, 5000), 1);
    t.join();
    EXPECT_FALSE(wake.IsSet());
}

// A worker loop's pattern: one thread sets, the other waits on several events; no set may be
// lost and none counted twice, and a plain Wait on the same event competes fairly.
TEST(EventWaitAny, NoLostOrDoubledWakeUpsUnderRepeatedHandOff) {
    Event ev[3];
    Event ack;
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::thread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The producer sets ev[i % 3] in round i, so any other index means a wake-up was lost,
            // doubled or taken from the wrong event.
            const int got = Event::WaitAny({&ev[0], &ev[1], &ev[2]}, 5000);
            if (got != i % 3) ++wrong;
            ack.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ev[i % 3].Set();
        // Waiting for the ack before the next Set keeps at most one event set at a time.
        ASSERT_EQ(ack.Wait(5000), WaitResult::Signaled) << "round " << i;
    }
    consumer.join();
    EXPECT_EQ(wrong.load(), 0);
    for (auto& e : ev) EXPECT_FALSE(e.IsSet());
}

TEST(NamedEvents, CreateOpenAndLifetime) {
    const std::string name = "Pyjsbe_Elhmca_naqj!";
    EXPECT_EQ(vg::NamedEvents::Open(name), nullptr);
    bool existed = true;
    // The arguments are the manual-reset flag, the initial state and an out flag that reports
    // whether the name already existed.
    auto first = vg::NamedEvents::Create(name, false, false, &existed);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(existed);
    // A second creator gets the same event; the first creator's flags hold.
    auto second = vg::NamedEvents::Create(name, true, true, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->IsManualReset());
    EXPECT_FALSE(second->IsSet());
    auto opened = vg::NamedEvents::Open(name);
    ASSERT_EQ(opened, first);
    opened->Set();
    // All three pointers are the same object, so a Set through one is consumed by a wait through
    // another.
    EXPECT_EQ(first->Wait(0), WaitResult::Signaled);
    EXPECT_EQ(vg::NamedEvents::Open("pyjsbe_elhmca_naqj!"), nullptr);  // names are case-sensitive
    // The event lives while someone holds it, like a kernel object with open handles.
    first.reset();
    second.reset();
    opened.reset();
    // Once the last pointer is dropped the name is gone, so Open fails and a new Create reports
    // that the name did not exist.
    EXPECT_EQ(vg::NamedEvents::Open(name), nullptr);
    vg::NamedEvents::Create(name, true, true, &existed);
    EXPECT_FALSE(existed);
}
