// JpegImage against JPEG files that outside encoders make at test time (ffmpeg, and PIL for a
// one-channel JPEG, which ffmpeg's encoder does not write).
#include "common/base/JpegImage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vg {
namespace {

namespace fs = std::filesystem;

class JpegFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/vg_jpeg_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static std::string Path(const std::string& name) { return dir_ + "/" + name; }

    // ffmpeg -filter_complex <graph> one frame to <name>.
    static std::string Ffmpeg(const std::string& name, const std::string& graph,
                              const std::string& pixFmt = "yuvj420p") {
        const std::string out = Path(name);
        const std::string cmd = "ffmpeg -nostdin -v error -y -filter_complex \"" + graph +
                                "\" -frames:v 1 -pix_fmt " + pixFmt + " -q:v 2 \"" + out + "\"";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }

    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Top half red, bottom half blue.
    static std::vector<uint8_t> RedOverBlue(int w, int h) {
        const std::string graph = "color=c=red:s=" + std::to_string(w) + "x" + std::to_string(h / 2) +
                                  "[a];color=c=blue:s=" + std::to_string(w) + "x" +
                                  std::to_string(h / 2) + "[b];[a][b]vstack";
        return Read(Ffmpeg("rb_" + std::to_string(w) + "x" + std::to_string(h) + ".jpg", graph));
    }

    static std::string dir_;
};
std::string JpegFiles::dir_;

// Blue, green, red of pixel (x, y) of the buffer's memory order.
struct Bgr {
    int b, g, r;
};
Bgr PixelAt(const JpegImage& img, int x, int row) {
    const uint8_t* p = img.GetPixels() + (static_cast<size_t>(row) * img.GetWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}
bool IsRed(Bgr p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool IsBlue(Bgr p) { return p.b > 200 && p.g < 60 && p.r < 60; }

TEST_F(JpegFiles, ColourJpegDecodesTopDownAndBottomUp) {
    const std::vector<uint8_t> jpeg = RedOverBlue(640, 480);
    ASSERT_FALSE(jpeg.empty());

    JpegImage top(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    ASSERT_TRUE(top.GetPixels()) << top.GetError();
    EXPECT_EQ(top.GetWidth(), 640);
    EXPECT_EQ(top.GetHeight(), 480);
    EXPECT_EQ(top.GetByteCount(), 921600u);
    EXPECT_TRUE(top.IsOwned());
    EXPECT_EQ(top.GetError(), "");
    EXPECT_TRUE(IsRed(PixelAt(top, 10, 0)));      // first row in memory: the top line
    EXPECT_TRUE(IsBlue(PixelAt(top, 630, 479)));

    JpegImage bottom;
    bottom.SetBottomUp(true);
    ASSERT_EQ(bottom.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 1);
    EXPECT_EQ(bottom.GetByteCount(), 921600u);
    EXPECT_TRUE(IsBlue(PixelAt(bottom, 10, 0)));  // first row in memory: the bottom line
    EXPECT_TRUE(IsRed(PixelAt(bottom, 630, 479)));
    // Exactly the rows of the top-down decode, reversed.
    for (int row = 0; row < 480; row += 37)
        EXPECT_EQ(std::memcmp(top.GetPixels() + row * 1920, bottom.GetPixels() + (479 - row) * 1920, 1920), 0);
}

TEST_F(JpegFiles, GreyJpegDecodesToThreeBytePixels) {
    const std::string path = Path("grey.jpg");
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; "
                            "Image.new('L', (33, 17), 128).save('" + path + "', quality=95)\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    JpegImage img(path);
    ASSERT_TRUE(img.GetPixels()) << img.GetError();
    EXPECT_EQ(img.GetWidth(), 33);
    EXPECT_EQ(img.GetHeight(), 17);
    EXPECT_EQ(img.GetByteCount(), 33u * 17u * 3u);
    for (uint32_t i = 0; i < img.GetByteCount(); i += 3) {
        EXPECT_NEAR(img.GetPixels()[i], 128, 2);
        EXPECT_EQ(img.GetPixels()[i], img.GetPixels()[i + 1]);
        EXPECT_EQ(img.GetPixels()[i], img.GetPixels()[i + 2]);
    }
}

TEST_F(JpegFiles, OddSizesAndSubsamplings) {
    struct Case {
        int w, h;
        const char* pixFmt;
    };
    const Case cases[] = {{17, 9, "yuvj420p"}, {17, 9, "yuvj444p"}, {1, 1, "yuvj420p"},
                          {1281, 721, "yuvj422p"}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(size + " " + c.pixFmt);
        const std::string path = Ffmpeg("odd_" + size + c.pixFmt + ".jpg",
                                        "testsrc=size=" + size + ":rate=1", c.pixFmt);
        JpegImage img;
        ASSERT_EQ(img.DecodeFile(path), 1) << img.GetError();
        EXPECT_EQ(img.GetWidth(), c.w);
        EXPECT_EQ(img.GetHeight(), c.h);
        EXPECT_EQ(img.GetByteCount(), static_cast<uint32_t>(c.w * c.h * 3));
    }
}

TEST_F(JpegFiles, CallerBufferIsUsedOnlyWhenLargeEnough) {
    const std::vector<uint8_t> jpeg = RedOverBlue(64, 48);
    const uint32_t need = 64 * 48 * 3;
    std::vector<uint8_t> frame(need);

    JpegImage img;
    // A stream of frames into one buffer: nothing is allocated, the pixels are the caller's.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), frame.data(), need), 1);
        EXPECT_EQ(img.GetPixels(), frame.data());
        EXPECT_FALSE(img.IsOwned());
    }
    EXPECT_TRUE(IsRed(PixelAt(img, 0, 0)));

    // One byte short: the image goes into a buffer of its own.
    ASSERT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), frame.data(), need - 1), 1);
    EXPECT_NE(img.GetPixels(), frame.data());
    EXPECT_TRUE(img.IsOwned());
    EXPECT_EQ(img.GetByteCount(), need);

    img.Free();
    EXPECT_EQ(img.GetPixels(), nullptr);
    EXPECT_EQ(img.GetWidth(), 0);
    EXPECT_EQ(img.GetByteCount(), 0u);
}

