/*
 * Checks the MJPEG part parser on whole streams and on streams fed one byte at a time. Most tests
 * build a multipart stream from synthetic pictures, feed it through ParseAll in pieces of a chosen
 * size, then compare the frames and the failure flag. A few call Append and Next directly to pin
 * what Next returns for a part that has only partly arrived. The last test parses a stream written
 * by ffmpeg's mpjpeg muxer, so it needs ffmpeg on the path.
 */
#include "drivers/framework/MjpegPartParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vg::drv {
namespace {

// A minimal picture: the JPEG start marker, n fill bytes and the end marker, so its size is n + 4
// (Jpeg(300, 'a') is 304 bytes).
std::string Jpeg(size_t n, char fill) {
    std::string j = "\xFF\xD8";
    j += std::string(n, fill);
    j += "\xFF\xD9";
    return j;
}

// Feeds stream to a fresh parser chunk bytes at a time and, after each piece, drains Next until it
// stops yielding frames. On the first Error it sets failed and stops feeding; frames parsed before
// that are still returned.
std::vector<std::string> ParseAll(const std::string& stream, size_t chunk, bool* failed) {
    MjpegPartParser parser;
    std::vector<std::string> frames;
    *failed = false;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
        parser.Append(stream.data() + pos, std::min(chunk, stream.size() - pos));
        // Several parts can complete inside one piece, so a single Next per Append would leave
        // frames behind.
        for (;;) {
            std::string frame;
            auto status = parser.Next(&frame);
            if (status == MjpegPartParser::Status::Frame) {
                frames.push_back(frame);
                continue;
            }
            if (status == MjpegPartParser::Status::Error) *failed = true;
            break;
        }
        if (*failed) break;
    }
    return frames;
}

