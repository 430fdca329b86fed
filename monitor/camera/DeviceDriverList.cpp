/*
 * Loads every library listed in the program folder's Devices folder, binds its exports into a
 * CDeviceDriver record and keeps only the complete ones, noting why each other library was
 * skipped. BindDeviceDriver fills the record from the export-list macros. LoadAll keeps each
 * library and its record together in one heap Entry, so the record's hModule pointer stays valid
 * while entries_ grows.
 */
#include "monitor/camera/DeviceDriverList.h"

#include "platform/LibraryFolder.h"

namespace vg {

bool BindDeviceDriver(const DynamicLibrary& library, CDeviceDriver* record) {
#define VG_BIND_EXPORT(name, type) record->pfn##name = library.Function<type>(#name);
    VG_DRIVER_EXPORTS(VG_BIND_EXPORT)
#undef VG_BIND_EXPORT
    record->hModule = &library;
    record->UpdateEventFlags();
    // hasAudio needs all three audio exports and at least one reported input. pfnQueryAudioInputs
    // is called only when all three are bound.
    record->hasAudio = record->pfnQueryAudioInputs && record->pfnStartAudio && record->pfnStopAudio &&
                       record->pfnQueryAudioInputs() > 0;
    bool complete = true;
#define VG_CHECK_REQUIRED(name, type) complete = complete && record->pfn##name != nullptr;
    VG_DRIVER_REQUIRED_EXPORTS(VG_CHECK_REQUIRED)
#undef VG_CHECK_REQUIRED
    return complete;
}

int CDeviceDriverList::LoadAll(const std::string& programFolder) {
    skipped_.clear();
    std::string folder = programFolder;
    // A folder such as "/opt/rec" becomes "/opt/rec/Devices/". An empty folder stays empty, so
    // "Devices/" is then taken relative to the working directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const std::string& path : ListLibraries(folder + "Devices/")) {
        auto entry = std::make_unique<Entry>();
        std::string error;
        if (!entry->library.Load(path, &error)) {
            skipped_.push_back(path + ": " + error);
            continue;
        }
        if (!BindDeviceDriver(entry->library, &entry->record)) {
            skipped_.push_back(path + ": a required export is missing");
            continue;  // the entry and its library go away here
        }
        entries_.push_back(std::move(entry));
    }
    return GetSize();
}

void CDeviceDriverList::UnloadAll() { entries_.clear(); }

// The first match wins, so when two drivers answer the same identifier the later one is never
// found.
CDeviceDriver* CDeviceDriverList::FindByDeviceId(int deviceId) const {
    for (const auto& e : entries_)
        if (DrivesDevice(e->record, deviceId)) return &e->record;
    return nullptr;
}

}  // namespace vg