TEST_F(JpegFiles, DamagedInputFailsCleanlyAndLeavesTheObjectEmpty) {
    const std::vector<uint8_t> jpeg = Read(Ffmpeg("testsrc.jpg", "testsrc=size=320x240:rate=1"));
    ASSERT_GT(jpeg.size(), 4000u);
    const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
    std::vector<uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + 20);
    std::vector<uint8_t> scrambled = jpeg;  // entropy data overwritten past the headers
    for (size_t i = scrambled.size() / 3; i < scrambled.size() - 2; ++i) scrambled[i] = 0xFF;

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        const char* error;
    };
    const Case cases[] = {
        {"truncated", &truncated, "Cannot read pixel data"},
        {"garbage", &garbage, "Cannot read parameters"},
        {"header only", &headerOnly, "Cannot read parameters"},
        {"scrambled", &scrambled, "Cannot read pixel data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegImage img;
        ASSERT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 1);
        EXPECT_EQ(img.DecodeMemory(c.bytes->data(), static_cast<uint32_t>(c.bytes->size())), 0);
        EXPECT_EQ(img.GetError(), c.error);
        EXPECT_EQ(img.GetPixels(), nullptr);
        EXPECT_EQ(img.GetWidth(), 0);
        EXPECT_EQ(img.GetHeight(), 0);
        EXPECT_EQ(img.GetByteCount(), 0u);
        // The next good image decodes again.
        EXPECT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 1);
    }

    JpegImage none;
    EXPECT_EQ(none.DecodeMemory(nullptr, 100), 0);
    EXPECT_EQ(none.GetError(), "Cannot read parameters");
    EXPECT_EQ(none.DecodeMemory(jpeg.data(), 0), 0);
    EXPECT_EQ(none.DecodeFile(Path("no such file.jpg")), 0);
    EXPECT_EQ(none.GetError(), "Cannot read parameters");
}

