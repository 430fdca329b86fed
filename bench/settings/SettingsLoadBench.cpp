// Load time and peak memory of a large "Vigilor2.ini", per MiB of file, for the recorder's
// readers (the start-up check, general settings, device list, layout), the administration
// program's load (the whole file into records) and its load followed by a save. Each runs in a
// fresh process of its own, so its peak resident memory is its own. Two shapes of file: devices
// of four cameras filling the given size, and many small devices (6,500 of one camera, each
// camera with 25 presets), where what a record holds beside its values shows most.
// Arguments: the size in MiB of the four-camera file (default 40).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/config/ConfigText.h"
#include "common/config/MainSettings.h"
#include "common/config/SettingsCheck.h"
#include "monitor/core/RecorderSettings.h"


namespace {

using vg::config::Format;

class BenchDriver : public vg::config::DriverFacts {
public:
    explicit BenchDriver(int cameras) : cameras_(cameras) {}
    int DeviceId() const override { return 8; }
    int NumberOfCameras() const override { return cameras_; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "BENCH"; }

private:
    int cameras_;
};

struct Shape {
    const char* name;
    int cameras;  // per device
    int devices;  // 0: as many as fill the size asked for
};

// KiB from /proc/self/status ("VmRSS:", "VmHWM:").
long StatusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Writes the file with the writer itself: devices of the shape's cameras, 25 presets each.
bool MakeFile(const std::string& path, const Shape& shape, int mib) {
    BenchDriver driver(shape.cameras);
    vg::config::MainSettings settings;
    vg::config::CDeviceMap devices;
    // One device of four cameras with 25 presets per camera is about 23 KB.
    const int count = shape.devices > 0 ? shape.devices : mib * 1024 / 23 + 1;
    for (int i = 1; i <= count; ++i) {
        auto r = std::make_unique<vg::config::CDeviceRecord>();
        r->identifier = Format("00408C%06X", i);
        r->driver = &driver;
        r->Label = "Device " + std::to_string(i);
        r->IPAddress = "10.1." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
        for (int n = 0; n < shape.cameras; ++n) {
            auto& c = r->cameras[size_t(n)];
            c.Label = "Camera";
            c.DatabasePath = "/srv/vigilor/db/";
            for (int p = 0; p < 25; ++p) c.presets.presets.emplace_back("Preset " + std::to_string(p), p, p, p, false);
        }
        devices.SetAt(std::move(r));
    }
    for (int cell = 0; cell < vg::config::kMonitorCells; ++cell) settings.cells[size_t(cell)] = {Format("00408C%06X", cell + 1), 0};
    std::string error;
    if (!vg::config::SaveMainSettings(path, settings, devices, nullptr, &error)) {
        std::fprintf(stderr, "cannot write the file: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The reader's work in this process; prints "<seconds> <KiB above the start>".
int Child(const std::string& reader, int cameras, const std::string& folder) {
    const std::string path = folder + vg::config::kMainSettingsFile;
    const long before = StatusKib("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    size_t devices = 0;
    if (reader == "recorder") {
        // What the recorder does with the file before its window shows.
        if (!vg::config::UnusableSettingsFiles(folder).empty()) return 2;
        const vg::ProfileFile ini = vg::ProfileFile::Load(path);
        vg::ReadGeneralSettings(ini, nullptr);
        devices = vg::ReadDevices(ini, [](int) { return true; }).size();
        vg::ReadCameraLayout(ini, 16, [](int) { return true; });
    } else {
        BenchDriver driver(cameras);
        vg::config::MainSettings settings;
        vg::config::CDeviceMap map;
        vg::config::LoadMainSettings(path, [&](int) { return &driver; }, vg::config::MainSettingsDefaults::Steward(folder),
                                     settings, map, nullptr);
        devices = size_t(map.GetCount());
        if (reader == "save") {
            const std::string copy = folder + "saved.ini";
            std::string error;
            const bool saved = vg::config::SaveMainSettings(copy, settings, map, nullptr, &error);
            std::remove(copy.c_str());
            if (!saved) return 2;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %ld %zu\n", seconds, StatusKib("VmHWM:") - before, devices);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") return Child(argv[2], std::atoi(argv[3]), argv[4]);
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/settings-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    const std::string folder = tmpl + "/";
    const std::string path = folder + vg::config::kMainSettingsFile;
    int status = 0;
    for (const Shape& shape : {Shape{"four-camera devices", 4, 0}, Shape{"one-camera devices", 1, 6500}}) {
        if (!MakeFile(path, shape, mib)) {
            status = 1;
            continue;
        }
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const double fileMib = double(in.tellg()) / (1 << 20);
        std::printf("main settings file of %s: %.1f MiB\n", shape.name, fileMib);
        for (const char* reader : {"recorder", "steward", "save"}) {
            std::string command = std::string("'") + argv[0] + "' --child " + reader + " " + std::to_string(shape.cameras) +
                                  " '" + folder + "'";
            FILE* p = popen(command.c_str(), "r");
            double seconds = 0;
            long kib = 0;
            size_t devices = 0;
            const bool read = p && std::fscanf(p, "%lf %ld %zu", &seconds, &kib, &devices) == 3;
            if (p) pclose(p);
            const char* what = std::string(reader) == "save" ? "steward load+save" : reader;
            if (!read) {
                std::printf("  %-17s failed\n", what);
                status = 1;
                continue;
            }
            std::printf("  %-17s %zu devices: %.2f s (%.1f ms per MiB), peak %.0f MiB above start (%.2f x the file)\n",
                        what, devices, seconds, seconds * 1000 / fileMib, kib / 1024.0, kib / 1024.0 / fileMib);
        }
        std::remove(path.c_str());
    }
    rmdir(tmpl.c_str());
    return status;
}
