// What the recorder reads at start from the main settings file "Vigilor2.ini", "Regions.ini" and
// "Events.ini" of arbitrary content: the general and screen settings, the device list, the
// camera layout, each shown device's entry (its keys and events, programmed into a stand-in
// driver) and the settings of each of its cameras. Input: the main settings file, then the
// events file as length-prefixed parts; the rest is "Regions.ini". The first byte chooses the
// stand-in driver's camera count and whether it takes its events as a list.
//
// There is one stand-in per model, each answering its model number, and a device entry has a
// driver by the recorder's own test (DrivesDevice), as with every model installed: an entry whose
// section names no model ("DeviceId" missing, 0) has no driver here either, so the target spends
// its time where the recorder does and an input the recorder starts on in a second never reads
// as a hang.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "monitor/camera/CameraSettings.h"
#include "monitor/camera/DeviceDriverList.h"
#include "monitor/camera/DeviceEntry.h"
#include "monitor/core/RecorderSettings.h"
#include "platform/fuzz/FuzzFolder.h"

namespace {

int g_cameras = 1;

int Cameras() { return g_cameras; }
template <int id>
int DeviceIdOf() {
    return id;
}
// What the system's drivers answer to QueryDeviceId.
constexpr PfnQueryInt kModels[] = {DeviceIdOf<5>, DeviceIdOf<6>, DeviceIdOf<8>, DeviceIdOf<10>, DeviceIdOf<11>, DeviceIdOf<12>};
int Begin(const char*, const char*, const char*, int) { return 1; }
int Define(const char*, const char*, const char*, const char*, int) { return 1; }
int End(const char*, const char*, const char*) { return 1; }
int SetEvents(const VgTextList* list) {
    for (int i = 0; i < list->count; ++i)
        if (!list->items[i]) __builtin_trap();
    return 1;
}
int QueryEvents(const VgTextList*, VgTextList*) { return 0; }
void PanTilt(const char*, const char*, const char*, const int*, const int*, const int*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::InputParts parts(data, size);
    const uint8_t choice = parts.Byte();
    const vg::ProfileFile main = vg::ProfileFile::Parse(parts.Next());
    const vg::ProfileFile events = vg::ProfileFile::Parse(parts.Next());
    const vg::ProfileFile regions = vg::ProfileFile::Parse(parts.Rest());

    const vg::GeneralSettings general = vg::ReadGeneralSettings(main, nullptr);
    const vg::ScreenSettings screen = vg::ReadScreenSettings(main);
    if (screen.width < 1 || screen.width > vg::kMaxGridSide || screen.height < 1 || screen.height > vg::kMaxGridSide)
        __builtin_trap();
    g_cameras = choice % 12;  // past the ten a device holds, too
    std::vector<CDeviceDriver> drivers(std::size(kModels));
    for (size_t i = 0; i < drivers.size(); ++i) {
        CDeviceDriver& driver = drivers[i];
        driver.pfnQueryDeviceId = kModels[i];
        driver.pfnQueryNumberOfCam = Cameras;
        driver.pfnBeginDefineEvent = Begin;
        driver.pfnDefineEvent = Define;
        driver.pfnEndDefineEvent = End;
        driver.pfnSetPanTiltDriver = PanTilt;
        if (choice & 0x80) {
            driver.pfnSetEvents = SetEvents;
            driver.pfnQueryEvents = QueryEvents;
        }
        driver.UpdateEventFlags();
    }
    auto driverOf = [&drivers](int deviceId) -> CDeviceDriver* {
        for (CDeviceDriver& driver : drivers)
            if (vg::DrivesDevice(driver, deviceId)) return &driver;
        return nullptr;
    };
    const auto loaded = [&driverOf](int deviceId) { return driverOf(deviceId) != nullptr; };
    const std::vector<vg::DeviceRef> devices = vg::ReadDevices(main, loaded);
    vg::ReadCameraLayout(main, vg::kMaxMonitorCells, loaded);
    for (const vg::DeviceRef& device : devices) {
        CDeviceEntry entry;
        entry.SetFiles(&main, &events);
        COutputList outputs;
        CTimeoutMap timeouts;
        entry.SetTimeoutMap(&timeouts);
        entry.SetLog([](const std::string&) {});
        entry.SetGeneral(general.alertPort, general.ftpPort, general.smtpPort, general.pollingFrequency);
        entry.Load(device.section, driverOf(device.deviceId), nullptr, &outputs);
        for (int camera = 1; camera <= CDeviceEntry::kMaxCameras; ++camera) {
            const vg::CameraSettings settings = vg::ReadCameraSettings(main, regions, device.section, camera);
            if (settings.outputsManual.size() > size_t(vg::kMaxOutputEntries) ||
                settings.regions.size() > size_t(vg::kMaxRegionEntries))
                __builtin_trap();
            settings.Motion();
            settings.AudioFolder(device.section, camera);
        }
    }
    return 0;
}
