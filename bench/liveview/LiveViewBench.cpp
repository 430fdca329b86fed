// CPU per stored frame of the recorder's capture-and-display path, measured on a paced local
// MJPEG stream (tools/devsim, 25 frames a second, a moving disc so every frame has motion):
//
//   decode   the bare TurboJPEG decode of the same frames (24-bit, bottom-up, as captured)
//   hidden   fetch (the drivers' grabber), decode, motion, store, notify; no window
//   live     the same with the camera tile shown and painted for every frame
//   status   the same with screen updates disabled: each frame refreshes lamps and message only
//
// CPU is the whole process's (CLOCK_PROCESS_CPUTIME_ID) over a steady window, divided by the
// frames stored in it. A second table times one tile paint on its own: the old form (a mirrored
// copy of the 24-bit frame drawn through Qt's conversion) and the renderer's.
//
// Arguments: [seconds per mode, default 4] [only: "hidden" runs the hidden mode alone, for a
// profiler]. The Qt platform is whatever QT_QPA_PLATFORM says
// (offscreen when unset and there is no display).
#include <QApplication>
#include <QImage>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "drivers/framework/PvInternetMjpeg.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/ui/CameraViews.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The stand-in driver: the drivers' own grabber on the simulator's stream at a chosen size.
struct StreamDriver {
    static inline vg::drv::PvInternetMjpeg* grabber = nullptr;
    static inline std::mutex keepLock;
    static inline std::vector<std::string> kept;  // the first frames, for the bare decode
    static int GetImage2(const char*, int, unsigned char** jpeg) {
        int length = 0;
        if (!grabber || !grabber->GetFrame(jpeg, &length)) return 0;
        std::lock_guard<std::mutex> lock(keepLock);
        if (kept.size() < 60) kept.emplace_back(reinterpret_cast<char*>(*jpeg), size_t(length));
        return length;
    }
    static int Open(const char*, const char*, int, int) { return 1; }
    static void Close(const char*, int) {}
};

struct Discard : vg::MessageTarget {
    using vg::MessageTarget::Post;
    void Post(const vg::Message&) override {}
};

// What a tile reads of the main window.
struct Host : CViewHost {
    CCameraView* tile = nullptr;
    bool disabled = false;
    CCameraView* SelectedView() const override { return tile; }
    void SelectView(CCameraView*) override {}
    CEnlargedView* Enlarged() const override { return nullptr; }
    bool ScreenUpdatesDisabled() const override { return disabled; }
    bool PtzModeChecked() const override { return false; }
    void SetZoomSlider(int) override {}
    int HotSpotMode() const override { return 0; }
    bool DualScreen() const override { return false; }
    void PushHotSpotImage(const vg::ViewImage&, bool) override {}
    CCommandThread* CommandWorker() override { return nullptr; }
    void OnCaptureStarted(CCameraView*) override {}
    void SwitchAudio(CCameraChannel*, bool) override {}
};

enum class Mode { Hidden, Live, Status };

struct Result {
    double cpuMs = 0;
    int frames = 0;
    int fullPaints = 0, statusPaints = 0;
};

Result RunMode(Mode mode, int width, int height, double seconds, const vg::test::DevSim& sim, const std::string& folder) {
    vg::drv::GrabberProfile profile;
    profile.policy = vg::drv::GrabPolicy::StreamOnly;
    profile.readCompression = false;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    profile.streamPath = [size](const vg::drv::GrabberRequest&) {
        return "/kivo-cgi/mjpg/video.cgi?camera=1&resolution=" + size;
    };
    vg::drv::PvInternetMjpeg grabber(profile);
    grabber.SetAddress("127.0.0.1:0:" + std::to_string(sim.httpPort()));
    grabber.SetPassword("pass");
    grabber.Start();
    StreamDriver::grabber = &grabber;

    CDeviceDriver driver;
    driver.pfnGetImage2 = &StreamDriver::GetImage2;
    driver.pfnOpenConnection = &StreamDriver::Open;
    driver.pfnCloseConnection2 = &StreamDriver::Close;

    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string ini = "[00408C000001]\nLabel=Bench\nLabel1=Cam\nIPAddress=127.0.0.1\nDatabasePath1=" + folder +
                            "\nNoiseSensitivity1=10\nMotionSensitivity1=50\nDbLimitCount1=5000\n";
    CCameraChannel channel;
    channel.LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), folder, "00408C000001", 1, &driver);
    channel.SetIndex(1);

    std::atomic<int> frames{0};
    std::atomic<bool> disabled{mode == Mode::Status};
    Discard discard;
    Host host;
    host.disabled = mode == Mode::Status;
    std::unique_ptr<QWidget> window;
    CCameraView* tile = nullptr;
    CCaptureContext context;
    context.newImage = [&frames](int) { ++frames; };
    context.screenUpdatesDisabled = &disabled;
    if (mode == Mode::Hidden) {
        context.view = &discard;
    } else {
        // A tile of a 2 x 2 layout on a 1024 x 768 screen.
        window = std::make_unique<QWidget>();
        window->resize(476, 390);
        tile = new CCameraView(window.get(), 0, &host);
        tile->setGeometry(5, 5, 466, 380);
        host.tile = tile;
        tile->Init(&channel, nullptr, nullptr);
        tile->SetSelected(true);
        window->show();
        context.view = tile;
    }
    CCaptureThread thread;
    thread.Attach(&channel, context);
    thread.Start();

    // The window thread sleeps in its event loop as the recorder's does.
    auto pumpFor = [&](double s) {
        QEventLoop loop;
        QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    };
    pumpFor(1.5);  // connect, first frames, database files
    Result r;
    const int paints0 = tile ? tile->FullPaints() : 0, status0 = tile ? tile->StatusPaints() : 0;
    const int f0 = frames.load();
    const double c0 = CpuSeconds();
    pumpFor(seconds);
    const double c1 = CpuSeconds();
    r.frames = frames.load() - f0;
    r.cpuMs = r.frames > 0 ? (c1 - c0) * 1000.0 / r.frames : 0;
    if (tile) r.fullPaints = tile->FullPaints() - paints0, r.statusPaints = tile->StatusPaints() - status0;
    thread.RequestStop();
    grabber.Stop();
    thread.StopAndWait();
    StreamDriver::grabber = nullptr;
    fs::remove_all(folder);
    return r;
}

