// The AVI writer read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser/export/AviWriter.h"
#include "browser/export/TimeStampText.h"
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

uint32_t At32(const std::vector<uint8_t>& file, size_t o) {
    return file[o] | file[o + 1] << 8 | file[o + 2] << 16 | uint32_t(file[o + 3]) << 24;
}
std::string CodeAt(const std::vector<uint8_t>& file, size_t o) { return std::string(file.begin() + long(o), file.begin() + long(o) + 4); }

// The top-level RIFF lists of a file: their types and sizes, which must tile the whole file.
std::vector<std::pair<std::string, uint32_t>> RiffLists(const std::vector<uint8_t>& file) {
    std::vector<std::pair<std::string, uint32_t>> lists;
    size_t at = 0;
    while (at + 12 <= file.size() && CodeAt(file, at) == "RIFF") {
        lists.push_back({CodeAt(file, at + 8), At32(file, at + 4)});
        at += 8 + At32(file, at + 4);
    }
    EXPECT_EQ(at, file.size()) << "the RIFF lists do not end where the file ends";
    return lists;
}

// Past the first RIFF list the file goes on in "AVIX" lists (lists of three frames stand in for
// the 1 GiB ones here): ffprobe and ffmpeg read every frame in order through the OpenDML indexes,
// while the main header and the plain index describe the first list alone, as readers of the
// plain form expect.
TEST_P(AviWriterFormats, OpenDmlFileHoldsEveryFrameAcrossRiffLists) {
    const WriterCase c = GetParam();
    vg::test::TempFolder dir;
    const std::string path = dir / "long.avi";
    constexpr int kFrames = 24;
    const int w = c.width / 4, h = c.height / 4;
    const bool raw = c.codec == CAviWriter::Codec::Uncompressed;
    std::vector<std::vector<uint8_t>> jpegs;
    size_t largest = raw ? size_t((w * 3 + 3) & ~3) * h : 0;
    for (int i = 0; i < kFrames; ++i) {
        jpegs.push_back(etest::Jpeg(w, h, i));
        if (!raw) largest = std::max(largest, jpegs.back().size());
    }
    // Room for about three frames and their index entries in each list.
    const uint64_t kRiff = 3 * (largest + 8 + 24) + 2048;
    uint32_t riffs = 0;
    {
        CAviWriter writer;
        writer.SetRiffLimits(kRiff, 64);
        ASSERT_EQ(writer.Open(path, w, h, 10, c.codec), 1) << writer.LastError();
        for (auto& j : jpegs) ASSERT_TRUE(writer.AddJpegFrame(j.data(), uint32_t(j.size())));
        ASSERT_EQ(writer.Close(), 1) << writer.LastError();
        riffs = writer.RiffCount();
    }
    EXPECT_GE(riffs, 3u);
    const auto file = etest::ReadFile(path);
    const auto lists = RiffLists(file);
    ASSERT_EQ(lists.size(), riffs);
    for (size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i].first, i == 0 ? "AVI " : "AVIX");
        EXPECT_LE(lists[i].second + 8u, kRiff);
    }
    const std::string all(file.begin(), file.end());
    const size_t idx1 = all.find("idx1");
    ASSERT_NE(idx1, std::string::npos);
    const uint32_t firstFrames = At32(file, 32 + 16);  // the main header's frame count
    EXPECT_EQ(At32(file, idx1 + 4), 16 * firstFrames);
    EXPECT_LT(firstFrames, uint32_t(kFrames));
    EXPECT_EQ(At32(file, all.find("dmlh") + 8), uint32_t(kFrames));

    EXPECT_EQ(etest::Probe(path), std::string(raw ? "rawvideo," : "mjpeg,") + std::to_string(w) + "," +
                                      std::to_string(h) + ",10/1," + std::to_string(kFrames));
    const auto frames = etest::Frames(path, dir / "frames.raw");
    const size_t frameBytes = size_t(w) * h * 3;
    ASSERT_EQ(frames.size(), frameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        vg::JpegImage decoded(jpegs[size_t(i)].data(), uint32_t(jpegs[size_t(i)].size()));
        EXPECT_LE(etest::MeanDifference(decoded.GetPixels(), frames.data() + size_t(i) * frameBytes, frameBytes),
                  c.tolerance)
            << "frame " << i;
    }
}