TEST_F(JpegFiles, StrayBytesBeforeAMarkerStillDecode) {
    // Some cameras leave bytes between the entropy data and the end marker; the picture is whole.
    std::vector<uint8_t> jpeg = Read(Ffmpeg("stray.jpg", "testsrc=size=160x120:rate=1"));
    ASSERT_GT(jpeg.size(), 4u);
    jpeg.insert(jpeg.end() - 2, {0x00, 0x00});
    JpegImage img;
    EXPECT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 1) << img.GetError();
    EXPECT_EQ(img.GetWidth(), 160);
}

// The first warning of a picture decides, as it always has (stored pictures were shown by this
// rule): stray bytes first let the picture through whatever follows, anything else first refuses
// it. A progressive picture cut short in a later scan, with and without stray bytes before that
// scan, in every form of decode on one thread.
TEST_F(JpegFiles, TheFirstWarningDecidesWhetherAPictureIsShown) {
    const std::string path = Path("progressive.jpg");
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; "
                            "Image.radial_gradient('L').convert('RGB').save('" + path + "', progressive=True)\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> whole = Read(path);
    // Past the first scan every FF DA is a marker (coded data stuffs its FF bytes): the second scan.
    const uint8_t sos[] = {0xFF, 0xDA};
    auto first = std::search(whole.begin(), whole.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(first, whole.end());
    const auto second = std::search(first + 2, whole.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(second, whole.end());
    const size_t cut = whole.size() * 9 / 10;
    ASSERT_LT(size_t(second - whole.begin()), cut);
    std::vector<uint8_t> stray(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
    stray.insert(stray.begin() + (second - whole.begin()), {0x00, 0x00});
    const std::vector<uint8_t> cutOnly(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        bool shown;
    } cases[] = {{"stray bytes, then cut short", &stray, true}, {"cut short", &cutOnly, false}, {"whole", &whole, true}};
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const auto size = static_cast<uint32_t>(c.bytes->size());
            JpegImage img;
            EXPECT_EQ(img.DecodeMemory(c.bytes->data(), size), c.shown ? 1 : 0) << img.GetError();
            int w = 0, h = 0;
            ASSERT_TRUE(JpegImage::ReadSize(c.bytes->data(), size, &w, &h));
            std::vector<uint32_t> view(size_t(w) * size_t(h));
            EXPECT_EQ(JpegImage::DecodeToBgra(c.bytes->data(), size, view.data(), w, h), c.shown);
        }
}

// The bytes of a start-of-scan marker inside a segment's data, or after the picture's end, are
// no scan: a baseline picture carrying them more often than the scan limit still decodes, as do
// pictures with fill bytes or empty segments.
TEST_F(JpegFiles, StartOfScanBytesOutsideTheScansAreNoScans) {
    const std::vector<uint8_t> plain = Read(Ffmpeg("sos_bytes.jpg", "testsrc=size=160x120:rate=1"));
    ASSERT_GT(plain.size(), 4u);
    std::vector<uint8_t> sos;
    for (int i = 0; i < 501; ++i) sos.insert(sos.end(), {0xFF, 0xDA});
    auto segment = [&](uint8_t marker) {
        std::vector<uint8_t> s{0xFF, marker, uint8_t((sos.size() + 2) >> 8), uint8_t(sos.size() + 2)};
        s.insert(s.end(), sos.begin(), sos.end());
        return s;
    };
    struct Case {
        const char* what;
        size_t at;  // where the bytes go
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a comment", 2, segment(0xFE)},
        {"an application segment", 2, segment(0xE1)},
        {"after the end of the picture", plain.size(), sos},
        // Sound pictures in forms some writers use: no scan is hidden and none is invented.
        {"fill bytes before a marker", 2, {0xFF, 0xFF, 0xFF}},
        {"an empty application segment", 2, {0xFF, 0xE1, 0x00, 0x02}},
        {"a comment whose length is 0", 2, {0xFF, 0xFE, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = plain;
        jpeg.insert(jpeg.begin() + std::ptrdiff_t(c.at), c.bytes.begin(), c.bytes.end());
        JpegImage img;
        EXPECT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 1) << c.what << ": " << img.GetError();
        EXPECT_EQ(img.GetWidth(), 160) << c.what;
    }
}

// Rewrites the frame size in the SOF marker of a JPEG.
void PatchSize(std::vector<uint8_t>* jpeg, int width, int height) {
    for (size_t i = 2; i + 8 < jpeg->size(); ++i) {
        if ((*jpeg)[i] == 0xFF && ((*jpeg)[i + 1] == 0xC0 || (*jpeg)[i + 1] == 0xC2)) {
            (*jpeg)[i + 5] = static_cast<uint8_t>(height >> 8);
            (*jpeg)[i + 6] = static_cast<uint8_t>(height);
            (*jpeg)[i + 7] = static_cast<uint8_t>(width >> 8);
            (*jpeg)[i + 8] = static_cast<uint8_t>(width);
            return;
        }
    }
    FAIL() << "no SOF marker";
}

TEST_F(JpegFiles, HugeDimensionsAreRefusedBeforeAnyAllocation) {
    std::vector<uint8_t> jpeg = RedOverBlue(64, 48);
    PatchSize(&jpeg, 65500, 65500);  // 12.8 GB of pixels
    JpegImage img;
    std::vector<uint8_t> frame(64);
    EXPECT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), frame.data(), 64), 0);
    EXPECT_EQ(img.GetError(), "Image too large");
    EXPECT_EQ(img.GetPixels(), nullptr);
    EXPECT_EQ(img.GetByteCount(), 0u);

    // Just above the cap in one dimension only.
    PatchSize(&jpeg, 65500, 1400);
    EXPECT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);
    EXPECT_EQ(img.GetError(), "Image too large");

    // A height of 0 is not an image.
    PatchSize(&jpeg, 64, 0);
    EXPECT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);
    EXPECT_EQ(img.GetPixels(), nullptr);

    // A refused picture does not spoil the next good one on the same thread, in either form.
    const std::vector<uint8_t> good = RedOverBlue(64, 48);
    std::vector<uint32_t> view(64 * 48);
    for (int round = 0; round < 2; ++round) {
        PatchSize(&jpeg, 65500, 65500);
        EXPECT_EQ(img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);
        EXPECT_FALSE(JpegImage::DecodeToBgra(jpeg.data(), static_cast<uint32_t>(jpeg.size()), view.data(), 64, 48));
        if (round == 0) {
            EXPECT_EQ(img.DecodeMemory(good.data(), static_cast<uint32_t>(good.size())), 1) << img.GetError();
            EXPECT_EQ(img.GetWidth(), 64);
        } else {
            EXPECT_TRUE(JpegImage::DecodeToBgra(good.data(), static_cast<uint32_t>(good.size()), view.data(), 64, 48));
            EXPECT_EQ(view[0] >> 24, 0xffu);  // opaque
        }
    }
}

