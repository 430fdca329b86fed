// Motion JPEG AVI export of 10,000 640 x 480 pictures from a database, timed beside ffmpeg
// stream-copying the same JPEGs (one concatenated Motion JPEG file) into an AVI, in one run.
// Argument: the number of pictures (default 10000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/export/AviExport.h"
#include "common/base/JpegImage.h"
#include "common/base/SysTime.h"
#include "common/imagedb/ImageDatabase.h"

namespace {

// Progress sink for RunAviJob that drops every status line and never asks to stop, so the export
// runs to the end with no output inside the timed part.
struct Quiet : vg::browser::AviProgress {
    void Status(const std::string&, bool) override {}
    bool StopRequested() override { return false; }
};

// Builds picture n as 640 x 480 BGR pixels and encodes it at quality 80 into a buffer as large as
// the raw pixels, then trims the buffer to the length that Encode reports.
std::vector<uint8_t> Picture(int n) {
    std::vector<uint8_t> bgr(640 * 480 * 3);
    // i / 3 % 640 is the column, i / 1920 the row (640 x 3 bytes per row) and i % 3 the channel,
    // and n shifts everything by 13. For i = 1923 and n = 2 that gives column 1 + 26 + row 1 x
    // (channel 0 + 1) = 28, stored modulo 256.
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t((i / 3 % 640) + n * 13 + (i / 1920) * ((i % 3) + 1));
    vg::JpegImage image;
    image.Attach(bgr.data(), 640, 480, 80);
    std::vector<uint8_t> out(bgr.size());
    // Passed in as the buffer's capacity and replaced by the encoded length.
    uint32_t size = uint32_t(out.size());
    image.Encode(nullptr, out.data(), &size);
    out.resize(size);
    return out;
}

// Wall seconds elapsed since the given steady-clock point.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string dir = (std::filesystem::temp_directory_path() / "vg-export-bench").string();
    // Clearing the folder first means no database or AVI left from an earlier run is added to or
    // measured.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::vector<uint8_t>> pictures;
    // Only 25 distinct JPEGs are encoded, and the loop below reuses them in turn.
    for (int i = 0; i < 25; ++i) pictures.push_back(Picture(i));
    // Frames are stamped 66 x 10000 file-time units apart, which is 66 ms, so about 15 a second.
    // This matches the -framerate 15 given to ffmpeg.
    const uint64_t base = vg::SysTime(2026, 3, 1, 12, 0, 0, 0).GetFileTime();
    {
        // The scope closes the writing database before the export opens the file.
        vg::ImageDatabase db;
        db.SetPath(dir, 1, "Bench");
        if (!db.Open(1, 1)) return 1;
        // The same JPEGs in the same order, written back to back, form the Motion JPEG input for
        // ffmpeg.
        std::ofstream all(dir + "/all.mjpeg", std::ios::binary);
        for (int i = 0; i < count; ++i) {
            // Picture i modulo 25, so frame 27 uses picture 2.
            const auto& p = pictures[size_t(i) % pictures.size()];
            db.AddImageAt(p.data(), uint32_t(p.size()), base + uint64_t(i) * 66 * 10000, 0, 0);
            all.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
        }
        // Flushed and closed so that all count records are on disk before anything is timed.
        db.Flush();
        db.Close();
    }
    // Opened only to learn the file path that SetPath resolves, and closed before the export opens
    // it.
    vg::ImageDatabase probe;
    probe.SetPath(dir, 1, "Bench");
    probe.Open(1, 0);
    vg::browser::AviJob job;
    job.databasePath = probe.GetFilePath();
    probe.Close();
    job.aviPath = dir + "/ours.avi";
    job.start = base;
    // The range ends one frame interval after the last picture. With 10000 pictures that is 10000
    // x 660000 units, or 660 s past base.
    job.end = base + uint64_t(count) * 66 * 10000;
    job.frameCount = uint32_t(count);
    job.codec = vg::browser::CAviWriter::Codec::MotionJpeg;
    Quiet quiet;

    // ffmpeg first, so both read warm files.
    auto t0 = std::chrono::steady_clock::now();
    // -c:v copy puts the JPEGs into the AVI without decoding them, and -y overwrites the output.
    const std::string ffmpeg = "ffmpeg -v error -y -f mjpeg -framerate 15 -i " + dir + "/all.mjpeg -c:v copy " + dir +
                               "/ffmpeg.avi";
    // A failure is only printed, and its time is still reported.
    if (std::system(ffmpeg.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed\n");
    const double ffmpegSeconds = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    vg::browser::RunAviJob(job, quiet);
    const double oursSeconds = Seconds(t0);
    std::printf("Motion JPEG AVI of %d 640x480 pictures (%.1f MB)\n", count,
                double(std::filesystem::file_size(dir + "/ours.avi")) / 1e6);
    std::printf("  export from the database: %.3f s (%.0f frames/s)\n", oursSeconds, count / oursSeconds);
    std::printf("  ffmpeg stream copy:       %.3f s (%.0f frames/s)\n", ffmpegSeconds, count / ffmpegSeconds);
    // A value above 1 means the export from the database took less time than ffmpeg.
    std::printf("  ratio ffmpeg/ours:        %.2f\n", ffmpegSeconds / oursSeconds);
    std::filesystem::remove_all(dir);
    return 0;
}
