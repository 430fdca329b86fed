// Recording on a disk that stays full. A 40 MB tmpfs of its own (a private mount namespace in a
// child process) with 24 MB taken by another file; each camera stores a frame every 50 ms through
// the capture step, and the disk-space work runs as the main window runs it: a tick a second, the
// periodic round on the first tick and every 51 ticks. Prints, per run, the frames offered and
// stored after the first cut, the store-state changes the cameras reported and the space left
// after the stop; per camera, the images its database held when the disk first filled, the
// images it keeps at the end, and what cutting 5 % at every round since the disk filled would
// keep (the round's own cut), with the cuts it took. Skips with a message where the machine
// does not allow the mount.
//
//   diskfull_bench [seconds per run, default 300] [round ticks, default 51]
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/base/CLogFile.h"
#include "common/base/JpegImage.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/ImageDbEnv.h"
#include "monitor/alerts/DiskSpaceWork.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSkip = 77;

// A camera-like picture with noise, so that JPEGs differ in size as real ones do.
std::vector<uint8_t> Jpeg(int w, int h, uint32_t seed) {
    std::vector<uint8_t> p(size_t(w) * h * 3);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[(size_t(y) * w + x) * 3];
            px[0] = uint8_t((x * 255) / w + (rng() & 31));
            px[1] = uint8_t((y * 255) / h + (rng() & 31));
            px[2] = uint8_t(((x ^ y) & 63) + (rng() & 31));
        }
    vg::JpegImage image;
    image.Attach(p.data(), w, h, 75);
    std::vector<uint8_t> out(p.size() + 65536);
    uint32_t size = uint32_t(out.size());
    image.Encode(nullptr, out.data(), &size);
    out.resize(size);
    return out;
}

