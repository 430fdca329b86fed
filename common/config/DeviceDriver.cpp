/*
 * Loads the device-driver libraries and binds their exports by name into DriverExports. A library
 * that lacks one of the required exports is rejected and freed. CDeviceDriver answers the
 * DriverFacts queries through the bound pointers and returns neutral values when one is unbound.
 * CDeviceDriverList loads each library of the program's "Devices" folder, keeps the ones that
 * bind, records the others with their reason, and finds drivers by model number or type text.
 */
#include "common/config/DeviceDriver.h"

#include "platform/LibraryFolder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vg::config {

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

CDeviceDriver::~CDeviceDriver() { Unload(); }

bool CDeviceDriver::Load(const std::string& path, std::string* error) {
    // Unloading first means a second Load never leaves the previous library mapped.
    Unload();
    std::string why;
    if (!library_.Load(path, &why)) {
        if (error) *error = why;
        return false;
    }
// Stringizing the field name looks the export up under that same name and casts it to the field's
// own pointer type.
#define VG_BIND(name) fn.name = library_.Function<decltype(fn.name)>(#name)
    VG_BIND(ChangePassword);
    VG_BIND(CloseConnection2);
    VG_BIND(ConfigDevice2);
    VG_BIND(GetImage2);
    VG_BIND(OpenConnection);
    VG_BIND(QueryChangePorts);
    VG_BIND(QueryDeviceId);
    VG_BIND(QueryDeviceTypeStr);
    VG_BIND(QueryIsPTZDevice);
    VG_BIND(QueryNoInput);
    VG_BIND(QueryNumberOfCam);
    VG_BIND(QueryPtzPorts);
    VG_BIND(QueryPtzSupported);
    VG_BIND(GetInfo);
    VG_BIND(PTZCamera);
    VG_BIND(MoveCamera2);
    VG_BIND(PanTiltCamera2);
    VG_BIND(QueryIsAbsolute);
    VG_BIND(QueryPtzMoveAdvanced);
    VG_BIND(SetPanTiltDriver);
    VG_BIND(QueryPTZPos);
    VG_BIND(GetPTZPos);
    VG_BIND(QueryPresetPositions);
    VG_BIND(MoveToPresetPosition);
    VG_BIND(QueryAudioInputs);
    VG_BIND(StartAudio);
    VG_BIND(StopAudio);
    VG_BIND(QueryNoOutput);
    VG_BIND(TriggerOutput);
    VG_BIND(QueryEvents);
    VG_BIND(SetEvents);
#undef VG_BIND
    // Only these ten are required, checked in this order; the error names the first one missing.
    // The others may stay null.
    const char* missing = nullptr;
    if (!fn.ChangePassword) missing = "ChangePassword";
    else if (!fn.CloseConnection2) missing = "CloseConnection2";
    else if (!fn.ConfigDevice2) missing = "ConfigDevice2";
    else if (!fn.GetImage2) missing = "GetImage2";
    else if (!fn.QueryDeviceId) missing = "QueryDeviceId";
    else if (!fn.QueryDeviceTypeStr) missing = "QueryDeviceTypeStr";
    else if (!fn.QueryNoInput) missing = "QueryNoInput";
    else if (!fn.QueryNumberOfCam) missing = "QueryNumberOfCam";
    else if (!fn.QueryPtzSupported) missing = "QueryPtzSupported";
    else if (!fn.GetInfo) missing = "GetInfo";
    if (missing) {
        if (error) *error = std::string("the library does not export ") + missing;
        Unload();  // a rejected library does not stay mapped
        return false;
    }
    // QueryAudioInputs is called only when all three audio exports are bound.
    hasAudio = fn.QueryAudioInputs && fn.StartAudio && fn.StopAudio && fn.QueryAudioInputs() > 0;
    hasEventList = fn.QueryEvents && fn.SetEvents;
    return true;
}

bool CDeviceDriver::Unload() {
    const bool was = library_.IsLoaded();
    library_.Close();
    // Every bound pointer is cleared, so none points into the freed library.
    fn = DriverExports{};
    hasAudio = hasEventList = false;
    return was;
}

int CDeviceDriver::DeviceId() const { return fn.QueryDeviceId ? fn.QueryDeviceId() : 0; }
int CDeviceDriver::NumberOfCameras() const { return fn.QueryNumberOfCam ? fn.QueryNumberOfCam() : 0; }
bool CDeviceDriver::IsPtzDevice() const { return fn.QueryIsPTZDevice && fn.QueryIsPTZDevice() != 0; }

std::string CDeviceDriver::TypeName() const {
    if (!fn.QueryDeviceTypeStr) return {};
    char text[256] = {};
    fn.QueryDeviceTypeStr(text);
    // The last byte is forced to zero, so the text ends inside the buffer even when the driver
    // fills all 256 bytes.
    text[sizeof text - 1] = '\0';
    return text;
}

int CDeviceDriverList::LoadAll(const std::string& programFolder) {
    skipped_.clear();
    std::string folder = programFolder;
    // An empty programFolder searches "Devices/" relative to the current directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    int loaded = 0;
    for (const std::string& path : ListLibraries(folder + "Devices/")) {
        auto driver = std::make_unique<CDeviceDriver>();
        std::string why;
        if (driver->Load(path, &why)) {
            // Drivers from an earlier call stay in the list; each call appends, and it returns
            // only the count it added.
            drivers_.push_back(std::move(driver));
            ++loaded;
        } else {
            skipped_.push_back(path + ": " + why);
        }
    }
    return loaded;
}

void CDeviceDriverList::UnloadAll() {
    for (auto& d : drivers_) d->Unload();
    drivers_.clear();
}

CDeviceDriver* CDeviceDriverList::FindByDeviceId(int id) const {
    for (const auto& d : drivers_)
        if (d->DeviceId() == id) return d.get();
    return nullptr;
}

CDeviceDriver* CDeviceDriverList::FindByTypeName(const std::string& name) const {
    for (const auto& d : drivers_)
        if (EqualNoCase(d->TypeName(), name)) return d.get();
    return nullptr;
}

DriverLookup CDeviceDriverList::Lookup() const {
    // The lookup captures this list, which must outlive it and keep its drivers loaded while it is
    // used.
    return [this](int id) -> const DriverFacts* { return FindByDeviceId(id); };
}

}  // namespace vg::config