// When the super index has no room for another RIFF list the writer takes no more frames, and
// what it wrote is a complete file.
TEST(ExportAviWriter, StopsCleanlyWhenTheSuperIndexIsFull) {
    vg::test::TempFolder dir;
    const std::string path = dir / "limit.avi";
    auto jpeg = etest::Jpeg(160, 120, 0);
    uint32_t written = 0;
    {
        CAviWriter writer;
        writer.SetRiffLimits(4 * (jpeg.size() + 8 + 24) + 8 * 1024, 2);
        ASSERT_EQ(writer.Open(path, 160, 120, 15, CAviWriter::Codec::MotionJpeg), 1);
        for (int i = 0; i < 200 && !writer.SizeLimitReached(); ++i) writer.AddJpegFrame(jpeg.data(), uint32_t(jpeg.size()));
        EXPECT_TRUE(writer.SizeLimitReached());
        EXPECT_EQ(writer.RiffCount(), 2u);
        written = writer.FrameCount();
        EXPECT_EQ(writer.Close(), 1);
    }
    EXPECT_GE(written, 8u);
    EXPECT_EQ(etest::Probe(path), "mjpeg,160,120,15/1," + std::to_string(written));
}

// Opening removes an older file of that name (the save dialog asked first), and only a complete
// file ever reaches the path: a write that fails part way (the process's file-size limit stands
// in for a full disk) ends in a complete file of the frames before it, also when it fails
// between two RIFF lists (lists of three frames here), unless not even the indexes fit after
// them; an export killed while writing and one without a frame leave the older file at the path
// as it was. Only the killed one leaves its temporary file behind.
TEST(ExportAviWriter, OnlyACompleteFileReachesThePath) {
    const auto jpeg = etest::Jpeg(160, 120, 0);
    constexpr uint64_t kChunk = 8 + 480 * 120;
    constexpr uint32_t kMaxRiffs = 64;
    // Where the first frame starts: the size of the headers.
    uint64_t headers = 0;
    {
        vg::test::TempFolder dir;
        {
            CAviWriter writer;
            writer.SetRiffLimits(1 << 20, kMaxRiffs);
            ASSERT_EQ(writer.Open(dir / "scout.avi", 160, 120, 15, CAviWriter::Codec::Uncompressed), 1);
            ASSERT_TRUE(writer.AddJpegFrame(jpeg.data(), uint32_t(jpeg.size())));
        }
        const auto file = etest::ReadFile(dir / "scout.avi");
        const std::string all(file.begin(), file.end());
        headers = all.find("00db", all.find("movi"));
        ASSERT_NE(headers, std::string::npos);
    }
    const uint64_t riffLimit = headers + 3 * kChunk + 1024;
    // The first list closed by its "ix00" and "idx1" of three entries each.
    const uint64_t firstRiff = headers + 3 * kChunk + (32 + 3 * 8) + (8 + 3 * 16);
    enum class How { WriteFails, NewRiffFails, IndexDoesNotFit, Killed, NoFrame };
    struct Case {
        How how;
        uint64_t sizeLimit;  // 0: none
        int framesKept;      // -1: the older file stays at the path
        size_t temporaries;
    };
    const Case cases[] = {
        {How::WriteFails, headers + 2 * kChunk + 4096, 2, 0},
        {How::NewRiffFails, firstRiff + 10, 3, 0},
        {How::IndexDoesNotFit, headers + 2 * kChunk + 10, -1, 0},
        {How::Killed, 0, -1, 1},
        {How::NoFrame, 0, -1, 0},
    };
    for (const Case& c : cases) {
        vg::test::TempFolder dir;
        const std::string path = dir / "old.avi";
        std::ofstream(path) << "the old export";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            if (c.sizeLimit) {
                const rlimit limit{c.sizeLimit, c.sizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            CAviWriter writer;
            writer.SetRiffLimits(riffLimit, kMaxRiffs);
            if (!writer.Open(path, 160, 120, 15, CAviWriter::Codec::Uncompressed)) _exit(2);
            if (etest::ReadFile(path).size() != 14) _exit(3);  // the old file stays until the new one is whole
            int frames = 0;
            while (c.how != How::NoFrame && frames < 100 && writer.AddJpegFrame(jpeg.data(), uint32_t(jpeg.size())))
                ++frames;
            if (c.how == How::Killed) _exit(0);  // no destructor runs: as if the process was killed
            if (c.sizeLimit && writer.IsOk()) _exit(4);
            const int closed = writer.Close();
            _exit(closed == (c.framesKept >= 0 ? 1 : 0) && !writer.IsOk() ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << int(c.how);
        if (c.framesKept >= 0)
            EXPECT_EQ(etest::Probe(path), "rawvideo,160,120,15/1," + std::to_string(c.framesKept)) << int(c.how);
        else
            EXPECT_EQ(etest::ReadFile(path).size(), 14u) << int(c.how) << ": the old export";
        size_t others = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            others += e.path().filename() != "old.avi";
        EXPECT_EQ(others, c.temporaries) << int(c.how);
    }
}

// The milliseconds follow the seconds in the locale's "%c", whatever the locale puts behind the
// seconds: the year, AM/PM, a zone, a unit. The formats are those of a few locales' tables (the
// names come out in the C locale's words, which the test runs under).
TEST(ExportTimeStamp, MillisecondsFollowTheSecondsInEveryLocaleFormat) {
    const char* saved = setlocale(LC_TIME, nullptr);
    const std::string previous = saved ? saved : "C";
    ASSERT_NE(setlocale(LC_TIME, "C"), nullptr);
    const uint64_t morning = vg::SysTime(2026, 3, 1, 9, 1, 55, 368).GetFileTime();
    const uint64_t evening = vg::SysTime(2026, 3, 1, 21, 1, 55, 7).GetFileTime();
    struct Case {
        vg::browser::LocaleTimeFormats formats;
        uint64_t time;
        const char* text;
    };
    const Case cases[] = {
        {{"%a %b %e %H:%M:%S %Y", "%H:%M:%S", "%I:%M:%S %p"}, morning, "Sun Mar  1 09:01:55.368 2026"},
        {{"%a %d %b %Y %r %Z", "%r", "%I:%M:%S %p"}, evening, "Sun 01 Mar 2026 09:01:55.007 PM"},
        {{"%a %d %b %Y %T %Z", "%T", ""}, morning, "Sun 01 Mar 2026 09:01:55.368"},
        {{"%a %b %e %X %Y", "%H:%M:%S", ""}, morning, "Sun Mar  1 09:01:55.368 2026"},
        {{"%Y\u5e74%m\u6708%d\u65e5 %H\u6642%M\u5206%S\u79d2", "%H:%M:%S", ""}, morning,
         "2026\u5e7403\u670801\u65e5 09\u664201\u520655.368\u79d2"},
        {{"%a %b %e %H:%M:%OS %Y", "%H:%M:%S", ""}, morning, "Sun Mar  1 09:01:55.368 2026"},
        {{"%a %e.%m. %H:%M 100%%", "%H:%M", ""}, morning, "03/01/26 09:01:55.368"},  // no seconds at all
        {{"%r", "%X", "%r"}, morning, "03/01/26 09:01:55.368"},  // a table that names only itself
    };
    for (const Case& c : cases) EXPECT_EQ(vg::browser::StampText(c.time, c.formats), c.text) << c.formats.dateTime;
    EXPECT_EQ(vg::browser::StampText(morning), "Sun Mar  1 09:01:55.368 2026") << "the C locale itself";
    setlocale(LC_TIME, previous.c_str());
}

TEST(ExportAviWriter, OpenFailsOnAnUnwritablePath) {
    CAviWriter writer;
    EXPECT_EQ(writer.Open("/nonexistent-folder/x.avi", 64, 64, 15, CAviWriter::Codec::Uncompressed), 0);
    EXPECT_FALSE(writer.LastError().empty());
    const uint8_t px[64 * 64 * 3] = {};
    EXPECT_FALSE(writer.WriteFrame(px, 64, 64));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder"));
}

}  // namespace