// Runs body in a child that has a tmpfs of sizeMb mounted at mnt in a private mount namespace;
// the child's exit code, or kSkip when the machine does not allow the mount.
int OnSmallTmpfs(const std::string& mnt, int sizeMb, const std::function<int()>& body) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return kSkip;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kSkip);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kSkip);
        const std::string options = "size=" + std::to_string(sizeMb) + "m";
        if (::mount("none", mnt.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(kSkip);
        const int rc = body();
        std::fflush(stdout);
        ::_exit(rc);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

struct Discard : vg::MessageTarget {
    using vg::MessageTarget::Post;
    void Post(const vg::Message&) override {}
};

// Counts the store-state changes a camera reports (each goes out as a failure alert).
struct CountingAlerts : CCameraAlerts {
    std::atomic<int> changes{0};
    void SendMail(const std::string&) override { ++changes; }
    void SendSms(const std::string&) override {}
};

// Records written by the capture thread that runs the current frame.
thread_local std::atomic<uint64_t>* tStored = nullptr;

struct Camera {
    CCameraChannel channel;
    CCaptureThread capture;
    Discard view;
    CountingAlerts alerts;
    std::atomic<uint64_t> stored{0}, offered{0};
    uint64_t storedAtCut = 0, offeredAtCut = 0;
    // The images the database held at its first cut, the rounds run since, the cuts it took.
    uint32_t atFill = 0;
    int roundsSinceFill = 0, cuts = 0;
};

int RunCase(const std::string& mnt, const std::string& logFolder, int cameras, int seconds, int roundTicks) {
    // The other file: 24 MB of the 40.
    {
        std::ofstream other(mnt + "/other.bin", std::ios::binary);
        const std::string block(1 << 20, 'o');
        for (int i = 0; i < 24; ++i) other << block;
    }
    vg::ImageDbEnv::Current().writeImage = [](int fd, const iovec* iov, int count, off_t offset) -> ssize_t {
        const ssize_t w = ::pwritev(fd, iov, count, offset);
        size_t total = 0;
        for (int i = 0; i < count; ++i) total += iov[i].iov_len;
        if (w == ssize_t(total) && tStored) ++*tStored;
        return w;
    };
    const std::vector<uint8_t> frames[3] = {Jpeg(320, 240, 1), Jpeg(320, 240, 2), Jpeg(320, 240, 3)};

    vg::CLogFile log;
    log.SetFolder(logFolder, 30);
    std::vector<std::unique_ptr<Camera>> cams;
    std::string ini;
    for (int i = 0; i < cameras; ++i) {
        char section[24];
        std::snprintf(section, sizeof section, "00408C0000%02d", i + 1);
        ini += std::string("[") + section + "]\nLabel=Cam" + std::to_string(i + 1) +
               "\nIPAddress=127.0.0.1\nDatabasePath1=" + mnt + "/db/\n";
    }
    const vg::ProfileFile settings = vg::ProfileFile::Parse(ini);
    for (int i = 0; i < cameras; ++i) {
        auto cam = std::make_unique<Camera>();
        char section[24];
        std::snprintf(section, sizeof section, "00408C0000%02d", i + 1);
        cam->channel.LoadSettings(settings, vg::ProfileFile(), mnt + "/", section, 1, nullptr);
        cam->channel.SetIndex(i + 1);
        CCaptureContext context;
        context.view = &cam->view;
        context.log = &log;
        context.alerts = &cam->alerts;
        context.mailOnFailure = true;
        cam->capture.Attach(&cam->channel, context);
        if (!cam->channel.OpenDatabase()) {
            std::printf("  the database of camera %d does not open\n", i + 1);
            return 1;
        }
        cam->capture.BeginRunState();
        cams.push_back(std::move(cam));
    }

    // The disk-space work, with a note of when it first cut.
    std::atomic<bool> cut{false};
    std::mutex cutLock;
    struct Watched : upkeep::ChannelDiskCamera {
        Watched(Camera& c, std::function<void()> onCut) : ChannelDiskCamera(c.channel, nullptr), cam_(c), onCut_(std::move(onCut)) {}
        Cut ShrinkDatabase(const upkeep::CutRoom& room) override {
            Cut c = ChannelDiskCamera::ShrinkDatabase(room);
            if (c.done) {
                if (cam_.cuts++ == 0) cam_.atFill = uint32_t(c.limit) + c.removed;
                onCut_();
            }
            return c;
        }
        Camera& cam_;
        std::function<void()> onCut_;
    };
    std::vector<std::unique_ptr<Watched>> watched;
    std::vector<upkeep::DiskCamera*> diskCameras;
    for (auto& cam : cams) {
        Camera* c = cam.get();
        watched.push_back(std::make_unique<Watched>(*c, [&, c] {
            std::lock_guard<std::mutex> lock(cutLock);
            if (cut.exchange(true)) return;
            for (auto& each : cams) each->storedAtCut = each->stored.load(), each->offeredAtCut = each->offered.load();
        }));
        diskCameras.push_back(watched.back().get());
    }
    upkeep::CDiskSpaceWork::Hooks hooks;
    hooks.log = &log;
    upkeep::CDiskSpaceWork work(hooks);

    // The main window's first tick comes before the cameras' first pictures.
    work.Run(diskCameras);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& cam : cams) {
        Camera* c = cam.get();
        threads.emplace_back([&, c] {
            tStored = &c->stored;
            auto next = Clock::now();
            for (size_t n = 0; !stop.load(); ++n) {
                const auto& jpeg = frames[n % 3];
                ++c->offered;
                c->capture.ProcessFrame(jpeg.data(), uint32_t(jpeg.size()));
                next += std::chrono::milliseconds(50);
                std::this_thread::sleep_until(next);
            }
        });
    }
    // DISKFULL_BENCH_TRACE: the free space and each database's MiB at every tick.
    const bool trace = std::getenv("DISKFULL_BENCH_TRACE") != nullptr;
    const auto start = Clock::now();
    for (int tick = 0; tick < seconds; ++tick) {
        if (tick > 0 && tick % roundTicks == 0) {
            work.Run(diskCameras);
            for (auto& cam : cams)
                if (cam->cuts > 0) ++cam->roundsSinceFill;
        }
        work.CutWhereStoresFail(diskCameras);
        if (trace) {
            struct statvfs vfs {};
            ::statvfs(mnt.c_str(), &vfs);
            std::printf("  %3d s: %.2f MB free;", tick, double(vfs.f_bavail) * double(vfs.f_frsize) / 1e6);
            for (auto& w : watched) std::printf(" %.2f", w->DatabaseMiB());
            std::printf(" MiB\n");
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(tick + 1));
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    for (auto& cam : cams) cam->channel.CloseDatabase();

    // Per camera: what it keeps against cutting 5 % at every round since the disk filled.
    uint32_t keptAll = 0, partAll = 0;
    for (size_t i = 0; i < cams.size(); ++i) {
        Camera& cam = *cams[i];
        vg::ImageDatabase db;
        db.SetPath(mnt + "/db/", 1, cam.channel.GetSection());
        const uint32_t kept = db.Open(0, 0) ? db.GetImageCount() : 0;
        db.Close();
        uint32_t part = cam.atFill;
        for (int r = 0; r < cam.roundsSinceFill; ++r) part = uint32_t(0.95 * double(part));
        keptAll += kept;
        partAll += part;
        std::printf("  camera %zu: %u images when the disk filled, %u kept after %d s (%d cuts); cutting 5 %% a "
                    "round (%d rounds) keeps %u: %.0f %%\n",
                    i + 1, cam.atFill, kept, seconds, cam.cuts, cam.roundsSinceFill, part,
                    part ? 100.0 * kept / part : 0.0);
    }
    if (partAll) std::printf("  all cameras: %u kept, %u by 5 %% a round (%.0f %%)\n", keptAll, partAll, 100.0 * keptAll / partAll);

    uint64_t offered = 0, stored = 0;
    int changes = 0;
    for (auto& cam : cams) {
        offered += cam->offered - cam->offeredAtCut;
        stored += cam->stored - cam->storedAtCut;
        changes += cam->alerts.changes;
    }
    struct statvfs vfs {};
    ::statvfs(mnt.c_str(), &vfs);
    const double freeMb = double(vfs.f_bavail) * double(vfs.f_frsize) / 1e6;
    stored = std::min(stored, offered);  // a frame counted as stored just before the cut
    const double share = offered ? 100.0 * double(stored) / double(offered) : 0;
    std::printf("  %d camera(s), %d s, JPEG about %zu bytes: %s; after it %llu of %llu frames stored (%.1f %%); "
                "%d store-state changes; %.1f MB free after the stop\n",
                cameras, seconds, frames[0].size(), cut ? "the disk filled and was cut" : "no cut",
                (unsigned long long)stored, (unsigned long long)offered, share, changes, freeMb);
    return cut && share >= 95.0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const int roundTicks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 51;
    const fs::path dir = fs::temp_directory_path() / ("vg-diskfull-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "fs");
    int failures = 0;
    for (int cameras : {4, 1}) {
        const std::string logFolder = (dir / ("log" + std::to_string(cameras))).string() + "/";
        fs::create_directories(logFolder);
        const int rc = OnSmallTmpfs((dir / "fs").string(), 40, [&] {
            return RunCase((dir / "fs").string(), logFolder, cameras, seconds, roundTicks);
        });
        if (rc == kSkip) {
            std::printf("skipped: this machine does not let a process mount a tmpfs of its own\n");
            break;
        }
        size_t lines = 0;
        for (const auto& e : fs::directory_iterator(logFolder)) {
            std::ifstream f(e.path());
            for (std::string line; std::getline(f, line);) ++lines;
        }
        std::printf("  daily log: %zu lines\n", lines);
        if (rc != 0) ++failures;
    }
    if (!std::getenv("DISKFULL_BENCH_KEEP")) fs::remove_all(dir);
    else std::printf("kept %s\n", dir.c_str());
    std::printf(failures ? "FAILED: under 95 %% of the frames after the first cut were stored\n" : "ok\n");
    return failures ? 1 : 0;
}
