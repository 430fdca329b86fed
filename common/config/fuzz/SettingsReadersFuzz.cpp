// The configuration readers above the INI text: one arbitrary text read as the main settings
// file (devices and cameras of any model number), then as the events, regions and five schedule
// files into the devices it made, the receivers' login read from it, and everything written
// back by the formatters, as the administration program loads and saves a configuration.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"
#include "common/config/MainSettings.h"
#include "common/config/ReceiverLogin.h"

namespace {

// A driver for every model number: its camera count and pan/tilt from the number itself, so
// inputs reach single- and multi-camera and pan/tilt devices.
class AnyDriver : public vg::config::DriverFacts {
public:
    explicit AnyDriver(int id) : id_(id) {}
    int DeviceId() const override { return id_; }
    int NumberOfCameras() const override { return 1 + (unsigned(id_) % 4); }
    bool IsPtzDevice() const override { return id_ % 2 == 1; }
    std::string TypeName() const override { return "Model " + std::to_string(id_); }

private:
    int id_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vg::config;
    static std::map<int, std::unique_ptr<AnyDriver>> drivers;
    const DriverLookup lookup = [](int id) -> const DriverFacts* {
        if (id <= 0 || id > 100000) return nullptr;
        auto& d = drivers[id];
        if (!d) d = std::make_unique<AnyDriver>(id);
        return d.get();
    };
    const vg::ProfileFile file = vg::ProfileFile::Parse(std::string(reinterpret_cast<const char*>(data), size));
    const IniIndex index(file);
    MainSettings settings;
    CDeviceMap devices;
    LoadReport report;
    ReadMainSettings(index, lookup, MainSettingsDefaults::Steward("/program/"), settings, devices, report);
    ReadEventsFile(index, devices, report);
    ReadRegionsFile(index, devices, report);
    for (const ScheduleFileKind& kind : ScheduleFiles()) ReadScheduleFile(index, kind.kind, devices, report);
    const ReceiverLogin login = ReadReceiverLogin(file);
    ReceiverLoginProblem(login);
    MainSettingsDamage(vg::ProfileLoadResult{}, file);

    std::string text, error;
    FormatMainSettings(settings, devices, text, &error);
    FormatEventsFile(devices, text, &error);
    FormatRegionsFile(devices, text, &error);
    for (const ScheduleFileKind& kind : ScheduleFiles()) FormatScheduleFile(devices, kind.kind, text, &error);
    return 0;
}
