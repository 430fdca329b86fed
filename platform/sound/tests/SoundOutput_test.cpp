/*
 * Drives SoundOutput against a device name that does not exist and against ALSA's file plugin.
 * After Stop, each test reads the file back to check the samples, whole frames, silence padding
 * and pacing. Ramp gives only non-zero values, so any zero in the file is silence the output
 * wrote. WaitFor polls FramesWritten while the writer runs.
 */
#include "platform/sound/SoundOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

#include "platform/sound/tests/SoundTestDevice.h"
#include "platform/tests/TempFolder.h"

namespace vg {
namespace {

using test::FileSoundDevice;
using test::ReadSamples;
using Clock = std::chrono::steady_clock;

// Polls every 5 ms until done is true or ms has passed (20 s by default); false on timeout.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<int16_t> Ramp(size_t n) {
    std::vector<int16_t> v(n);
    // Values run 1 to 30000 and then wrap to 1 (i = 30000 gives 1), never 0, so padding and muting
    // show up as zeros.
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(i % 30000 + 1);
    return v;
}

TEST(SoundOutput, MissingDeviceTurnsSoundOffWithOneReport) {
    std::vector<std::string> reports;
    SoundOutput out("vg_no_such_sound_device");
    out.SetReport([&](const std::string& text) { reports.push_back(text); });
    // Probe and both PlayBuffer calls fail, yet only one report goes out, because ReportOnce
    // latches until SetDevice.
    EXPECT_FALSE(out.Probe());
    int16_t s[4] = {1, 2, 3, 4};
    EXPECT_FALSE(out.PlayBuffer(s, 4, {}, false));
    EXPECT_FALSE(out.PlayBuffer(s, 4, {}, true));
    EXPECT_FALSE(out.IsPlaying());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("vg_no_such_sound_device"), std::string::npos);
    // A new device name may be reported again.
    out.SetDevice("vg_other_missing_device");
    EXPECT_FALSE(out.Probe());
    EXPECT_EQ(reports.size(), 2u);
}

TEST(SoundOutput, OneShotBufferReachesTheDeviceWholeAtThePaceOfPlaying) {
    test::TempFolder dir;
    std::string file = dir / "out.raw";
    SoundOutput out(FileSoundDevice(file));
    std::vector<int16_t> samples = Ramp(4000);  // half a second at 8000 Hz
    auto start = Clock::now();
    ASSERT_TRUE(out.PlayBuffer(samples.data(), samples.size(), {}, false));
    ASSERT_TRUE(out.WaitIdle(20000));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The file plugin takes samples at once; the output still plays them at 8000 a second
    // (less the latency it may run ahead).
    EXPECT_GE(took, 500 - int(SoundOutput::kLatencyMs) - 30);
    out.Stop();
    std::vector<int16_t> got = ReadSamples(file);
    ASSERT_GE(got.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), got.begin()));
    // Only silence pads the last period.
    EXPECT_TRUE(std::all_of(got.begin() + samples.size(), got.end(), [](int16_t v) { return v == 0; }));
    // Padding is less than one period: 4000 + 200 + 1.
    EXPECT_LT(got.size(), samples.size() + 8000 * SoundOutput::kPeriodMs / 1000 + 1);
}

TEST(SoundOutput, StereoAtAnotherRatePlaysWholeFrames) {
    test::TempFolder dir;
    std::string file = dir / "out.raw";
    SoundOutput out(FileSoundDevice(file));
    // 4411 samples; the buffer source trims them to 4410, that is 2205 stereo frames (100 ms at
    // 22050 Hz).
    std::vector<int16_t> samples = Ramp(2 * 2205 + 1);  // an odd sample is not a whole frame
    ASSERT_TRUE(out.PlayBuffer(samples.data(), samples.size(), {22050, 2}, false));
    ASSERT_TRUE(out.WaitIdle(20000));
    out.Stop();
    std::vector<int16_t> got = ReadSamples(file);
    ASSERT_GE(got.size(), samples.size() - 1);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end() - 1, got.begin()));
    EXPECT_EQ(got.size() % 2, 0u);
}

TEST(SoundOutput, MuteWritesSilenceAndPlayReplacesTheSourceWithoutReopening) {
    test::TempFolder dir;
    std::string file = dir / "out.raw";
    SoundOutput out(FileSoundDevice(file));
    std::vector<int16_t> tone(800, 1000);
    ASSERT_TRUE(out.PlayBuffer(tone.data(), tone.size(), {}, true));
    // 1600 frames is 200 ms at 8000 Hz, two passes of the 800-sample loop.
    ASSERT_TRUE(WaitFor([&] { return out.FramesWritten() >= 1600; }));
    out.SetMuted(true);
    uint64_t mutedAt = out.FramesWritten();
    // 3200 muted frames, 400 ms of silence, before the source is replaced.
    ASSERT_TRUE(WaitFor([&] { return out.FramesWritten() >= mutedAt + 3200; }));
    EXPECT_TRUE(out.IsPlaying());
    // A new source unmutes and plays on the open device.
    std::vector<int16_t> tail = Ramp(1200);
    ASSERT_TRUE(out.PlayBuffer(tail.data(), tail.size(), {}, false));
    EXPECT_FALSE(out.Muted());
    ASSERT_TRUE(out.WaitIdle(20000));
    out.Stop();

    std::vector<int16_t> got = ReadSamples(file);
    ASSERT_GE(got.size(), mutedAt + 3200 + tail.size());
    EXPECT_EQ(got[0], 1000);
    // The whole tail is there, right after a stretch of silence.
    auto at = std::search(got.begin(), got.end(), tail.begin(), tail.end());
    ASSERT_NE(at, got.end());
    size_t tailAt = size_t(at - got.begin());
    ASSERT_GE(tailAt, mutedAt + 1600);
    // The first 400 frames after mutedAt are skipped, allowing for a period read before the mute
    // was seen; the 1200 frames after them must be zero.
    EXPECT_TRUE(std::all_of(got.begin() + mutedAt + 400, got.begin() + mutedAt + 1600,
                            [](int16_t v) { return v == 0; }));
}

TEST(SoundOutput, StopEndsALoopAtOnceAndAStoppedOutputPlaysAgain) {
    test::TempFolder dir;
    SoundOutput out(FileSoundDevice(dir / "out.raw"));
    std::vector<int16_t> tone(80, 5);
    // No writer is joinable, so Stop only drops an empty source.
    out.Stop();  // nothing plays: returns at once
    ASSERT_TRUE(out.PlayBuffer(tone.data(), tone.size(), {}, true));
    ASSERT_TRUE(WaitFor([&] { return out.FramesWritten() > 0; }));
    out.Stop();
    EXPECT_FALSE(out.IsPlaying());
    // Play after Stop clears stop_ and starts a new writer; the one-shot tone finishes, so
    // WaitIdle returns true.
    ASSERT_TRUE(out.PlayBuffer(tone.data(), tone.size(), {}, false));
    EXPECT_TRUE(out.WaitIdle(20000));
}

}  // namespace
}  // namespace vg