// The fetch alone: the grabber's frames taken and freed on one thread, CPU per frame.
double FetchOnlyMs(int width, int height, double seconds, const vg::test::DevSim& sim) {
    vg::drv::GrabberProfile profile;
    profile.policy = vg::drv::GrabPolicy::StreamOnly;
    profile.readCompression = false;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    profile.streamPath = [size](const vg::drv::GrabberRequest&) {
        return "/kivo-cgi/mjpg/video.cgi?camera=1&resolution=" + size;
    };
    vg::drv::PvInternetMjpeg grabber(profile);
    grabber.SetAddress("127.0.0.1:0:" + std::to_string(sim.httpPort()));
    grabber.SetPassword("pass");
    grabber.Start();
    auto fetchFor = [&](double s) {
        int n = 0;
        const auto end = Clock::now() + std::chrono::duration<double>(s);
        while (Clock::now() < end) {
            unsigned char* jpeg = nullptr;
            int length = 0;
            if (!grabber.GetFrame(&jpeg, &length)) break;
            std::free(jpeg);
            ++n;
        }
        return n;
    };
    fetchFor(1.0);
    const double c0 = CpuSeconds();
    const int n = fetchFor(seconds);
    const double c1 = CpuSeconds();
    grabber.Stop();
    return n > 0 ? (c1 - c0) * 1000.0 / n : 0;
}

double BareDecodeMs(const std::vector<std::string>& jpegs, int width, int height) {
    if (jpegs.empty()) return 0;
    std::vector<uint8_t> out(size_t(width) * height * 3);
    tjhandle tj = tjInitDecompress();
    const int rounds = 400;
    const double c0 = CpuSeconds();
    for (int i = 0; i < rounds; ++i) {
        const std::string& j = jpegs[size_t(i) % jpegs.size()];
        tjDecompress2(tj, reinterpret_cast<const unsigned char*>(j.data()), j.size(), out.data(), width, 0, height,
                      TJPF_BGR, TJFLAG_BOTTOMUP);
    }
    const double c1 = CpuSeconds();
    tjDestroy(tj);
    return (c1 - c0) * 1000.0 / rounds;
}

// The same decode paced as the stream is (one frame every 40 ms, so caches are as cold as the
// capture thread finds them), CPU of the decoding thread per frame.
double PacedDecodeMs(const std::vector<std::string>& jpegs, int width, int height, double seconds) {
    if (jpegs.empty()) return 0;
    double ms = 0;
    std::thread t([&] {
        std::vector<uint8_t> out(size_t(width) * height * 3);
        tjhandle tj = tjInitDecompress();
        const int frames = std::max(10, int(seconds * 25));
        double cpu = 0;
        for (int i = 0; i < frames; ++i) {
            const std::string& j = jpegs[size_t(i) % jpegs.size()];
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            tjDecompress2(tj, reinterpret_cast<const unsigned char*>(j.data()), j.size(), out.data(), width, 0, height,
                          TJPF_BGR, TJFLAG_BOTTOMUP);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            cpu += double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) * 1e-6;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        tjDestroy(tj);
        ms = cpu / frames;
    });
    t.join();
    return ms;
}

