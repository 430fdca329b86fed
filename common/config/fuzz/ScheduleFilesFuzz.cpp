// The five schedule files ("Email.sch", "Event.sch", "Record.sch", "Sms.sch", "Sound.sch") of
// arbitrary content in a fuzz folder, read as the administration program reads them into its
// devices and written back. Input: the five files as length-prefixed parts (the recorder's own
// reader of the same files has its target beside it, monitor/camera/fuzz).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/config/CameraFiles.h"
#include "platform/fuzz/FuzzFolder.h"

namespace {

class FourCameras : public vg::config::DriverFacts {
public:
    int DeviceId() const override { return 12; }
    int NumberOfCameras() const override { return 4; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "Model 12"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::FuzzFolder dir;
    if (!dir.Ok()) return 0;
    vg::fuzz::InputParts parts(data, size);
    for (const char* name : {"Email.sch", "Event.sch", "Record.sch", "Sms.sch"}) {
        const std::string text = parts.Next();
        dir.Write(name, text.data(), text.size());
    }
    const std::string sound = parts.Rest();
    dir.Write("Sound.sch", sound.data(), sound.size());

    static const FourCameras driver;
    vg::config::CDeviceMap devices;
    auto record = std::make_unique<vg::config::CDeviceRecord>();
    record->identifier = "00408C000012";
    record->driver = &driver;
    devices.SetAt(std::move(record));
    vg::config::LoadScheduleFiles(dir.Path(), devices);
    std::string text, error;
    for (const vg::config::ScheduleFileKind& kind : vg::config::ScheduleFiles())
        vg::config::FormatScheduleFile(devices, kind.kind, text, &error);
    return 0;
}