TEST(MjpegPartParser, SplitsWellFormedStreamsWhateverTheChunking) {
    const std::string a = Jpeg(300, 'a'), b = Jpeg(10, 'b');
    struct Case {
        const char* name;
        std::string stream;
    } cases[] = {
        {"device style", "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(a.size()) +
                             "\r\n\r\n" + a + "\r\n--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(b.size()) + "\r\n\r\n" + b + "\r\n"},
        {"lower-case header", "--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: " + std::to_string(a.size()) +
                                  "\r\n\r\n" + a + "\r\n--ffmpeg\r\nContent-length: " + std::to_string(b.size()) +
                                  "\r\n\r\n" + b},
        {"LF-only header", "--x\nContent-Length: " + std::to_string(a.size()) + "\n\n" + a + "\n--x\nContent-Length: " +
                               std::to_string(b.size()) + "\n\n" + b},
        // A part header padded to fill a whole 256-byte header area: no image byte in the first read.
        {"long header", "--myboundary\r\nX-Pad: " + std::string(200, 'p') + "\r\nContent-Length: " +
                            std::to_string(a.size()) + "\r\n\r\n" + a + "\r\n--myboundary\r\nContent-Length: " +
                            std::to_string(b.size()) + "\r\n\r\n" + b},
    };
    for (const auto& c : cases) {
        // Chunk 1 splits every header line and marker, 7 lands at irregular offsets, and 100000
        // delivers the whole stream in one Append; every case must give the same two frames.
        for (size_t chunk : {size_t(1), size_t(7), size_t(256), size_t(100000)}) {
            bool failed = false;
            auto frames = ParseAll(c.stream, chunk, &failed);
            EXPECT_FALSE(failed) << c.name << " chunk " << chunk;
            ASSERT_EQ(frames.size(), 2u) << c.name << " chunk " << chunk;
            EXPECT_EQ(frames[0], a) << c.name;
            EXPECT_EQ(frames[1], b) << c.name;
        }
    }
}

// Each stream breaks one header rule, and with 64-byte pieces every case must end in Error before
// any frame comes out. A zero length, a 400-digit length and a header with no empty line all fail
// even though no picture byte follows.
TEST(MjpegPartParser, RefusesBrokenParts) {
    struct Case {
        const char* name;
        std::string stream;
    } cases[] = {
        {"no length", "--b\r\nContent-Type: image/jpeg\r\n\r\n" + Jpeg(10, 'x')},
        {"zero length", "--b\r\nContent-Length: 0\r\n\r\n"},
        {"length not a number", "--b\r\nContent-Length: abc\r\n\r\n" + Jpeg(10, 'x')},
        {"oversized announcement", "--b\r\nContent-Length: 50000000\r\n\r\n" + Jpeg(10, 'x')},
        {"huge digit run", "--b\r\nContent-Length: " + std::string(400, '9') + "\r\n\r\n"},
        {"header never ends", "--b\r\nContent-Type: image/jpeg\r\n" + std::string(2000, 'h')},
    };
    for (const auto& c : cases) {
        bool failed = false;
        auto frames = ParseAll(c.stream, 64, &failed);
        EXPECT_TRUE(failed) << c.name;
        EXPECT_TRUE(frames.empty()) << c.name;
    }
}

// A header block may fill the limit exactly; whether it is taken must not depend on where the
// reads split its closing empty line. One byte more is refused however it arrives.
TEST(MjpegPartParser, HeaderAtTheLimitIsTakenWhateverTheChunking) {
    const std::string a = Jpeg(300, 'a');
    for (const std::string eol : {"\r\n", "\n"}) {
        for (size_t over : {size_t(0), size_t(1)}) {
            // header stops before the two line ends that close the block, and X-Pad fills it to
            // exactly kMaxHeader bytes (over 0) or one more (over 1).
            std::string header = "--b" + eol + "Content-Length: " + std::to_string(a.size()) + eol + "X-Pad: ";
            header += std::string(MjpegPartParser::kMaxHeader + over - header.size(), 'p');
            ASSERT_EQ(header.size(), MjpegPartParser::kMaxHeader + over);
            const std::string stream = header + eol + eol + a + eol;
            // With CRLF the closing line ends are four bytes, so reads of kMaxHeader + 1, + 2 and
            // + 3 end after the first, second and third of them; sizes 1 and 7 split them
            // everywhere else.
            for (size_t chunk : {size_t(1), size_t(7), MjpegPartParser::kMaxHeader - 1, MjpegPartParser::kMaxHeader + 1,
                                 MjpegPartParser::kMaxHeader + 2, MjpegPartParser::kMaxHeader + 3, size_t(100000)}) {
                bool failed = false;
                auto frames = ParseAll(stream, chunk, &failed);
                const std::string what = "eol " + std::to_string(eol.size()) + " over " + std::to_string(over) +
                                         " chunk " + std::to_string(chunk);
                if (over == 0) {
                    EXPECT_FALSE(failed) << what;
                    ASSERT_EQ(frames.size(), 1u) << what;
                    EXPECT_EQ(frames[0], a) << what;
                } else {
                    EXPECT_TRUE(failed) << what;
                    EXPECT_TRUE(frames.empty()) << what;
                }
            }
        }
    }
}

// A part that announces fewer bytes than its picture has: the bytes already read past the
// announced end are picture, not the next part, so the part is a failure, not a short frame.
TEST(MjpegPartParser, AnnouncedLengthShorterThanThePartFails) {
    const std::string a = Jpeg(300, 'a');
    // The first part announces 10 bytes but carries a 304-byte picture, and the bytes after its
    // announced end are not a boundary. No frame comes out, not even from the well-formed second
    // part.
    const std::string stream = "--b\r\nContent-Length: 10\r\n\r\n" + a + "\r\n--b\r\nContent-Length: " +
                               std::to_string(a.size()) + "\r\n\r\n" + a;
    for (size_t chunk : {size_t(64), size_t(100000)}) {
        bool failed = false;
        auto frames = ParseAll(stream, chunk, &failed);
        EXPECT_TRUE(failed) << chunk;
        EXPECT_TRUE(frames.empty()) << chunk;
    }
    // A picture whose end is all that has arrived yet is handed out without waiting.
    MjpegPartParser parser;
    // Only the first byte of the next boundary line follows the picture, yet Next must return the
    // frame rather than NeedMore.
    const std::string part = "--b\r\nContent-Length: " + std::to_string(a.size()) + "\r\n\r\n" + a + "\r\n-";
    parser.Append(part.data(), part.size());
    std::string frame;
    ASSERT_EQ(parser.Next(&frame), MjpegPartParser::Status::Frame);
    EXPECT_EQ(frame, a);
}

TEST(MjpegPartParser, TruncatedPartWaitsForMore) {
    MjpegPartParser parser;
    // The body is not a JPEG at all: only the announced length decides where the frame ends, 40
    // bytes now and 60 later.
    const std::string part = "--b\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'x');
    parser.Append(part.data(), part.size());
    std::string frame;
    EXPECT_EQ(parser.Next(&frame), MjpegPartParser::Status::NeedMore);
    const std::string rest(60, 'y');
    parser.Append(rest.data(), rest.size());
    ASSERT_EQ(parser.Next(&frame), MjpegPartParser::Status::Frame);
    EXPECT_EQ(frame.size(), 100u);
}

// A stream written by a tool no one here wrote: ffmpeg's mpjpeg muxer.
TEST(MjpegPartParser, ReadsFfmpegMpjpegOutput) {
    // mkstemp creates a unique empty file and rewrites the X's in path; the descriptor is closed
    // at once because ffmpeg writes the file by name, and -y lets it overwrite.
    char path[] = "/tmp/drvfw-mpjpeg-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 6 ") +
                            "-q:v 5 -f mpjpeg " + path;
    // testsrc renders 320x240 test frames, and -frames:v 6 produces the six parts counted below.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    // The file is removed as soon as its bytes are in memory, before any assertion can return
    // early.
    std::remove(path);
    const std::string stream = data.str();
    // Confirms the lower-case header spelling this muxer writes, so the parse below exercises that
    // spelling.
    ASSERT_NE(stream.find("Content-length"), std::string::npos);
    bool failed = false;
    // 4096-byte pieces put part boundaries at arbitrary places inside the file.
    auto frames = ParseAll(stream, 4096, &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(frames.size(), 6u);
    // Every frame must begin with the JPEG start marker and end with the end marker, so no
    // boundary or header bytes were taken into a picture.
    for (const auto& f : frames) {
        ASSERT_GE(f.size(), 4u);
        EXPECT_EQ(f.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(f.substr(f.size() - 2), "\xFF\xD9");
    }
}

}  // namespace
}  // namespace vg::drv
