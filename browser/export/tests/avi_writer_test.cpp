// The AVI writer read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser/export/AviWriter.h"
#include "browser/export/tests/ExportFixture.h"
#include "platform/tests/TempFolder.h"

using vg::browser::CAviWriter;

namespace {

struct WriterCase {
    CAviWriter::Codec codec;
    int width, height;
    const char* probe;
    double tolerance;  // mean difference to libjpeg's own decode
};

class AviWriterFormats : public ::testing::TestWithParam<WriterCase> {};

// Frame count, size, rate and codec, and every frame upright and unskewed, also for a width
// whose rows need padding (350 * 3 is not a multiple of 4).
TEST_P(AviWriterFormats, FfmpegReadsEveryFrameAsRecorded) {
    const WriterCase c = GetParam();
    vg::test::TempFolder dir;
    const std::string path = dir / "out.avi";
    std::vector<std::vector<uint8_t>> jpegs;
    for (int i = 0; i < 5; ++i) jpegs.push_back(etest::Jpeg(c.width, c.height, i));
    {
        CAviWriter writer;
        ASSERT_EQ(writer.Open(path, c.width, c.height, 10, c.codec), 1) << writer.LastError();
        for (auto& j : jpegs) EXPECT_TRUE(writer.AddJpegFrame(j.data(), uint32_t(j.size())));
        EXPECT_EQ(writer.Close(), 1);
    }
    EXPECT_EQ(etest::Probe(path), c.probe);
    const auto frames = etest::Frames(path, dir / "frames.raw");
    const size_t frameBytes = size_t(c.width) * c.height * 3;
    ASSERT_EQ(frames.size(), frameBytes * jpegs.size());
    for (size_t i = 0; i < jpegs.size(); ++i) {
        vg::JpegImage decoded(jpegs[i].data(), uint32_t(jpegs[i].size()));
        EXPECT_LE(etest::MeanDifference(decoded.GetPixels(), frames.data() + i * frameBytes, frameBytes), c.tolerance)
            << "frame " << i;
    }
    if (c.codec == CAviWriter::Codec::MotionJpeg) {
        // The recorded JPEGs are in the file byte for byte.
        const auto file = etest::ReadFile(path);
        const std::string all(file.begin(), file.end());
        for (auto& j : jpegs) EXPECT_NE(all.find(std::string(j.begin(), j.end())), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Export, AviWriterFormats,
    ::testing::Values(WriterCase{CAviWriter::Codec::Uncompressed, 640, 480, "rawvideo,640,480,10/1,5", 0.0},
                      WriterCase{CAviWriter::Codec::Uncompressed, 350, 288, "rawvideo,350,288,10/1,5", 0.0},
                      WriterCase{CAviWriter::Codec::MotionJpeg, 640, 480, "mjpeg,640,480,10/1,5", 2.0},
                      WriterCase{CAviWriter::Codec::MotionJpeg, 350, 288, "mjpeg,350,288,10/1,5", 2.0}));

// Pictures of another size are resampled to the first one's; a time stamp goes through the
// stamper only when a time is given.
TEST(ExportAviWriter, ResamplesOtherSizesAndStampsOnlyWithATime) {
    vg::test::TempFolder dir;
    const std::string path = dir / "mixed.avi";
    int stamped = 0;
    {
        CAviWriter writer;
        writer.SetStamper([&](uint8_t* bgr, int w, int, uint64_t) {
            ++stamped;
            std::fill(bgr, bgr + size_t(w) * 3 * 4, 0);  // four black rows at the top
        });
        ASSERT_EQ(writer.Open(path, 320, 240, 5, CAviWriter::Codec::Uncompressed), 1);
        auto big = etest::Jpeg(640, 480, 1);
        EXPECT_TRUE(writer.AddJpegFrame(big.data(), uint32_t(big.size())));
        EXPECT_TRUE(writer.AddJpegFrame(big.data(), uint32_t(big.size()), etest::BaseTime()));
        const uint8_t junk[] = {1, 2, 3, 4};
        EXPECT_FALSE(writer.AddJpegFrame(junk, sizeof junk));  // skipped, the export goes on
    }
    EXPECT_EQ(stamped, 1);
    EXPECT_EQ(etest::Probe(path), "rawvideo,320,240,5/1,2");
    const auto frames = etest::Frames(path, dir / "f.raw");
    ASSERT_EQ(frames.size(), 320u * 240 * 3 * 2);
    const uint8_t* second = frames.data() + 320 * 240 * 3;
    EXPECT_GT(frames[0] + frames[1] + frames[2], 0);  // the unstamped frame's top left is the block
    EXPECT_EQ(second[0] + second[1] + second[2], 0);   // the stamp is at the top: frames are upright
}

// Before the file would pass its size limit the writer stops taking frames, and what it wrote
// is a complete file.
TEST(ExportAviWriter, StopsCleanlyAtTheSizeLimit) {
    vg::test::TempFolder dir;
    const std::string path = dir / "limit.avi";
    auto jpeg = etest::Jpeg(160, 120, 0);
    uint32_t written = 0;
    {
        CAviWriter writer;
        writer.SetSizeLimit(224 + 10 * (jpeg.size() + 8 + 16) + 8);
        ASSERT_EQ(writer.Open(path, 160, 120, 15, CAviWriter::Codec::MotionJpeg), 1);
        for (int i = 0; i < 20; ++i) writer.AddJpegFrame(jpeg.data(), uint32_t(jpeg.size()));
        EXPECT_TRUE(writer.SizeLimitReached());
        written = writer.FrameCount();
    }
    EXPECT_GE(written, 9u);
    EXPECT_LT(written, 20u);
    EXPECT_EQ(etest::Probe(path), "mjpeg,160,120,15/1," + std::to_string(written));
}

// A write that fails part way (here the file-size limit of the process) leaves a file whose
// sizes and index cover exactly the frames written before it.
TEST(ExportAviWriter, AWriteFailureStillLeavesAValidFile) {
    vg::test::TempFolder dir;
    const std::string path = dir / "failed.avi";
    const auto jpeg = etest::Jpeg(160, 120, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for two frames and a little more, but not for the index after them.
        const rlimit limit{224 + 2 * (160 * 120 * 3 + 8) + 20, 224 + 2 * (160 * 120 * 3 + 8) + 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        CAviWriter writer;
        if (!writer.Open(path, 160, 120, 15, CAviWriter::Codec::Uncompressed)) _exit(2);
        int frames = 0;
        while (frames < 100 && writer.AddJpegFrame(jpeg.data(), uint32_t(jpeg.size()))) ++frames;
        writer.Close();
        _exit(frames < 100 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto file = etest::ReadFile(path);
    ASSERT_GE(file.size(), 224u);
    const uint32_t riff = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    EXPECT_EQ(riff + 8, file.size());
    const std::string probe = etest::Probe(path);
    EXPECT_EQ(probe, "rawvideo,160,120,15/1,2");
}

// Frames far smaller than a write buffer: a failure that comes several frames after they were
// handed over must not leave any of them in the index unless its bytes are in the file.
TEST(ExportAviWriter, OnlyFramesWhoseBytesReachedTheFileAreIndexed) {
    vg::test::TempFolder dir;
    const std::string path = dir / "small.avi";
    constexpr uint32_t kChunk = 16 * 16 * 3 + 8;
    constexpr uint64_t kLimit = 224 + 3 * kChunk + 100;  // three frames and part of a fourth
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        CAviWriter writer;
        if (!writer.Open(path, 16, 16, 15, CAviWriter::Codec::Uncompressed)) _exit(2);
        const uint8_t px[16 * 16 * 3] = {90, 90, 90};
        int frames = 0;
        while (frames < 40 && writer.WriteFrame(px, 16, 16)) ++frames;
        const uint32_t indexed = writer.FrameCount();
        writer.Close();
        _exit(frames < 40 && indexed == 3 ? 0 : 10 + int(indexed));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the frames the writer indexed";
    const auto file = etest::ReadFile(path);
    ASSERT_GE(file.size(), 224u);
    const auto at = [&](size_t o) { return file[o] | file[o + 1] << 8 | file[o + 2] << 16 | uint32_t(file[o + 3]) << 24; };
    EXPECT_EQ(at(4) + 8, file.size());
    EXPECT_EQ(at(32 + 16), 3u);  // the main header's frame count
    EXPECT_EQ(file.size(), 224u + 3 * kChunk + 8 + 3 * 16);  // the index over the partial fourth
    EXPECT_EQ(etest::Probe(path), "rawvideo,16,16,15/1,3");
}

TEST(ExportAviWriter, OpenFailsOnAnUnwritablePath) {
    CAviWriter writer;
    EXPECT_EQ(writer.Open("/nonexistent-folder/x.avi", 64, 64, 15, CAviWriter::Codec::Uncompressed), 0);
    EXPECT_FALSE(writer.LastError().empty());
    const uint8_t px[64 * 64 * 3] = {};
    EXPECT_FALSE(writer.WriteFrame(px, 64, 64));
}

}  // namespace