std::vector<uint8_t> Gradient(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = 128;
        }
    return px;
}

double MeanAbsDiff(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / n;
}

TEST_F(JpegFiles, EncodeRoundTripThroughBufferAndFile) {
    std::vector<uint8_t> px = Gradient(160, 120);
    JpegImage src;
    src.Attach(px.data(), 160, 120, 90);
    EXPECT_FALSE(src.IsOwned());
    EXPECT_EQ(src.GetByteCount(), 160u * 120u * 3u);

    std::vector<uint8_t> out(200000);
    uint32_t size = static_cast<uint32_t>(out.size());
    ASSERT_EQ(src.Encode(nullptr, out.data(), &size), 1) << src.GetError();
    EXPECT_GT(size, 100u);
    EXPECT_LT(size, out.size());
    EXPECT_EQ(src.GetEncodedSize(), size);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);

    JpegImage back(out.data(), size);
    ASSERT_EQ(back.GetWidth(), 160);
    ASSERT_EQ(back.GetHeight(), 120);
    EXPECT_LT(MeanAbsDiff(back.GetPixels(), px.data(), px.size()), 3.0);

    // A buffer smaller than the worst case but large enough for the data still works.
    std::vector<uint8_t> tight(size + 16);
    uint32_t tightSize = static_cast<uint32_t>(tight.size());
    ASSERT_EQ(src.Encode(nullptr, tight.data(), &tightSize), 1);
    EXPECT_EQ(tightSize, size);
    EXPECT_EQ(std::memcmp(tight.data(), out.data(), size), 0);

    // To a file that ffprobe reads back with the right size.
    const std::string path = Path("encoded.jpg");
    ASSERT_EQ(src.Encode(path.c_str()), 1);
    EXPECT_EQ(src.GetEncodedSize(), size);
    const std::string probe = "ffprobe -v error -show_entries stream=width,height -of csv=p=0 \"" + path + "\"";
    FILE* p = popen(probe.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_STREQ(line, "160,120\n");
}

