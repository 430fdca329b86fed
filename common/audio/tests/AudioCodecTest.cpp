#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/audio/AudioCodec.h"
#include "common/audio/G726Step.h"

namespace fs = std::filesystem;

namespace vg {
namespace {

std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<int16_t> ReadS16(const fs::path& p) {
    auto b = ReadFile(p);
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

// ffmpeg is the reference peer for both codecs: it makes the coded streams and decodes them.
class FfmpegFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
        dir_ = fs::temp_directory_path() / ("vg_audio_codec_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    void Run(const std::string& args) {
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Two seconds of a tone with noise and a loud burst: exercises small and large steps.
    std::string Source() const {
        return "-f lavfi -i \"sine=frequency=440:sample_rate=8000:duration=3\" "
               "-f lavfi -i \"anoisesrc=r=8000:a=0.3:d=3:seed=7\" "
               "-filter_complex \"amix=inputs=2,volume=enable='between(t,1,2)':volume=2.5\" -ar 8000 -ac 1 ";
    }
    fs::path dir_;
};

TEST(MuLawTest, ExpansionExamples) {
    EXPECT_EQ(MuLawToLinear(0xFF), 0);
    EXPECT_EQ(MuLawToLinear(0x00), -32124);
    EXPECT_EQ(MuLawToLinear(0x7F), 0);
    EXPECT_EQ(MuLawToLinear(0x80), 32124);
}

// Every one of the 256 codes against ffmpeg's pcm_mulaw decoder, through the decoder front.
TEST_F(FfmpegFixture, MuLawMatchesFfmpegForEveryCode) {
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    {
        std::ofstream out(dir_ / "all.ul", std::ios::binary);
        out.write(reinterpret_cast<const char*>(codes.data()), 256);
    }
    Run("-f mulaw -ar 8000 -ac 1 -i " + (dir_ / "all.ul").string() + " -f s16le " + (dir_ / "all.raw").string());
    const auto ref = ReadS16(dir_ / "all.raw");
    ASSERT_EQ(ref.size(), 256u);

    CAudioDecoder d;
    ASSERT_EQ(d.SetCodec(kCodecMuLaw), 1);
    ASSERT_EQ(d.Decode(codes.data(), 256), 256);
    ASSERT_EQ(d.GetOutputSize(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(d.GetOutput()[i], ref[i]) << "code " << i;
}

// The same G.726 decoding step run with ffmpeg's two known departures from the recommendation:
// its MIX rounds (yl + (yu - yl/64) * al) / 64 as a whole, and its zero predictor leaks by 2^-8
// at every rate.
struct FfmpegRules {
    static int StepSize(const G726State& s) {
        const int al = s.ap >= 256 ? 64 : s.ap >> 2;
        return (s.yl + (s.yu - (s.yl >> 6)) * al) >> 6;
    }
    static int ZeroLeakShift(int) { return 8; }
};

// ffmpeg's "g726le" packs codes least significant bits first, as the cameras do ("g726" is
// the other bit order). Its decoder outputs the reconstructed signal times 4, as ours.
TEST_F(FfmpegFixture, G726MatchesFfmpeg) {
    for (int bits = 2; bits <= 5; ++bits) {
        SCOPED_TRACE(bits);
        const std::string coded = (dir_ / ("a" + std::to_string(bits) + ".g726")).string();
        const std::string raw = (dir_ / ("a" + std::to_string(bits) + ".raw")).string();
        Run(Source() + "-c:a g726le -b:a " + std::to_string(bits * 8) + "k -f data " + coded);
        Run("-f g726le -code_size " + std::to_string(bits) + " -sample_rate 8000 -i " + coded + " -f s16le " + raw);
        auto bytes = ReadFile(coded);
        const auto ref = ReadS16(raw);
        G726State st;
        ASSERT_EQ(G726InitState(&st, bits), 0);
        bytes.resize(bytes.size() / st.bytesPerBlock * st.bytesPerBlock);  // whole blocks
        const size_t samples = bytes.size() * 8 / bits;
        ASSERT_GE(samples, 23000u);
        ASSERT_GE(ref.size(), samples);

        // Every other block of the recommendation is bit-identical to ffmpeg: tables, bit
        // order, inverse quantizer, predictors, adaptation, output scaling.
        size_t mismatches = 0;
        uint32_t acc = 0;
        int have = 0;
        size_t pos = 0;
        for (size_t i = 0; i < samples; ++i) {
            if (have < bits) {
                acc |= uint32_t(bytes[pos++]) << have;
                have += 8;
            }
            if (DecodeStep<FfmpegRules>(&st, static_cast<int>(acc & ((1u << bits) - 1))) != ref[i]) ++mismatches;
            acc >>= bits;
            have -= bits;
        }
        EXPECT_EQ(mismatches, 0u);

        // The decoder itself follows the recommendation, so it stays within a rounding's reach
        // of ffmpeg without equalling it.
        G726State rec;
        ASSERT_EQ(G726InitState(&rec, bits), 0);
        std::vector<int16_t> out(samples);
        acc = 0;
        have = 0;
        pos = 0;
        for (size_t i = 0; i < samples; ++i) {
            if (have < bits) {
                acc |= uint32_t(bytes[pos++]) << have;
                have += 8;
            }
            out[i] = G726DecodeStep(&rec, static_cast<int>(acc & ((1u << bits) - 1)));
            acc >>= bits;
            have -= bits;
        }
        double signal = 0, noise = 0;
        for (size_t i = 0; i < samples; ++i) {
            signal += double(ref[i]) * ref[i];
            noise += double(out[i] - ref[i]) * (out[i] - ref[i]);
        }
        // (At 40 kbit/s ffmpeg's encoder leaks its zero predictor like the lower rates, so its
        // streams drift in any decoder that follows the recommendation: only the bit-exact check
        // above applies there.)
        if (bits != 5) {
            EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 35.0);
        }
        if (bits == 4) {
            // The codec the cameras use, through the front the callers hold: whole blocks of
            // codes, least significant bits first.
            CAudioDecoder front;
            ASSERT_EQ(front.SetCodec(kCodecG726), 1);
            ASSERT_EQ(front.Decode(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(samples));
            EXPECT_TRUE(std::equal(out.begin(), out.end(), front.GetOutput()));
        }
    }
}

// A stream split at any byte decodes as if it were whole.
TEST_F(FfmpegFixture, G726SplitStreamDecodesLikeWhole) {
    Run(Source() + "-c:a g726le -b:a 32k -f data " + (dir_ / "b.g726").string());
    const auto coded = ReadFile(dir_ / "b.g726");
    CAudioDecoder whole;
    whole.SetCodec(kCodecG726);
    const int n = whole.Decode(coded.data(), static_cast<int>(coded.size()));
    const std::vector<int16_t> expected(whole.GetOutput(), whole.GetOutput() + n);

    CAudioDecoder split;
    split.SetCodec(kCodecG726);
    std::vector<int16_t> got;
    size_t pos = 0;
    const size_t sizes[] = {200, 1, 59, 61, 0, 7, 333, 200};
    for (size_t k = 0; pos < coded.size(); ++k) {
        const size_t len = std::min(sizes[k % 8], coded.size() - pos);
        const int m = split.Decode(coded.data() + pos, static_cast<int>(len));
        ASSERT_GE(m, 0);
        if (m > 0) got.insert(got.end(), split.GetOutput(), split.GetOutput() + m);
        pos += len;
    }
    EXPECT_EQ(got, expected);
}

TEST(G726Test, BlockGeometry) {
    struct Case {
        int bits;
        int result;
        int bytesPerBlock;
    } cases[] = {{2, 0, 30}, {3, 0, 45}, {4, 0, 60}, {5, 0, 75}, {1, 1, 0}, {6, 1, 0}, {0, 1, 0}, {-4, 1, 0}};
    for (const auto& c : cases) {
        G726State st;
        EXPECT_EQ(G726InitState(&st, c.bits), c.result) << c.bits;
        if (c.result == 0) {
            EXPECT_EQ(st.bytesPerBlock, c.bytesPerBlock);
            EXPECT_EQ(st.codesPerBlock, 120);
            EXPECT_EQ(st.yl, 34816);
            EXPECT_EQ(st.yu, 544);
            EXPECT_EQ(st.dq[5], 32);
            EXPECT_EQ(st.sr[1], 32);
        }
    }
    CG726Decoder d;
    ASSERT_EQ(d.Init(), 1);
    EXPECT_EQ(d.State().bitsPerCode, 4);
    EXPECT_EQ(d.State().bytesPerBlock, 60);
}

// 200-byte chunks: 360, 360 and 480 samples with carries 20, 40 and 0, then again.
TEST(G726Test, ChunksAndCarry) {
    CG726Decoder d;
    ASSERT_EQ(d.Init(), 1);
    std::vector<uint8_t> chunk(200, 0x5A);
    const int samples[] = {360, 360, 480, 360, 360, 480};
    const size_t carry[] = {20, 40, 0, 20, 40, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.Decode(chunk.data(), 200), samples[i]) << i;
        EXPECT_EQ(d.CarryLength(), carry[i]) << i;
    }
    // Exactly one block, no carry.
    CG726Decoder one;
    one.Init();
    EXPECT_EQ(one.Decode(chunk.data(), 60), 120);
    EXPECT_EQ(one.CarryLength(), 0u);
    // Less than a block: no samples, every byte carried.
    EXPECT_EQ(one.Decode(chunk.data(), 25), 0);
    EXPECT_EQ(one.Decode(chunk.data(), 25), 0);
    EXPECT_EQ(one.CarryLength(), 50u);
    EXPECT_EQ(one.Decode(chunk.data(), 10), 120);
    EXPECT_EQ(one.CarryLength(), 0u);
}

TEST(AudioDecoderTest, FrontWithoutDecoder) {
    CAudioDecoder d;
    EXPECT_EQ(d.Init(), 0);
    uint8_t b[4] = {};
    EXPECT_EQ(d.Decode(b, 4), -1);
    EXPECT_EQ(d.GetOutput(), nullptr);
    EXPECT_EQ(d.GetOutputSize(), -1);
    EXPECT_EQ(d.SetCodec(2), 0);
    EXPECT_EQ(d.Decode(b, 4), -1);
    ASSERT_EQ(d.SetCodec(kCodecMuLaw), 1);
    EXPECT_EQ(d.Decode(b, 4), 4);
    d.FreeOutput();
    EXPECT_EQ(d.GetOutputSize(), 0);
    EXPECT_EQ(d.GetOutput(), nullptr);
    EXPECT_EQ(d.Decode(nullptr, 3), -1);
    d.DeleteCodec();
    EXPECT_EQ(d.Decode(b, 4), -1);
}

}  // namespace
}  // namespace vg
