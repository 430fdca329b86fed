#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "common/audio/CAudioQueue.h"

namespace vg {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t start) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

TEST(AudioQueueTest, DefaultsAndSettings) {
    CAudioQueue q;
    EXPECT_EQ(q.MaxBlocks(), 1000u);
    EXPECT_EQ(q.HighMark(), 20480u);
    EXPECT_EQ(q.LowMark(), 601u);
    EXPECT_EQ(q.Name(), "No name!");
    EXPECT_EQ(q.QueuedBytes(), 0u);
    EXPECT_FALSE(q.DataEvent().IsSet());
    EXPECT_TRUE(q.DataEvent().IsManualReset());
    EXPECT_NE(q.StatusMessage(), 0u);
    CAudioQueue other;
    EXPECT_EQ(q.StatusMessage(), other.StatusMessage());  // one registered message
}

// The event rises only above the high mark and falls only below the low mark.
TEST(AudioQueueTest, HighAndLowMarks) {
    CAudioQueue q;
    q.SetHighMark(1024);
    q.SetLowMark(200);
    std::vector<uint8_t> block(512, 7), out(2048);
    ASSERT_EQ(q.Put(block.data(), 512), 1);
    ASSERT_EQ(q.Put(block.data(), 512), 1);
    EXPECT_EQ(q.QueuedBytes(), 1024u);
    EXPECT_FALSE(q.DataEvent().IsSet()) << "equal to the high mark does not set the event";
    ASSERT_EQ(q.Put(block.data(), 1), 1);
    EXPECT_TRUE(q.DataEvent().IsSet());

    ASSERT_EQ(q.Get(out.data(), 825), 1);  // 200 left
    EXPECT_EQ(q.QueuedBytes(), 200u);
    EXPECT_TRUE(q.DataEvent().IsSet()) << "equal to the low mark does not reset the event";
    ASSERT_EQ(q.Get(out.data(), 1), 1);  // from the carry
    EXPECT_FALSE(q.DataEvent().IsSet());
    // Between the marks the event stays down until the high mark is passed again.
    ASSERT_EQ(q.Put(block.data(), 512), 1);
    EXPECT_FALSE(q.DataEvent().IsSet());
}

// Consumer and producer see the same byte stream whatever the block and chunk sizes, blocks
// longer than the carry buffer included; the carry never holds more than its 2048 bytes.
TEST(AudioQueueTest, CarryKeepsTheByteStream) {
    CAudioQueue q;
    q.SetMaxBlocks(1u << 20);
    std::mt19937 rng(12345);
    std::deque<uint8_t> model;
    uint8_t next = 0;
    for (int round = 0; round < 4000; ++round) {
        if (rng() % 2) {
            const size_t n = rng() % 5000;  // up to more than twice the carry
            std::vector<uint8_t> b(n);
            for (auto& x : b) x = next++;
            ASSERT_EQ(q.Put(b.data(), static_cast<uint32_t>(n)), 1);
            model.insert(model.end(), b.begin(), b.end());
        } else {
            const uint32_t n = rng() % 3000;
            std::vector<uint8_t> out(n + 1, 0xEE);
            const int r = q.Get(out.data(), n);
            if (n > model.size()) {
                EXPECT_EQ(r, 0);
            } else {
                ASSERT_EQ(r, 1);
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, model.begin()));
                EXPECT_EQ(out[n], 0xEE) << "no byte written past the request";
                model.erase(model.begin(), model.begin() + n);
            }
        }
        ASSERT_EQ(q.QueuedBytes(), model.size());
        ASSERT_LE(q.CarryFill(), CAudioQueue::kCarrySize);
    }
}

TEST(AudioQueueTest, GetEdges) {
    CAudioQueue q;
    auto a = Bytes(100, 0), b = Bytes(100, 100);
    q.Put(a.data(), 100);
    q.Put(b.data(), 100);
    std::vector<uint8_t> out(300);
    EXPECT_EQ(q.Get(out.data(), 0), 1);
    EXPECT_EQ(q.QueuedBytes(), 200u);
    EXPECT_EQ(q.Get(out.data(), 201), 0);
    EXPECT_EQ(q.QueuedBytes(), 200u);
    // Ends exactly at a block boundary: nothing is carried.
    ASSERT_EQ(q.Get(out.data(), 100), 1);
    EXPECT_EQ(q.CarryFill(), 0u);
    EXPECT_EQ(q.BlockCount(), 1u);
    // Splits the second block: its tail waits in the carry.
    ASSERT_EQ(q.Get(out.data(), 30), 1);
    EXPECT_EQ(q.CarryFill(), 70u);
    EXPECT_EQ(out[0], 100);
    // Exactly what is queued empties queue and carry and drops the event.
    q.SetHighMark(10);
    q.Put(a.data(), 50);
    EXPECT_TRUE(q.DataEvent().IsSet());
    ASSERT_EQ(q.Get(out.data(), 120), 1);
    EXPECT_EQ(q.QueuedBytes(), 0u);
    EXPECT_EQ(q.CarryFill(), 0u);
    EXPECT_EQ(q.BlockCount(), 0u);
    EXPECT_FALSE(q.DataEvent().IsSet());
}