TEST_F(JpegFiles, BottomUpPixelsEncodeUprightAndDecodeBack) {
    const int w = 64, h = 48;
    std::vector<uint8_t> px(w * h * 3);
    // Bottom-up rows: the first 24 rows in memory are the bottom half (blue), the rest red.
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &px[(row * w + x) * 3];
            q[0] = row < h / 2 ? 255 : 0;
            q[1] = 0;
            q[2] = row < h / 2 ? 0 : 255;
        }
    JpegImage src;
    src.SetBottomUp(true);
    src.Attach(px.data(), w, h, 90);
    std::vector<uint8_t> out(100000);
    uint32_t size = static_cast<uint32_t>(out.size());
    ASSERT_EQ(src.Encode(nullptr, out.data(), &size), 1);

    JpegImage top(out.data(), size);  // top-down: picture's top line first = red
    EXPECT_TRUE(IsRed(PixelAt(top, 5, 0)));
    EXPECT_TRUE(IsBlue(PixelAt(top, 5, h - 1)));
}

TEST_F(JpegFiles, EncodeFailures) {
    JpegImage empty;
    uint8_t buf[16];
    uint32_t size = sizeof buf;
    EXPECT_EQ(empty.Encode(nullptr, buf, &size), 0);
    EXPECT_EQ(empty.GetError(), "No image to save!");

    std::vector<uint8_t> px = Gradient(64, 48);
    JpegImage src;
    src.Attach(px.data(), 64, 48, 75);
    ASSERT_EQ(src.Encode(nullptr, std::vector<uint8_t>(100000).data(), &(size = 100000)), 1);
    ASSERT_GT(src.GetEncodedSize(), 0u);

    size = sizeof buf;  // far too small
    EXPECT_EQ(src.Encode(nullptr, buf, &size), 0);
    EXPECT_EQ(src.GetError(), "Can't write image to file!");
    EXPECT_EQ(src.GetEncodedSize(), 0u);
    EXPECT_EQ(src.GetPixels(), px.data());  // the image stays as it was
    EXPECT_EQ(src.GetWidth(), 64);

    EXPECT_EQ(src.Encode(Path("no such folder/x.jpg").c_str()), 0);
    EXPECT_EQ(src.GetError(), "Can't write image to file!");
}

}  // namespace
}  // namespace vg
