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

// The same G.726 decoding step run with ffmpeg's mixing of the two scale factors.
struct FfmpegMix {
    static int StepSize(const G726State& s) {
        const int al = s.ap >= 256 ? 64 : s.ap >> 2;
        return (s.yl + (s.yu - (s.yl >> 6)) * al) >> 6;
    }
};

// ffmpeg's "g726le" packs codes least significant bits first, as the cameras do ("g726" is
// the other bit order). Its decoder outputs the reconstructed signal times 4, as ours.
TEST_F(FfmpegFixture, G726MatchesFfmpeg) {
    Run(Source() + "-c:a g726le -b:a 32k -f data " + (dir_ / "a.g726").string());
    Run("-f g726le -code_size 4 -sample_rate 8000 -i " + (dir_ / "a.g726").string() + " -f s16le " +
        (dir_ / "a.raw").string());
    auto coded = ReadFile(dir_ / "a.g726");
    const auto ref = ReadS16(dir_ / "a.raw");
    coded.resize(coded.size() / 60 * 60);  // whole blocks
    ASSERT_GE(coded.size(), 11000u);
    ASSERT_GE(ref.size(), coded.size() * 2);

    // Every block of the recommendation but the scale-factor mixing is bit-identical to ffmpeg:
    // tables, bit order, inverse quantizer, predictors, adaptation, output scaling.
    G726State st;
    ASSERT_EQ(G726InitState(&st, 4), 0);
    size_t mismatches = 0;
    for (size_t i = 0; i < coded.size() * 2; ++i) {
        const int code = (coded[i / 2] >> ((i & 1) * 4)) & 15;
        if (DecodeStep<FfmpegMix>(&st, code) != ref[i]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);

    // The decoder itself mixes as the recommendation prescribes (magnitude product rounded
    // toward zero), which ffmpeg does not: the two outputs stay within a rounding's reach.
    CAudioDecoder d;
    ASSERT_EQ(d.SetCodec(kCodecG726), 1);
    const int n = d.Decode(coded.data(), static_cast<int>(coded.size()));
    ASSERT_EQ(n, static_cast<int>(coded.size() * 2));
    double signal = 0, noise = 0;
    for (int i = 0; i < n; ++i) {
        signal += double(ref[i]) * ref[i];
        noise += double(d.GetOutput()[i] - ref[i]) * (d.GetOutput()[i] - ref[i]);
    }
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 35.0);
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
