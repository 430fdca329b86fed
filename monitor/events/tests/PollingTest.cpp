// The polling source against a small library that exports a poll function.
#include <gtest/gtest.h>

#include "monitor/events/CPollingEventGenerator.h"
#include "monitor/events/tests/ReceiverTestUtil.h"
#include "platform/DynamicLibrary.h"

using namespace receivers_test;

namespace {

std::string PollDescription(int id, int pin, int trigger, int frequency = 1,
                            const std::string& address = "10.0.0.9:21:80") {
    return "EVENTID=" + std::to_string(id) + ";EVENTTYPE=16;FREQUENCY=" + std::to_string(frequency) +
           ";INPUTPIN=" + std::to_string(pin) + ";IPADDRESS=" + address + ";PASSWORD=pw;TRIGGER=" +
           std::to_string(trigger);
}

struct PollFixture : ::testing::Test {
    vg::DynamicLibrary library;
    void (*set)(uint32_t, bool) = nullptr;
    int (*calls)() = nullptr;
    bool (*argsOk)() = nullptr;
    RecordingListener listener;
    CPollingEventGenerator generator;

    // A failed ASSERT here ends the test before its body runs. The final set(0, true) starts each
    // test from a successful poll with every input low.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.Load(POLL_STUB_PATH, &error)) << error;
        set = library.Function<void (*)(uint32_t, bool)>("PollStubSet");
        calls = library.Function<int (*)()>("PollStubCalls");
        argsOk = library.Function<bool (*)()>("PollStubArgsOk");
        ASSERT_TRUE(set && calls && argsOk);
        set(0, true);
    }
    // Stops the poll thread before the fixture's listener and library are destroyed.
    void TearDown() override { generator.Stop(); }
};

}  // namespace

// All three events use the same address, so they share one thread. With 0b101, bits 0 and 2 are
// high, which are inputs 1 and 3 (input n is bit n-1). Input 2 is low, so event 3, which triggers
// on high, stays quiet.
TEST_F(PollFixture, TwoInputsShareOneThreadAndOneCall) {
    set(0b101, true);
    ASSERT_EQ(generator.AddEvent(&listener, PollDescription(1, 1, 1), &library), 1);
    ASSERT_EQ(generator.AddEvent(&listener, PollDescription(2, 3, 1), &library), 2);
    ASSERT_EQ(generator.AddEvent(&listener, PollDescription(3, 2, 1), &library), 3);  // input 2 stays low
    EXPECT_EQ(generator.ThreadCount(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The 300 ms wait shows that AddEvent alone never polls.
    EXPECT_EQ(calls(), 0);  // nothing before Start
    generator.Start("");
    const auto ids = listener.WaitFor(2);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));  // ascending input order, one cycle
    // A single DoPoll call serves every input of the thread in a cycle.
    EXPECT_EQ(calls(), 1);
    EXPECT_TRUE(argsOk());
}

// Event 1 fires when input 2 is high; event 2 fires when input 4 is low. With state 0, only event
// 2 fires. After 0b0010, both fire in every period, in ascending input order, because the
// notification follows the level rather than a change.
TEST_F(PollFixture, LevelIsNotifiedEveryPeriodAndLowTriggersToo) {
    set(0, true);
    ASSERT_EQ(generator.AddEvent(&listener, PollDescription(1, 2, 1), &library), 1);
    ASSERT_EQ(generator.AddEvent(&listener, PollDescription(2, 4, 0), &library), 2);
    generator.Start("");
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{2});  // low right after start
    set(0b0010, true);
    const auto ids = listener.WaitFor(3, 3000);
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 2);
    // A failed poll notifies nothing; a stopped generator does not poll.
    set(0b0010, false);
    // The first wait lets a cycle already under way finish. The second spans a full period, and
    // the count must not grow during it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const size_t count = listener.Ids().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(listener.Ids().size(), count);
    generator.Stop();
    set(0b0010, true);
    const int before = calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_LE(calls(), before + 1);  // at most a cycle already under way
}

// Frequency 0 is clamped to kMinPeriodMs, so 1.5 s brings between one and three polls instead of a
// spin. The second event's 3600 on the same address does not replace the thread's period.
TEST_F(PollFixture, FrequencyZeroIsNoBusyLoopAndTheFirstPeriodStays) {
    ASSERT_EQ(generator.AddEvent(&listener, PollDescription(1, 1, 1, 0), &library), 1);
    ASSERT_EQ(generator.AddEvent(&listener, PollDescription(2, 2, 1, 3600), &library), 2);
    generator.Start("");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_GE(calls(), 1);
    EXPECT_LE(calls(), 3);
    EXPECT_EQ(CPollThread::PeriodFromFrequency(0), CPollThread::kMinPeriodMs);
    EXPECT_EQ(CPollThread::PeriodFromFrequency(-5), CPollThread::kMinPeriodMs);
    // The period is the frequency in seconds times 1000, so 10 gives 10000 ms. Huge values clamp
    // to kMaxPeriodMs and values at or below zero clamp to kMinPeriodMs.
    EXPECT_EQ(CPollThread::PeriodFromFrequency(10), 10000u);
    EXPECT_EQ(CPollThread::PeriodFromFrequency(INT32_MAX), CPollThread::kMaxPeriodMs);
}

TEST_F(PollFixture, RefusedDescriptions) {
    // Refused: input 0 and input 33 (outside 1..32), trigger 2 (neither 0 nor 1), and a
    // description with no FREQUENCY key whose IPADDRESS is "a".
    for (const std::string& d : {PollDescription(1, 0, 1), PollDescription(1, 33, 1), PollDescription(1, 1, 2),
                                 std::string("EVENTID=1;EVENTTYPE=16;INPUTPIN=1;IPADDRESS=a;PASSWORD=pw;TRIGGER=1")})
        EXPECT_EQ(generator.AddEvent(&listener, d, &library), 0) << d;
    // A library without the poll function, or none: no thread, refused.
    EXPECT_EQ(generator.AddEvent(&listener, PollDescription(2, 1, 1, 1, "10.0.0.8"), nullptr), 0);
    EXPECT_EQ(generator.ThreadCount(), 0u);
    std::ostringstream dump;
    generator.Dump(dump);
    // The exact dump for a generator where no description was ever accepted.
    EXPECT_EQ(dump.str(), "Polling EventGenerator\n   No events of this type defined\n");
}

TEST(PollThread, InputRangeIsChecked) {
    CPollingEventGenerator generator;
    // A thread built directly with no library and a 1000 ms period.
    CPollThread thread(&generator, nullptr, "a", "pw", 1000);
    EXPECT_THROW(thread.SetInput(0, true), std::out_of_range);
    EXPECT_THROW(thread.SetInput(33, true), std::out_of_range);
    // Input 32 is the highest accepted; 0 and 33 throw.
    EXPECT_NO_THROW(thread.SetInput(32, true));
    EXPECT_FALSE(thread.StartPolling());  // no library to poll through
}
