// The recorder's CPU per stored frame, measured the way the project's targets are set, in one
// run, on a paced local MJPEG stream (25 pictures a second per camera, camera-like pictures):
//
//   decode     the bare TurboJPEG decode of the same pictures, paced as they arrive, on a thread
//              of its own beside each case (CPU of that thread per picture): the yardstick of
//              every ratio below, measured at the same time as what it is compared with
//   fetch      the drivers' grabber alone on the same stream (CPU per picture)
//   live       the capture-and-display path: grabber, capture thread (decode, motion, store,
//              notify) and the tiles painted for every frame, 1 and 4 cameras
//   minimised  the same with the window minimised (the views hidden as the main window
//              tells the cameras)
//   status     screen updates disabled: every frame refreshes lamps and message only; the
//              window thread's CPU per frame
//   step       the playback library's step (seek, decode, draw into its image view) beside the
//              decode of the same picture into the view's buffer
//
// CPU of the live and minimised cases is the whole process's (every thread's scheduler time)
// less the stream server's own threads, divided by the frames stored. Each case runs `seconds` after a
// warm-up; the table gives the median of `repeats` runs.
//
// Targets (ratios measured here):
//   live       at most half the CPU per stored frame of the open-source motion daemon. The
//              daemon is an outside program and not run here: its CPU is taken as the bare
//              decode times the daemon/decode ratio measured side by side on the same input
//              (2.29/0.52, 2.09/0.43, 4.50/1.12, 4.60/1.12 ms), so the target is
//              live/decode <= ratio/2.
//   minimised  within 1.5 x the bare decode.
//   fetch      well under the decode (here: at most a third).
//   status     well under a tenth of a decode per frame on the window thread.
//   step       within 1.3 x the decode, at 640x480 and 1280x720.
//
// Arguments: [seconds per case, default 4] [repeats, default 1] [profile live|minimised|status
// [width height cameras]: that case alone]. The Qt platform is whatever
// QT_QPA_PLATFORM says (offscreen when unset and there is no display).
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <pthread.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/common/PacedMjpegStream.h"
#include "browser/engine/PlaybackEngine.h"
#include "browser/ui/ImageView.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/view/ViewFrame.h"
#include "drivers/framework/PvInternetMjpeg.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/ui/CameraViews.h"

namespace fs = std::filesystem;
using vg::bench::ThreadCpuSeconds;

namespace {

constexpr int kMaxCameras = 4;

// The stand-in driver: the drivers' own grabber per camera number on the paced stream.
struct StreamDriver {
    static inline vg::drv::PvInternetMjpeg* grabbers[kMaxCameras + 1] = {};
    static int GetImage2(const char*, int camera, unsigned char** jpeg) {
        int length = 0;
        if (camera < 1 || camera > kMaxCameras || !grabbers[camera]) return 0;
        return grabbers[camera]->GetFrame(jpeg, &length) ? length : 0;
    }
    static int Open(const char*, const char*, int, int) { return 1; }
    static void Close(const char*, int) {}
};

// What a tile reads of the main window.
struct Host : CViewHost {
    CCameraView* selected = nullptr;
    bool disabled = false;
    CCameraView* SelectedView() const override { return selected; }
    void SelectView(CCameraView*) override {}
    CEnlargedView* Enlarged() const override { return nullptr; }
    bool ScreenUpdatesDisabled() const override { return disabled; }
    bool PtzModeChecked() const override { return false; }
    void SetZoomSlider(int) override {}
    int HotSpotMode() const override { return 0; }
    bool DualScreen() const override { return false; }
    void PushHotSpotImage(const vg::ViewImage&, bool, const std::string&) override {}
    CCommandThread* CommandWorker() override { return nullptr; }
    void OnCaptureStarted(CCameraView*) override {}
    void SwitchAudio(CCameraChannel*, bool) override {}
};

std::unique_ptr<vg::drv::PvInternetMjpeg> MakeGrabber(int port, int camera, int width, int height) {
    vg::drv::GrabberProfile profile;
    profile.policy = vg::drv::GrabPolicy::StreamOnly;
    profile.readCompression = false;
    const std::string query = "camera=" + std::to_string(camera) + "&resolution=" + std::to_string(width) + "x" +
                              std::to_string(height);
    profile.streamPath = [query](const vg::drv::GrabberRequest&) { return "/kivo-cgi/mjpg/video.cgi?" + query; };
    auto grabber = std::make_unique<vg::drv::PvInternetMjpeg>(profile);
    grabber->SetAddress("127.0.0.1:0:" + std::to_string(port));
    grabber->SetPassword("pass");
    grabber->Start();
    return grabber;
}

// CPU time of every thread of the process by name (nanoseconds, from the scheduler; threads that
// ended in between are not counted, and none of the measured ones end).
std::map<std::string, double> ThreadTimes() {
    std::map<std::string, double> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm"), stat(task.path() / "schedstat");
        std::string name;
        double ns = 0;
        if (std::getline(comm, name) && (stat >> ns)) out[name] += ns;
    }
    return out;
}