// One tile paint: the old form (mirror the 24-bit bottom-up frame, let Qt convert and scale
// it) and the renderer's (upright 32-bit pixels drawn where they are).
void PaintTable(int width, int height) {
    const QSize tileSize(466, 380);
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 7 + (i >> 10));
    vg::ViewFrame frame;
    frame.AssignBgr24(bgr.data(), width, height, true);
    QImage target(tileSize, QImage::Format_RGB32);
    const int rounds = 300;

    double c0 = CpuSeconds();
    for (int i = 0; i < rounds; ++i) {
        QPainter p(&target);
        const QImage view(bgr.data(), width, height, width * 3, QImage::Format_BGR888);
        p.drawImage(QRect(1, 1, tileSize.width() - 2, tileSize.height() - 2), view.mirrored(false, true));
    }
    const double oldMs = (CpuSeconds() - c0) * 1000.0 / rounds;

    vg::CViewRenderer renderer(tileSize.width(), tileSize.height());
    renderer.ShowCaption(true);
    renderer.ShowImage(true);
    renderer.SetCaption("[Bench] Cam");
    renderer.SetImage(frame.Image());
    c0 = CpuSeconds();
    for (int i = 0; i < rounds; ++i) {
        QPainter p(&target);
        renderer.Paint(p);
    }
    const double newMs = (CpuSeconds() - c0) * 1000.0 / rounds;

    renderer.ShowMessage(true);
    renderer.SetMessageText("Screen update disabled");
    renderer.SetStatusOnly(true);
    c0 = CpuSeconds();
    for (int i = 0; i < rounds; ++i) {
        QPainter p(&target);
        renderer.Paint(p);
    }
    const double statusMs = (CpuSeconds() - c0) * 1000.0 / rounds;

    std::vector<uint32_t> converted(size_t(width) * height);
    c0 = CpuSeconds();
    for (int i = 0; i < rounds; ++i) vg::ConvertBgr24ToView(bgr.data(), width, height, true, converted.data());
    const double convertMs = (CpuSeconds() - c0) * 1000.0 / rounds;

    std::printf("  paint %dx%d into a 466x380 tile: old %.3f ms, renderer %.3f ms, status only %.3f ms;"
                " conversion to view pixels %.3f ms per frame\n",
                width, height, oldMs, newMs, statusMs, convertMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    const bool hiddenOnly = argc > 2 && std::string(argv[2]) == "hidden";
    std::printf("live view capture-and-display bench, Qt platform \"%s\", %.1f s per mode, stream 25 fps\n",
                QGuiApplication::platformName().toStdString().c_str(), seconds);
    vg::test::DevSim sim({"--fps", "25", "--channels", "1", "--no-ftp"});
    if (!sim.ok()) {
        std::fprintf(stderr, "the device simulator did not start\n");
        return 1;
    }
    const std::string folder = fs::temp_directory_path().string() + "/vg-liveview-bench-" + std::to_string(::getpid()) + "/";
    std::printf("%-10s %8s %8s %8s %8s %7s %7s %7s %7s\n", "size", "decode", "hidden", "live", "status", "hid/dec",
                "live+%", "paints", "status");
    for (auto [w, h] : {std::pair{640, 480}, {1280, 720}}) {
        StreamDriver::kept.clear();
        const Result hidden = RunMode(Mode::Hidden, w, h, seconds, sim, folder);
        const double decode = BareDecodeMs(StreamDriver::kept, w, h);
        if (hiddenOnly) {
            std::printf("%4dx%-5d decode %.3f ms (paced %.3f ms), fetch alone %.3f ms, hidden %.3f ms (%d frames)\n",
                        w, h, decode, PacedDecodeMs(StreamDriver::kept, w, h, seconds), FetchOnlyMs(w, h, seconds, sim),
                        hidden.cpuMs, hidden.frames);
            continue;
        }
        const Result live = RunMode(Mode::Live, w, h, seconds, sim, folder);
        const Result status = RunMode(Mode::Status, w, h, seconds, sim, folder);
        std::printf("%4dx%-5d %7.3fms %7.3fms %7.3fms %7.3fms %6.2fx %6.0f%% %7d %7d   (frames %d/%d/%d)\n", w, h,
                    decode, hidden.cpuMs, live.cpuMs, status.cpuMs, decode > 0 ? hidden.cpuMs / decode : 0,
                    hidden.cpuMs > 0 ? (live.cpuMs / hidden.cpuMs - 1) * 100 : 0, live.fullPaints,
                    status.statusPaints, hidden.frames, live.frames, status.frames);
        if (status.fullPaints > 0) std::printf("  status mode made %d whole paints\n", status.fullPaints);
    }
    for (auto [w, h] : {std::pair{640, 480}, {1280, 720}}) PaintTable(w, h);
    return 0;
}
