// The configuration readers above the INI text: one arbitrary text read as the main settings
// file (devices and cameras of any model number), then as the events, regions and five schedule
// files into the devices it made, the receivers' login read from it, and everything written
// back by the formatters, as the administration program loads and saves a configuration. What
// was written, loaded and saved again, and once more, must come out the same: a save without a
// change rewrites every file byte for byte (notes, unknown keys and sections included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"
#include "common/config/KeptSections.h"
#include "common/config/MainSettings.h"
#include "common/config/ReceiverLogin.h"

namespace {

using namespace vg::config;

// A driver for every model number but every fifth (a device without its driver is kept as
// read): its camera count and pan/tilt from the number itself, so inputs reach single- and
// multi-camera and pan/tilt devices.
class AnyDriver : public DriverFacts {
public:
    explicit AnyDriver(int id) : id_(id) {}
    int DeviceId() const override { return id_; }
    int NumberOfCameras() const override { return 1 + (unsigned(id_) % 4); }
    bool IsPtzDevice() const override { return id_ % 2 == 1; }
    std::string TypeName() const override { return "Model " + std::to_string(id_); }

private:
    int id_;
};

const DriverFacts* Lookup(int id) {
    static std::map<int, std::unique_ptr<AnyDriver>> drivers;
    if (id <= 0 || id > 100000 || id % 5 == 0) return nullptr;
    auto& d = drivers[id];
    if (!d) d = std::make_unique<AnyDriver>(id);
    return d.get();
}

// The text of every settings file, by name.
using Files = std::map<std::string, std::string>;

// The administration program's load of the files (a missing one is empty) and its save.
Files LoadAndSave(const Files& files) {
    auto index = [&](const std::string& name) {
        const auto it = files.find(name);
        return IniIndex(vg::ProfileFile::Parse(it == files.end() ? std::string() : it->second));
    };
    MainSettings settings;
    CDeviceMap devices;
    LoadReport report;
    ReadMainSettings(index(kMainSettingsFile), Lookup, MainSettingsDefaults::Steward("/program/"), settings, devices, report);
    for (const ScheduleFileKind& kind : ScheduleFiles()) {
        const IniIndex f = index(kind.fileName);
        ReadScheduleFile(f, kind.kind, devices, report);
        KeepSections(f, kind.fileName, true, devices);
    }
    const IniIndex regions = index(kRegionsFile), events = index(kEventsFile);
    ReadRegionsFile(regions, devices, report);
    KeepSections(regions, kRegionsFile, true, devices);
    ReadEventsFile(events, devices, report);
    KeepSections(events, kEventsFile, false, devices);

    Files saved;
    std::string error;
    FormatMainSettings(settings, devices, saved[kMainSettingsFile], &error);
    for (const ScheduleFileKind& kind : ScheduleFiles()) FormatScheduleFile(devices, kind.kind, saved[kind.fileName], &error);
    FormatRegionsFile(devices, saved[kRegionsFile], &error);
    FormatEventsFile(devices, saved[kEventsFile], &error);
    return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vg::ProfileFile file = vg::ProfileFile::Parse(text);
    ReceiverLoginProblem(ReadReceiverLogin(file));
    MainSettingsDamage(vg::ProfileLoadResult{}, file);

    Files every;
    for (const char* name : {kMainSettingsFile, kEventsFile, kRegionsFile}) every[name] = text;
    for (const ScheduleFileKind& kind : ScheduleFiles()) every[kind.fileName] = text;
    const Files written = LoadAndSave(every);
    const Files again = LoadAndSave(written);
    if (LoadAndSave(again) != again) std::abort();
    return 0;
}