// The window thread sleeps in its event loop as the recorder's does.
void PumpFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The bare decode, paced as the stream is (one picture every 40 ms, caches as cold as the
// capture thread finds them), on its own thread beside the case being measured, so both see the
// same machine: CPU of the decoding thread per picture. 24-bit pixels, as a plain libjpeg-turbo
// program decodes.
class PacedDecode {
public:
    static constexpr const char* kThreadName = "BareDecode";
    PacedDecode(const std::vector<std::string>& jpegs, int width, int height)
        : thread_([this, &jpegs, width, height] { Run(jpegs, width, height); }) {}
    ~PacedDecode() {
        stop_ = true;
        thread_.join();
    }
    // Starts the measured window; Ms() is the CPU per picture since.
    void Mark() {
        markNs_ = cpuNs_.load();
        markCount_ = count_.load();
    }
    double Ms() const {
        const uint64_t n = count_.load() - markCount_;
        return n ? double(cpuNs_.load() - markNs_) * 1e-6 / double(n) : 0;
    }

private:
    void Run(const std::vector<std::string>& jpegs, int width, int height) {
        pthread_setname_np(pthread_self(), kThreadName);
        std::vector<uint8_t> out(size_t(width) * height * 3);
        tjhandle tj = tjInitDecompress();
        for (size_t i = 0; !stop_.load(); ++i) {
            const std::string& j = jpegs[i % jpegs.size()];
            const double a = ThreadCpuSeconds();
            tjDecompress2(tj, reinterpret_cast<const unsigned char*>(j.data()), j.size(), out.data(), width, 0, height,
                          TJPF_BGR, 0);
            cpuNs_ += uint64_t((ThreadCpuSeconds() - a) * 1e9);
            ++count_;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        tjDestroy(tj);
    }
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> cpuNs_{0}, count_{0};
    uint64_t markNs_ = 0, markCount_ = 0;
    std::thread thread_;
};

enum class Mode { Live, Minimised, Status };

struct Result {
    double decodeMs = 0;  // the bare decode measured beside it
    double cpuMs = 0;     // process less server and bare decode, per stored frame
    double windowMs = 0;  // window thread, per stored frame
    int frames = 0;
    int fullPaints = 0, statusPaints = 0;
};

Result RunCase(Mode mode, int cameras, int width, int height, double seconds, vg::bench::PacedMjpegStream& stream,
               const std::string& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    CDeviceDriver driver;
    driver.pfnGetImage2 = &StreamDriver::GetImage2;
    driver.pfnOpenConnection = &StreamDriver::Open;
    driver.pfnCloseConnection2 = &StreamDriver::Close;
    std::string ini = "[00408C000001]\nLabel=Bench\nIPAddress=127.0.0.1\n";
    for (int c = 1; c <= cameras; ++c) {
        const std::string n = std::to_string(c);
        ini += "Label" + n + "=Cam" + n + "\nDatabasePath" + n + "=" + folder + "\nNoiseSensitivity" + n +
               "=10\nMotionSensitivity" + n + "=50\nDbLimitCount" + n + "=5000\n";
    }
    const vg::ProfileFile profile = vg::ProfileFile::Parse(ini);

    std::atomic<int> frames{0};
    std::atomic<bool> disabled{mode == Mode::Status};
    std::atomic<bool> hidden{false};
    Host host;
    host.disabled = mode == Mode::Status;
    // The main window: a 2 x 2 layout of tiles on a 1024 x 768 screen.
    QWidget window;
    window.resize(952, 780);
    std::vector<std::unique_ptr<vg::drv::PvInternetMjpeg>> grabbers;
    std::vector<std::unique_ptr<CCameraChannel>> channels;
    std::vector<std::unique_ptr<CCaptureThread>> threads;
    std::vector<CCameraView*> tiles;
    for (int c = 1; c <= cameras; ++c) {
        grabbers.push_back(MakeGrabber(stream.Port(), c, width, height));
        StreamDriver::grabbers[c] = grabbers.back().get();
        auto channel = std::make_unique<CCameraChannel>();
        channel->LoadSettings(profile, vg::ProfileFile(), folder, "00408C000001", c, &driver);
        channel->SetIndex(c);
        auto* tile = new CCameraView(&window, c - 1, &host);
        tile->setGeometry(5 + ((c - 1) % 2) * 471, 5 + ((c - 1) / 2) * 385, 466, 380);
        tile->Init(channel.get(), nullptr, nullptr);
        if (c == 1) {
            tile->SetSelected(true);
            host.selected = tile;
        }
        CCaptureContext context;
        context.newImage = [&frames](int) { ++frames; };
        context.screenUpdatesDisabled = &disabled;
        context.viewsHidden = &hidden;
        context.view = tile;
        auto thread = std::make_unique<CCaptureThread>();
        thread->Attach(channel.get(), context);
        tiles.push_back(tile);
        channels.push_back(std::move(channel));
        threads.push_back(std::move(thread));
    }
    if (mode == Mode::Minimised) {
        window.showMinimized();
    } else {
        window.show();
    }
    // As the main window decides it.
    hidden = window.isMinimized() || !window.isVisible();
    for (auto& t : threads) t->Start();
    PacedDecode decode(stream.Pictures(width, height), width, height);

    PumpFor(1.5);  // connect, first frames, database files
    auto paints = [&](bool status) {
        int n = 0;
        for (CCameraView* t : tiles) n += status ? t->StatusPaints() : t->FullPaints();
        return n;
    };
    const auto threads0 = ThreadTimes();
    const int full0 = paints(false), status0 = paints(true), f0 = frames.load();
    const double w0 = ThreadCpuSeconds();
    decode.Mark();
    PumpFor(seconds);
    const double w1 = ThreadCpuSeconds();
    const double decodeMs = decode.Ms();
    const auto threads1 = ThreadTimes();
    Result r;
    r.frames = frames.load() - f0;
    if (r.frames > 0) {
        // Every thread of the process but the stream server's.
        double ns = 0;
        for (const auto& [name, t] : threads1) {
            auto before = threads0.find(name);
            if (name != vg::bench::PacedMjpegStream::kThreadName && name != PacedDecode::kThreadName)
                ns += t - (before == threads0.end() ? 0 : before->second);
        }
        r.cpuMs = ns * 1e-6 / r.frames;
        r.decodeMs = decodeMs;
        r.windowMs = (w1 - w0) * 1000.0 / r.frames;
    }
    if (std::getenv("VG_BENCH_THREADS") && r.frames > 0) {
        // Threads by name (the window thread is the program's own name), ms per stored frame.
        for (const auto& [name, ns] : threads1) {
            auto before = threads0.find(name);
            const double ms = (ns - (before == threads0.end() ? 0 : before->second)) * 1e-6 / r.frames;
            if (ms > 0.005) std::printf("    thread %-16s %.3f ms per frame\n", name.c_str(), ms);
        }
    }
    r.fullPaints = paints(false) - full0;
    r.statusPaints = paints(true) - status0;
    for (auto& t : threads) t->RequestStop();
    for (auto& g : grabbers) g->Stop();
    for (auto& t : threads) t->StopAndWait();
    for (int c = 1; c <= cameras; ++c) StreamDriver::grabbers[c] = nullptr;
    fs::remove_all(folder);
    return r;
}

// The grabber alone, one camera: CPU per picture of the fetching thread.
double FetchMs(int width, int height, double seconds, vg::bench::PacedMjpegStream& stream) {
    auto grabber = MakeGrabber(stream.Port(), 1, width, height);
    double ms = 0;
    std::thread t([&] {
        auto fetchFor = [&](double s) {
            int n = 0;
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
            while (std::chrono::steady_clock::now() < end) {
                unsigned char* jpeg = nullptr;
                int length = 0;
                if (!grabber->GetFrame(&jpeg, &length)) break;
                std::free(jpeg);
                ++n;
                // The capture thread asks once per frame interval (40 ms).
                std::this_thread::sleep_for(std::chrono::milliseconds(38));
            }
            return n;
        };
        fetchFor(1.0);
        const double c0 = ThreadCpuSeconds();
        const int n = fetchFor(seconds);
        ms = n > 0 ? (ThreadCpuSeconds() - c0) * 1000.0 / n : 0;
    });
    t.join();
    grabber->Stop();
    return ms;
}

// The playback step (seek, decode, draw into the browse window's image view, 800 x 600) beside
// the decode of the same pictures into the view's buffer; both CPU per picture. The view's
// picture decodes on the picture decoder's thread: a step ends when its picture has arrived and
// is drawn, and its CPU is the window thread's and the decoder thread's.
std::pair<double, double> StepMs(const std::vector<std::string>& jpegs, const std::string& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    constexpr uint64_t kSecond = 10000000ull, kStart = 133000000000000000ull;
    const int count = 200;
    {
        vg::ImageDatabase db;
        db.SetPath(folder, 1, "Step");
        db.Open(1, 1);
        for (int i = 0; i < count; ++i) {
            const std::string& j = jpegs[size_t(i) % jpegs.size()];
            db.AddImageAt(reinterpret_cast<const uint8_t*>(j.data()), uint32_t(j.size()), kStart + uint64_t(i) * kSecond / 5,
                          0, 0);
        }
        db.Close();
    }
    CImageView view;
    view.resize(800, 600);
    QImage target(800, 600, QImage::Format_RGB32);
    vg::browser::PlaybackEngine engine;
    engine.SetImageView(&view);
    engine.OpenDatabase(folder, 1, "Step", 0, 0, 0);
    const uint64_t last = kStart + uint64_t(count - 1) * kSecond / 5;
    // Steps and decodes in alternating blocks, so both see the same machine.
    engine.GoToTime(kStart);
    view.render(&target);
    auto arrived = [&] {
        while (view.Loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    auto decoderSeconds = [] {
        const auto times = ThreadTimes();
        const auto it = times.find("PicDecode");
        return it == times.end() ? 0.0 : it->second * 1e-9;
    };
    arrived();
    vg::ViewFrame frame;
    double stepCpu = 0, decodeCpu = 0;
    const int blocks = 20, perBlock = 25;
    for (int b = 0; b < blocks; ++b) {
        double c0 = ThreadCpuSeconds();
        const double d0 = decoderSeconds();
        for (int i = 0; i < perBlock; ++i) {
            if (engine.GetCurrentTime() >= last) {
                engine.GoToTime(kStart);
                arrived();
            }
            engine.StepForward();
            arrived();
            view.render(&target);
        }
        stepCpu += ThreadCpuSeconds() - c0 + decoderSeconds() - d0;
        c0 = ThreadCpuSeconds();
        for (int i = 0; i < perBlock; ++i) {
            const std::string& j = jpegs[size_t(b * perBlock + i) % jpegs.size()];
            frame.DecodeJpeg(reinterpret_cast<const uint8_t*>(j.data()), j.size());
        }
        decodeCpu += ThreadCpuSeconds() - c0;
    }
    const double step = stepCpu * 1000.0 / (blocks * perBlock), decode = decodeCpu * 1000.0 / (blocks * perBlock);
    fs::remove_all(folder);
    return {step, decode};
}

template <typename F>
auto Median(int repeats, F run) {
    std::vector<decltype(run())> v;
    for (int i = 0; i < repeats; ++i) v.push_back(run());
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.cpuMs < b.cpuMs; });
    return v[v.size() / 2];
}

const char* Verdict(double ratio, double target) { return ratio <= target ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    const int repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1);
    vg::bench::PacedMjpegStream stream(25);
    if (!stream.Start()) {
        std::fprintf(stderr, "the stream server did not start\n");
        return 1;
    }
    const std::string folder = fs::temp_directory_path().string() + "/vg-liveview-bench-" + std::to_string(::getpid()) + "/";
    // "profile live|minimised|status [width height cameras]": that one case alone, for a profiler.
    if (argc > 3 && std::string(argv[3]) == "profile") {
        const std::string what = argc > 4 ? argv[4] : "minimised";
        if (what == "step") {
            for (int i = 0; i < 10; ++i) {
                const auto [step, decode] = StepMs(stream.Pictures(640, 480), folder);
                std::printf("step 640x480: %.3f ms, decode %.3f ms\n", step, decode);
            }
            return 0;
        }
        const int w = argc > 6 ? std::atoi(argv[5]) : 640, h = argc > 6 ? std::atoi(argv[6]) : 480;
        const int cams = argc > 7 ? std::atoi(argv[7]) : 1;
        const Mode mode = what == "live" ? Mode::Live : what == "status" ? Mode::Status : Mode::Minimised;
        const Result r = RunCase(mode, cams, w, h, seconds, stream, folder);
        std::printf("%s %dx%d x%d: %.3f ms per frame, window thread %.3f ms, %d frames\n", what.c_str(), w, h, cams,
                    r.cpuMs, r.windowMs, r.frames);
        return 0;
    }
    std::printf("capture-and-display bench: Qt platform \"%s\", %.1f s per case, median of %d, stream 25 fps per camera\n",
                QGuiApplication::platformName().toStdString().c_str(), seconds, repeats);
    std::printf("ms CPU per stored frame (process less the stream server)\n\n");
    std::printf("%-9s %4s %7s %7s %7s %9s  %-26s %-22s\n", "size", "cams", "decode", "live", "minim.", "jpeg kB",
                "live/decode (target)", "minim./decode (<=1.5)");

    struct Sizes {
        int w, h;
    };
    // The motion daemon's CPU over the bare decode, measured side by side on the same input.
    struct Case {
        int w, h, cams;
        double daemonOverDecode;
    };
    const Case cases[] = {{640, 480, 1, 2.29 / 0.52}, {640, 480, 4, 2.09 / 0.43}, {1280, 720, 1, 4.50 / 1.12},
                          {1280, 720, 4, 4.60 / 1.12}};
    int failed = 0;
    for (const Case& c : cases) {
        const auto& jpegs = stream.Pictures(c.w, c.h);
        size_t bytes = 0;
        for (const auto& j : jpegs) bytes += j.size();
        const Result live = Median(repeats, [&] { return RunCase(Mode::Live, c.cams, c.w, c.h, seconds, stream, folder); });
        const Result mini =
            Median(repeats, [&] { return RunCase(Mode::Minimised, c.cams, c.w, c.h, seconds, stream, folder); });
        const double decode = (live.decodeMs + mini.decodeMs) / 2;
        const double liveRatio = live.cpuMs / live.decodeMs, miniRatio = mini.cpuMs / mini.decodeMs;
        const double liveTarget = c.daemonOverDecode / 2;
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%.2f (<=%.2f) %s", liveRatio, liveTarget, Verdict(liveRatio, liveTarget));
        std::snprintf(b, sizeof b, "%.2f %s", miniRatio, Verdict(miniRatio, 1.5));
        failed += liveRatio > liveTarget;
        failed += miniRatio > 1.5;
        std::printf("%4dx%-4d %4d %7.3f %7.3f %7.3f %9.1f  %-26s %-22s  (frames %d/%d, paints %d/%d)\n", c.w, c.h, c.cams,
                    decode, live.cpuMs, mini.cpuMs, double(bytes) / jpegs.size() / 1024.0, a, b, live.frames, mini.frames,
                    live.fullPaints, mini.fullPaints);
    }

    std::printf("\n%-9s %7s %7s %-22s %8s %-24s\n", "size", "decode", "fetch", "fetch/decode (<=0.33)", "status",
                "status/decode (<0.1)");
    for (const Sizes s : {Sizes{640, 480}, Sizes{1280, 720}}) {
        const auto& jpegs = stream.Pictures(s.w, s.h);
        const Result status =
            Median(repeats, [&] { return RunCase(Mode::Status, 1, s.w, s.h, seconds, stream, folder); });
        double fetch = 0, decode = 0;
        {
            PacedDecode beside(jpegs, s.w, s.h);
            beside.Mark();
            fetch = FetchMs(s.w, s.h, seconds, stream);
            decode = beside.Ms();
        }
        const double fr = fetch / decode, sr = status.windowMs / status.decodeMs;
        failed += fr > 0.33;
        failed += sr >= 0.1;
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%.2f %s", fr, Verdict(fr, 0.33));
        std::snprintf(b, sizeof b, "%.3f %s", sr, sr < 0.1 ? "met" : "NOT met");
        std::printf("%4dx%-4d %7.3f %7.3f %-22s %8.3f %-24s  (status paints %d, whole %d, process %.3f ms/frame)\n", s.w,
                    s.h, decode, fetch, a, status.windowMs, b, status.statusPaints, status.fullPaints, status.cpuMs);
    }

    std::printf("\n%-9s %7s %7s %-22s\n", "size", "decode", "step", "step/decode (<=1.3)");
    for (const Sizes s : {Sizes{640, 480}, Sizes{1280, 720}}) {
        const auto [step, decode] = StepMs(stream.Pictures(s.w, s.h), folder);
        const double ratio = step / decode;
        failed += ratio > 1.3;
        char a[64];
        std::snprintf(a, sizeof a, "%.2f %s", ratio, Verdict(ratio, 1.3));
        std::printf("%4dx%-4d %7.3f %7.3f %-22s\n", s.w, s.h, decode, step, a);
    }
    std::printf("\n%d target(s) not met\n", failed);
    stream.Stop();
    return 0;
}
