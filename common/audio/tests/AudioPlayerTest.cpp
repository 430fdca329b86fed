/*
 * Tests the sound player's streaming, one-shot and archive playback, plus its segment ring and its
 * archive file decoder. The fixture gives each test its own temporary folder and points the player
 * at a file device, so every sample the player outputs is recorded in out.raw. Results are checked
 * by comparing that recording with the queued samples or with the player's own decoding of each
 * ".adt" file. Streaming tests feed a CAudioQueue and poll the device's frame counter. Archive
 * tests build files in "cam", open an AudioIndex on that folder and ask the player for a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/audio/AudioStreamRing.h"
#include "common/audio/CDirectSoundPlayer.h"
#include "platform/sound/tests/SoundTestDevice.h"

namespace fs = std::filesystem;

namespace vg {
namespace {

using Clock = std::chrono::steady_clock;
// Every header time, t0 and gap below is counted in these player units, so 300 * kMs is 300 ms in
// the index's own scale.
constexpr uint64_t kMs = CDirectSoundPlayer::kMillisecond;
constexpr uint64_t kSec = CDirectSoundPlayer::kSecond;

// Polls every 5 ms and returns false once the deadline (20 s by default) has passed, so a stalled
// player fails an ASSERT_TRUE instead of hanging the test run.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel or repeated runs from sharing a folder;
        // remove_all clears anything a crashed earlier run left behind.
        root_ = fs::temp_directory_path() / ("vg_player_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "cam");
        out_ = (root_ / "out.raw").string();
        player_.SetDevice(test::FileSoundDevice(out_));
        player_.SetReport([](const std::string&) {});
    }
    void TearDown() override {
        // The stream is stopped before the folder goes, so no stream thread is still writing
        // out.raw while it is removed; the error_code overload keeps a failed removal from
        // throwing in TearDown.
        player_.StopStream();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // An ".adt" file of G.726 bytes (any byte is a valid pair of codes) with its header times.
    fs::path MakeAdt(const std::string& name, uint64_t start, uint64_t end, size_t payload, uint32_t codec = 1) {
        fs::path p = root_ / "cam" / name;
        std::ofstream out(p, std::ios::binary);
        // Header layout: a 4-byte codec id, then start and end times of 8 bytes each in host byte
        // order, then the payload.
        out.write(reinterpret_cast<const char*>(&codec), 4);
        out.write(reinterpret_cast<const char*>(&start), 8);
        out.write(reinterpret_cast<const char*>(&end), 8);
        // Seeding from the start time makes the payload the same for equal starts and different
        // between files, so a file played in the wrong place would not match.
        std::mt19937 rng(uint32_t(start / kMs));
        for (size_t i = 0; i < payload; ++i) out.put(char(rng() & 0xFF));
        return p;
    }
    std::vector<int16_t> Decoded(const fs::path& p) {
        CAudioDecoder d;
        // The reference is the player's own decoder, so these tests check which files are joined
        // and in what order, not the decoding itself.
        EXPECT_GT(CDirectSoundPlayer::DecodeAdtFile(&d, p.string()), 0u);
        return std::vector<int16_t>(d.GetOutput(), d.GetOutput() + d.GetOutputSize());
    }
    std::vector<int16_t> Played() { return test::ReadSamples(out_); }

    fs::path root_;
    std::string out_;
    CDirectSoundPlayer player_;
};

TEST_F(AudioPlayerTest, WithoutADeviceEveryOperationDoesNothing) {
    CDirectSoundPlayer player;
    int reports = 0;
    // A device name that cannot be opened: Init returns 0 and every later call must leave nothing
    // playing or streaming.
    player.SetDevice("vg_no_such_sound_device");
    player.SetReport([&](const std::string&) { ++reports; });
    EXPECT_EQ(player.Init(), 0);
    CAudioQueue queue;
    queue.SetChunkSize(2000);
    player.StartStream(&queue);
    EXPECT_FALSE(player.IsStreaming());
    int16_t s[2] = {1, 2};
    player.PlayBuffer({}, s, sizeof(s), false);
    EXPECT_FALSE(player.Output().IsPlaying());
    player.StopStream();
    // Exactly one report over all these calls, so the failure is told once and not again by each
    // operation that finds no device.
    EXPECT_EQ(reports, 1);
}

TEST_F(AudioPlayerTest, StreamPlaysQueuedChunksInOrderThenSilenceNeverAReplay) {
    // Init returns 1 when the file device opens.
    ASSERT_EQ(player_.Init(), 1);
    CAudioQueue queue;
    queue.SetMaxBlocks(10);
    queue.SetChunkSize(2000);
    queue.SetHighMark(2000);
    // Before StartStream there is no output buffer, so the mute request is dropped and the stream
    // later starts unmuted.
    player_.Mute();  // no buffer yet: nothing
    EXPECT_FALSE(player_.Output().Muted());
    player_.StartStream(&queue);
    ASSERT_TRUE(player_.IsStreaming());
    EXPECT_FALSE(player_.IsMuted());
    // An empty queue plays silence.
    ASSERT_TRUE(WaitFor([&] { return player_.Output().FramesWritten() >= 2000; }));

    std::vector<int16_t> speech(3000);
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = int16_t(i + 1);
    // Put takes a byte count: 1000 bytes are 500 samples, so the six puts cover speech exactly
    // once, back to back, as samples 1 to 3000.
    for (size_t i = 0; i < speech.size(); i += 500) queue.Put(&speech[i], 1000);
    ASSERT_TRUE(WaitFor([&] { return queue.QueuedBytes() == 0; }));
    // Counted when the queue empties; the last chunks may still sit in segments filled ahead,
    // which the wait below plays out.
    const uint64_t drained = player_.Output().FramesWritten();
    // Six more segments: every one of the ring has come round once more.
    ASSERT_TRUE(WaitFor([&] { return player_.Output().FramesWritten() >= drained + 7000; }));
    player_.StopStream();
    EXPECT_FALSE(player_.IsStreaming());

    std::vector<int16_t> played = Played();
    auto at = std::search(played.begin(), played.end(), speech.begin(), speech.end());
    ASSERT_NE(at, played.end());
    // Speech must appear once, unbroken, with only silence before and after it. A segment replayed
    // from an earlier round would show as nonzero samples after the match.
    EXPECT_TRUE(std::all_of(played.begin(), at, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(at + long(speech.size()), played.end(), [](int16_t v) { return v == 0; }));
}

// The output may read several segments before the stream thread wakes (it catches up after a
// stall, or the thread runs late): every chunk is still played once, in order, and a segment
// that was not filled in time is silent, never the sound of the round before.
TEST(AudioStreamRing, LateOrMergedWakesNeverReplayOrLoseAChunk) {
    // One chunk of 2000 bytes fills one 1000-sample segment exactly, and zero marks keep the
    // queue's event out of the way, so only the ring's notify event drives refills.
    constexpr size_t kSegment = 1000;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        CAudioQueue queue;
        queue.SetChunkSize(kSegment * 2);
        queue.SetHighMark(0);
        queue.SetLowMark(0);
        Event notify(false, false);
        AudioStreamRing ring(kSegment, CDirectSoundPlayer::kSegments, CDirectSoundPlayer::kLeadSegments, &notify);
        int16_t next = 1;
        std::vector<int16_t> played;
        for (int step = 0; step < 400; ++step) {
            if (rng() % 3 == 0 && queue.BlockCount() < 8) {
                // Each chunk holds its sequence number in every sample, so a played segment's
                // value names the chunk it came from and 0 means silence.
                const std::vector<int16_t> chunk(kSegment, next++);
                ASSERT_EQ(queue.Put(chunk.data(), uint32_t(kSegment * 2)), 1);
            }
            // From a single period up to four segments at once.
            std::vector<int16_t> out(1 + rng() % (4 * kSegment), -1);
            // Read always returns the full count asked for; where no chunk is ready the ring
            // supplies silence rather than a short read.
            ASSERT_EQ(ring.Read(out.data(), out.size()), out.size());
            played.insert(played.end(), out.begin(), out.end());
            // Half of the notifications are left unanswered for a step, so the reader can pass
            // several segments before a refill, which is the late-wake case.
            if (notify.IsSet() && rng() % 2 == 0) {
                notify.Reset();
                ring.Refill(&queue);
            }
        }
        int16_t last = 0;
        size_t chunks = 0;
        // The ring's output starts at a segment border, so every run of kSegment samples from 0
        // must be a single chunk or silence; a value mixed inside one segment would mean a torn
        // refill.
        for (size_t s = 0; s + kSegment <= played.size(); s += kSegment) {
            const int16_t v = played[s];
            ASSERT_TRUE(std::all_of(played.begin() + long(s), played.begin() + long(s + kSegment),
                                    [v](int16_t x) { return x == v; }))
                << "seed " << seed << " segment " << s / kSegment;
            if (v == 0) continue;
            ASSERT_EQ(v, last + 1) << "seed " << seed << " segment " << s / kSegment;  // no replay, no gap
            last = v;
            ++chunks;
        }
        // What was not played waits in the queue or in a segment filled ahead.
        EXPECT_LE(chunks + queue.BlockCount(), size_t(next - 1)) << seed;
        // At most kLeadSegments filled-ahead segments plus one partly read segment may hold chunks
        // that are neither counted as played nor still queued.
        EXPECT_GE(chunks + queue.BlockCount() + CDirectSoundPlayer::kLeadSegments + 1, size_t(next - 1)) << seed;
    }
}

TEST_F(AudioPlayerTest, MutedStreamStillDrainsTheQueueButWritesSilence) {
    ASSERT_EQ(player_.Init(), 1);
    CAudioQueue queue;
    queue.SetChunkSize(2000);
    queue.SetHighMark(2000);
    player_.StartStream(&queue);
    // Mute after StartStream, once the buffer exists, so it takes effect.
    player_.Mute();
    EXPECT_TRUE(player_.IsMuted());
    std::vector<int16_t> speech(4000, 1234);
    queue.Put(speech.data(), 2000);
    queue.Put(speech.data(), 2000);
    queue.Put(speech.data(), 2000);
    ASSERT_TRUE(WaitFor([&] { return queue.QueuedBytes() == 0; }));
    const uint64_t drained = player_.Output().FramesWritten();
    // Three 2000-byte chunks have left the queue, and 7000 more frames let them pass through the
    // ring; every recorded sample must still be zero.
    ASSERT_TRUE(WaitFor([&] { return player_.Output().FramesWritten() >= drained + 7000; }));
    player_.StopStream();
    std::vector<int16_t> played = Played();
    EXPECT_GT(played.size(), 7000u);
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t v) { return v == 0; }));
    // After the stream is gone there is no buffer to mute or unmute.
    player_.Unmute();
    // The mute state stays as it was because no stream buffer is left for Unmute to act on.
    EXPECT_TRUE(player_.IsMuted());
}

TEST_F(AudioPlayerTest, StopStreamWhileTheStreamThreadWorksNeverDeadlocks) {
    ASSERT_EQ(player_.Init(), 1);
    player_.StopStream();  // nothing streams: returns at once
    CAudioQueue queue;
    queue.SetChunkSize(2000);
    queue.SetHighMark(2000);
    std::atomic<bool> done{false};
    // The producer keeps the queue busy, so StopStream often lands while the stream thread is
    // taking from it or refilling.
    std::thread producer([&] {
        std::vector<int16_t> block(500, 7);
        while (!done.load()) {
            queue.Put(block.data(), 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 40; ++i) {
        player_.StartStream(&queue);
        // Odd rounds also mute, and the sleeps of 0 to 4 ms vary where in the thread's cycle the
        // stop arrives; the test passes simply by finishing.
        if (i % 2) player_.Mute();
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
        player_.StopStream();
    }
    done.store(true);
    producer.join();
    EXPECT_FALSE(player_.IsStreaming());
}

TEST_F(AudioPlayerTest, PlayBufferPlaysThePreparedSamplesOnce) {
    ASSERT_EQ(player_.Init(), 1);
    std::vector<int16_t> samples(1600);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(100 + i);
    // The length is in bytes, 1600 samples times 2.
    player_.PlayBuffer({8000, 1}, samples.data(), uint32_t(samples.size() * 2), false);
    EXPECT_FALSE(player_.IsMuted());
    // Returns true once playback has finished within 20 s; the recording must then start with
    // exactly these samples.
    ASSERT_TRUE(player_.Output().WaitIdle(20000));
    std::vector<int16_t> played = Played();
    ASSERT_GE(played.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played.begin()));
}

// Two files with a gap between the first's end and the second's start.
struct GapCase {
    uint64_t gap;
    bool secondPlays;
};

TEST_F(AudioPlayerTest, PlayFromArchiveJoinsFilesAtMost300MsApart) {
    ASSERT_EQ(player_.Init(), 1);
    const uint64_t t0 = 133000000000000000ull;
    // 300 ms is the largest gap that is still joined, 301 ms the smallest that is not, and 0 is a
    // file starting right where the previous one ends.
    for (const GapCase& c : {GapCase{300 * kMs, true}, GapCase{301 * kMs, false}, GapCase{0, true}}) {
        SCOPED_TRACE(c.gap / kMs);
        // The folder is rebuilt each round so the index sees only this case's two files.
        fs::remove_all(root_ / "cam");
        fs::create_directories(root_ / "cam");
        fs::path a = MakeAdt("1.adt", t0, t0 + kSec, 400);
        fs::path b = MakeAdt("2.adt", t0 + kSec + c.gap, t0 + 2 * kSec + c.gap, 600);
        AudioIndex index;
        ASSERT_EQ(index.Open((root_ / "cam").string(), false), 1);
        ASSERT_EQ(index.EntryCount(), 2u);

        // Asked for 500 ms into the first file, yet the recording starts with all of that file's
        // samples, so playback begins at the start of the file holding the time.
        player_.PlayFromArchive(&index, t0 + 500 * kMs);
        ASSERT_TRUE(player_.Output().WaitIdle(20000));
        std::vector<int16_t> expected = Decoded(a);
        std::vector<int16_t> second = Decoded(b);
        if (c.secondPlays) expected.insert(expected.end(), second.begin(), second.end());
        std::vector<int16_t> played = Played();
        ASSERT_GE(played.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
        EXPECT_TRUE(std::all_of(played.begin() + long(expected.size()), played.end(), [](int16_t v) { return v == 0; }));
        // The reported end is the end time of the last file played: 2 s plus the gap when joined,
        // else the first file's end.
        EXPECT_EQ(player_.LastArchiveEnd(), c.secondPlays ? t0 + 2 * kSec + c.gap : t0 + kSec);
        index.Close();
    }
}

TEST_F(AudioPlayerTest, PlayFromArchivePlaysNothingBetweenFilesOrForAnOverlongFile) {
    ASSERT_EQ(player_.Init(), 1);
    const uint64_t t0 = 133000000000000000ull;
    MakeAdt("1.adt", t0, t0 + kSec, 400);
    MakeAdt("2.adt", t0 + 2 * kSec, t0 + 3 * kSec, 400);
    // The third file claims a span of 6000 s, which is what makes it overlong.
    MakeAdt("3.adt", t0 + 10 * kSec, t0 + 10 * kSec + 6000 * kSec, 400);
    AudioIndex index;
    ASSERT_EQ(index.Open((root_ / "cam").string(), false), 1);
    // Times checked: the gap between files 1 and 2, the exact end of file 1, inside the overlong
    // file 3, and before any file; none may start playback.
    for (uint64_t t : {t0 + 1500 * kMs, t0 + kSec, t0 + 20 * kSec, t0 - kSec}) {
        player_.PlayFromArchive(&index, t);
        EXPECT_FALSE(player_.Output().IsPlaying()) << (t - t0) / kMs;
    }
}

TEST_F(AudioPlayerTest, ReadArchiveAudioFollowsTheToleranceAndTheEndTime) {
    const uint64_t t0 = 133000000000000000ull;
    fs::path a = MakeAdt("1.adt", t0, t0 + kSec, 300);
    // Gaps to the next file are 150 ms (a to b), 100 ms (b to c) and 151 ms (c to d), tested
    // against a 150 ms tolerance, so a gap equal to it joins.
    fs::path b = MakeAdt("2.adt", t0 + kSec + 150 * kMs, t0 + 2 * kSec, 360);
    fs::path c = MakeAdt("3.adt", t0 + 2 * kSec + 100 * kMs, t0 + 3 * kSec, 420);
    fs::path d = MakeAdt("4.adt", t0 + 3 * kSec + 151 * kMs, t0 + 4 * kSec, 480);
    AudioIndex index;
    ASSERT_EQ(index.Open((root_ / "cam").string(), false), 1);
    auto join = [&](std::vector<fs::path> files) {
        std::vector<int16_t> all;
        for (auto& f : files) {
            auto s = Decoded(f);
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    };
    struct Case {
        uint64_t from, to;
        std::vector<fs::path> files;
    };
    const Case cases[] = {
        {t0 + 10 * kMs, t0 + 60 * kSec, {a, b, c}},          // the 151 ms gap ends the range
        {t0 + 10 * kMs, t0 + 1500 * kMs, {a, b}},            // the file reaching `to` is the last
        {t0 + 10 * kMs, t0 + kSec, {a}},                     // an end equal to `to` counts
        {t0 + 3500 * kMs, t0 + 60 * kSec, {d}},
    };
    for (const Case& k : cases) {
        std::vector<int16_t> got;
        // The return value is in bytes, two per sample of the joined result.
        int64_t bytes = CDirectSoundPlayer::ReadArchiveAudio(&index, &got, k.from, k.to, 150 * kMs);
        std::vector<int16_t> expected = join(k.files);
        EXPECT_EQ(bytes, int64_t(expected.size() * 2));
        EXPECT_EQ(got, expected);
    }
    std::vector<int16_t> none;
    // From 1100 ms lies between a's end at 1000 ms and b's start at 1150 ms, so no file holds it
    // and the result is -1.
    EXPECT_EQ(CDirectSoundPlayer::ReadArchiveAudio(&index, &none, t0 + kSec + 100 * kMs, t0 + 60 * kSec, 150 * kMs), -1);
}

TEST_F(AudioPlayerTest, DecodeAdtFileUsesTheFilesCodecAndRefusesWhatItCannotRead) {
    const uint64_t t0 = 133000000000000000ull;
    CAudioDecoder d;
    EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, (root_ / "cam" / "missing.adt").string()), 0u);
    // Codec id 7 is not one the decoder knows, so the file gives 0 bytes.
    EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, MakeAdt("u.adt", t0, t0 + kSec, 100, 7).string()), 0u);
    // mu-law: one sample a byte; G.726 at 32 kbit/s: whole 60-byte blocks of 120 samples.
    EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, MakeAdt("m.adt", t0, t0 + kSec, 100, 0).string()), 200u);
    // 200 payload bytes hold three whole 60-byte blocks; the remaining 20 bytes are dropped,
    // giving 3 × 120 samples × 2 bytes.
    EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, MakeAdt("g.adt", t0, t0 + kSec, 200, 1).string()), 3u * 120 * 2);
    // A reader that needs only the start of a file decodes no more than it asks for.
    EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, (root_ / "cam" / "m.adt").string(), 40), 80u);
    // A limit of 130 on the G.726 file gives two whole blocks, and 40 on the mu-law file gives 80
    // bytes, rather than the whole payload.
    EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, (root_ / "cam" / "g.adt").string(), 130), 2u * 120 * 2);
    std::ofstream(root_ / "cam" / "short.adt") << "abc";
    // Three bytes cannot hold the 20-byte header.
    EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, (root_ / "cam" / "short.adt").string()), 0u);
}

// A file whose audio cannot be read is told from one that holds no audio (a device that sent
// nothing, or less than a G.726 block): a reader says the first and not the second.
TEST_F(AudioPlayerTest, DecodeAdtFileTellsAFileItCannotReadFromOneWithoutAudio) {
    const uint64_t t0 = 133000000000000000ull;
    fs::create_directories(root_ / "cam" / "folder.adt");
    std::ofstream(root_ / "cam" / "short.adt") << "abc";
    // The link points at a valid file, yet it is expected to be unreadable.
    fs::create_symlink(MakeAdt("target.adt", t0, t0 + kSec, 60, 1), root_ / "cam" / "link.adt");
    const struct {
        fs::path path;
        uint32_t bytes;
        bool unreadable;
    } cases[] = {
        {root_ / "cam" / "missing.adt", 0, true},
        {root_ / "cam" / "folder.adt", 0, true},
        {root_ / "cam" / "short.adt", 0, true},
        {root_ / "cam" / "link.adt", 0, true},
        {MakeAdt("unknown-codec.adt", t0, t0 + kSec, 100, 7), 0, true},
        {MakeAdt("header-only.adt", t0, t0 + kSec, 0, 1), 0, false},
        {MakeAdt("part-of-a-block.adt", t0, t0 + kSec, 30, 1), 0, false},
        {MakeAdt("whole.adt", t0, t0 + kSec, 60, 1), 240, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        CAudioDecoder d;
        // The flag starts as the opposite of the expected answer, so the check proves
        // DecodeAdtFile writes it in every case and does not just leave it alone.
        bool unreadable = !c.unreadable;
        // UINT32_MAX sets no limit. A header-only file or a 30-byte partial block gives 0 bytes
        // but is not unreadable, while one 60-byte block gives 120 samples, which is 240 bytes.
        EXPECT_EQ(CDirectSoundPlayer::DecodeAdtFile(&d, c.path.string(), UINT32_MAX, &unreadable), c.bytes);
        EXPECT_EQ(unreadable, c.unreadable);
    }
}

}  // namespace
}  // namespace vg
