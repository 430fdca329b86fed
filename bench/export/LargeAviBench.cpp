// An uncompressed AVI export past the plain form's 1 GiB: 640 x 480 pictures, each a different
// one, exported from a database until the file holds the given size (argument: GiB, default 3),
// then read back by ffprobe (frame count) and ffmpeg (every frame compared with the recorded
// picture, byte for byte). Prints the times and exits 1 when a frame is missing or differs.
// Needs about twice the size free in the temporary folder; removes everything it wrote.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/export/AviExport.h"
#include "common/base/JpegImage.h"
#include "common/base/SysTime.h"
#include "common/imagedb/ImageDatabase.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Quiet : vg::browser::AviProgress {
    void Status(const std::string&, bool) override {}
    bool StopRequested() override { return false; }
};

// A gradient that moves with n and n's bits as black and white blocks along the top, so that
// a frame out of place or missing shows.
std::vector<uint8_t> Picture(int n) {
    std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &bgr[(size_t(y) * kWidth + x) * 3];
            const int bit = x / 40;
            if (y < 40 && bit < 16) {
                std::memset(p, (n >> bit) & 1 ? 255 : 0, 3);
                continue;
            }
            p[0] = uint8_t(x + n), p[1] = uint8_t(y + 2 * n), p[2] = uint8_t((x + y) / 4 + 3 * n);
        }
    vg::JpegImage image;
    image.Attach(bgr.data(), kWidth, kHeight, 80);
    std::vector<uint8_t> out(bgr.size());
    uint32_t size = uint32_t(out.size());
    if (!image.Encode(nullptr, out.data(), &size)) std::abort();
    out.resize(size);
    return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? std::atof(argv[1]) : 3.0;
    const uint64_t frameBytes = uint64_t(kWidth) * kHeight * 3 + 8;
    const int count = int(gib * double(1ull << 30) / double(frameBytes)) + 2;
    const std::string dir = (std::filesystem::temp_directory_path() / "vg-large-avi-bench").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const uint64_t base = vg::SysTime(2026, 3, 1, 12, 0, 0, 0).GetFileTime();
    std::vector<std::vector<uint8_t>> pictures;
    auto t0 = std::chrono::steady_clock::now();
    {
        vg::ImageDatabase db;
        db.SetPath(dir, 1, "Bench");
        if (!db.Open(1, 1)) return 1;
        for (int i = 0; i < count; ++i) {
            pictures.push_back(Picture(i));
            db.AddImageAt(pictures.back().data(), uint32_t(pictures.back().size()), base + uint64_t(i) * 66 * 10000, 0, 0);
        }
        db.Flush();
        db.Close();
    }
    std::printf("database of %d pictures: %.1f s\n", count, Seconds(t0));
    vg::ImageDatabase probe;
    probe.SetPath(dir, 1, "Bench");
    probe.Open(1, 0);
    vg::browser::AviJob job;
    job.databasePath = probe.GetFilePath();
    probe.Close();
    job.aviPath = dir + "/large.avi";
    job.start = base;
    job.end = base + uint64_t(count) * 66 * 10000;
    job.frameCount = uint32_t(count);
    job.codec = vg::browser::CAviWriter::Codec::Uncompressed;
    Quiet quiet;
    t0 = std::chrono::steady_clock::now();
    const int result = vg::browser::RunAviJob(job, quiet);
    const double exportSeconds = Seconds(t0);
    const double size = double(std::filesystem::exists(job.aviPath) ? std::filesystem::file_size(job.aviPath) : 0);
    std::printf("export: result %d, %.2f GiB in %.1f s (%.0f MB/s)\n", result, size / double(1ull << 30),
                exportSeconds, size / 1e6 / exportSeconds);

    t0 = std::chrono::steady_clock::now();
    std::string probed = Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                             job.aviPath + "'");
    while (!probed.empty() && probed.back() == '\n') probed.pop_back();
    const std::string expected = "rawvideo," + std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                                 std::to_string(count);
    std::printf("ffprobe: %s (expected %s), %.1f s\n", probed.c_str(), expected.c_str(), Seconds(t0));

    // Every frame as ffmpeg decodes it, against the recorded picture as decoded here.
    t0 = std::chrono::steady_clock::now();
    int read = 0, differing = 0;
    if (FILE* p = popen(("ffmpeg -v error -i '" + job.aviPath + "' -f rawvideo -pix_fmt bgr24 -").c_str(), "r")) {
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
        while (fread(frame.data(), 1, frame.size(), p) == frame.size()) {
            if (read < count) {
                vg::JpegImage decoded(pictures[size_t(read)].data(), uint32_t(pictures[size_t(read)].size()));
                if (std::memcmp(decoded.GetPixels(), frame.data(), frame.size()) != 0) ++differing;
            }
            ++read;
        }
        pclose(p);
    }
    std::printf("ffmpeg: %d frames read of %d, %d differing, %.1f s\n", read, count, differing, Seconds(t0));
    std::filesystem::remove_all(dir);
    const bool good = result == 0 && size > gib * double(1ull << 30) && probed == expected && read == count &&
                      differing == 0;
    std::printf("%s\n", good ? "PASS" : "FAIL");
    return good ? 0 : 1;
}
