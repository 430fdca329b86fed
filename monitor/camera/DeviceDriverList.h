#pragma once
// The recorder's device-driver libraries: every "*.dll" of the program folder's "Devices"
// folder that has all the exports the recorder requires, bound into one CDeviceDriver record
// each. Records live from LoadAll to UnloadAll and are read-only (shared by every thread) between.
#include <memory>
#include <string>
#include <vector>

#include "monitor/DeviceDriver.h"
#include "platform/DynamicLibrary.h"

namespace vg {

// Whether record is the driver of devices with this identifier: the recorder takes a device
// entry's driver as loaded when one of its drivers answers the entry's "DeviceId".
inline bool DrivesDevice(const CDeviceDriver& record, int deviceId) {
    return record.pfnQueryDeviceId && record.pfnQueryDeviceId() == deviceId;
}

// Binds every export of the family found in library into record. false when one of the
// required exports is missing (the record is then not to be used).
bool BindDeviceDriver(const DynamicLibrary& library, CDeviceDriver* record);

class CDeviceDriverList {
public:
    CDeviceDriverList() = default;
    ~CDeviceDriverList() { UnloadAll(); }
    CDeviceDriverList(const CDeviceDriverList&) = delete;
    CDeviceDriverList& operator=(const CDeviceDriverList&) = delete;

    // Loads programFolder + "Devices/*.dll" in name order; returns the number kept.
    int LoadAll(const std::string& programFolder);
    void UnloadAll();
    // The first record whose QueryDeviceId() equals deviceId; null when none.
    CDeviceDriver* FindByDeviceId(int deviceId) const;
    int GetSize() const { return static_cast<int>(entries_.size()); }
    CDeviceDriver* GetAt(int i) const { return &entries_[static_cast<size_t>(i)]->record; }
    // Libraries that were not kept, with the reason, for one log line each.
    const std::vector<std::string>& Skipped() const { return skipped_; }

private:
    struct Entry {
        DynamicLibrary library;
        CDeviceDriver record;
    };
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::string> skipped_;
};

}  // namespace vg