TEST(AudioQueueTest, MaximumBlocks) {
    CAudioQueue q;
    q.SetMaxBlocks(10);
    uint8_t b[4] = {1, 2, 3, 4};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(q.Put(b, 4), 1) << i;
    EXPECT_EQ(q.Put(b, 4), 0);
    EXPECT_EQ(q.BlockCount(), 11u);
    EXPECT_EQ(q.QueuedBytes(), 44u);
    // A block split into pieces must fit whole.
    CAudioQueue r;
    r.SetMaxBlocks(2);
    std::vector<uint8_t> big(3 * CAudioQueue::kCarrySize);
    EXPECT_EQ(r.Put(big.data(), static_cast<uint32_t>(big.size())), 1);
    EXPECT_EQ(r.BlockCount(), 3u);
    EXPECT_EQ(r.Put(b, 4), 0);
}

TEST(AudioQueueTest, StatusMessages) {
    CAudioQueue q;
    MessageQueue target;
    q.SetNotifyTarget(&target);
    auto a = Bytes(100, 0);
    q.Put(a.data(), 100);
    auto m = target.Take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, q.StatusMessage());
    EXPECT_EQ(m->wParam, 100u);
    EXPECT_EQ(m->lParam, 0);
    std::vector<uint8_t> out(100);
    ASSERT_EQ(q.Get(out.data(), 40), 1);  // consumes a block: posts the new level
    m = target.Take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wParam, 60u);
    ASSERT_EQ(q.Get(out.data(), 30), 1);  // wholly from the carry: no post
    EXPECT_FALSE(target.Take());
    q.SetNotifyTarget(nullptr);
    q.Put(a.data(), 10);
    EXPECT_FALSE(target.Take());
}

// What a driver sees: the plain C record.
TEST(AudioQueueTest, SinkRecord) {
    CAudioQueue q;
    const VgAudioSink* sink = q.Sink();
    ASSERT_NE(sink, nullptr);
    sink->setFormat(sink->context, VG_AUDIO_CODEC_G726, 200);
    EXPECT_EQ(q.CodecId(), 1u);
    EXPECT_EQ(q.ChunkSize(), 200u);
    auto a = Bytes(200, 0);
    EXPECT_EQ(sink->put(sink->context, a.data(), 200), 1);
    EXPECT_EQ(sink->put(sink->context, a.data(), -1), 0);
    EXPECT_EQ(sink->put(sink->context, nullptr, 5), 0);
    EXPECT_EQ(q.QueuedBytes(), 200u);
    std::vector<uint8_t> big(VG_AUDIO_MAX_BLOCK + 500, 9);
    EXPECT_EQ(sink->put(sink->context, big.data(), static_cast<int>(big.size())), 1);
    EXPECT_EQ(q.BlockCount(), 3u);
}

// A producer thread and a consumer that waits on the event and drains chunk by chunk.
TEST(AudioQueueTest, ProducerAndConsumerThreads) {
    CAudioQueue q;
    q.SetHighMark(1024);
    q.SetLowMark(200);
    q.SetMaxBlocks(100000);
    constexpr int kBlocks = 2000;
    std::thread producer([&] {
        std::vector<uint8_t> b(200);
        for (int i = 0; i < kBlocks; ++i) {
            for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(i * 200 + k);
            ASSERT_EQ(q.Put(b.data(), 200), 1);
        }
    });
    std::vector<uint8_t> got;
    std::vector<uint8_t> chunk(200);
    while (got.size() < size_t(kBlocks) * 200 - 1024) {
        if (q.DataEvent().Wait(2000) != WaitResult::Signaled) break;
        while (q.Get(chunk.data(), 200)) got.insert(got.end(), chunk.begin(), chunk.end());
    }
    producer.join();
    while (q.Get(chunk.data(), 200)) got.insert(got.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(got.size(), size_t(kBlocks) * 200);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<uint8_t>(i)) << i;
}

}  // namespace
}  // namespace vg
