#pragma once
// The administration program's binding of the device-driver libraries of the "Devices" folder,
// and the few facts about a driver that the configuration files need (its model number, its
// camera count, whether the device itself is a pan/tilt/zoom camera).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/driverapi/DriverApi.h"
#include "platform/DynamicLibrary.h"

namespace vg::config {

// The exports the administration program uses; null when the library lacks one.
struct DriverExports {
    PfnQueryInt QueryAudioInputs = nullptr;
    PfnStartAudio StartAudio = nullptr;
    PfnStopAudio StopAudio = nullptr;
    PfnQueryEvents QueryEvents = nullptr;
    PfnSetEvents SetEvents = nullptr;
    PfnGetInfo GetInfo = nullptr;
    PfnChangePassword ChangePassword = nullptr;
    PfnQueryInt QueryChangePorts = nullptr;
    PfnGetImage2 GetImage2 = nullptr;
    PfnOpenConnection OpenConnection = nullptr;
    PfnQueryInt QueryIsPTZDevice = nullptr;
    PfnQueryInt QueryNoInput = nullptr;
    PfnQueryInt QueryPtzPorts = nullptr;
    PfnQueryPtzSupported QueryPtzSupported = nullptr;
    PfnQueryInt QueryDeviceId = nullptr;
    PfnQueryInt QueryNumberOfCam = nullptr;
    PfnCloseConnection2 CloseConnection2 = nullptr;
    PfnConfigDevice2 ConfigDevice2 = nullptr;
    PfnQueryDeviceTypeStr QueryDeviceTypeStr = nullptr;
    PfnPTZCamera PTZCamera = nullptr;
    PfnQueryIsAbsolute QueryIsAbsolute = nullptr;
    PfnQueryInt QueryPtzMoveAdvanced = nullptr;
    PfnMoveCamera2 MoveCamera2 = nullptr;
    PfnPanTiltCamera2 PanTiltCamera2 = nullptr;
    PfnSetPanTiltDriver SetPanTiltDriver = nullptr;
    PfnQueryInt QueryPTZPos = nullptr;
    PfnGetPTZPos GetPTZPos = nullptr;
    PfnQueryInt QueryNoOutput = nullptr;
    PfnTriggerOutput TriggerOutput = nullptr;
    PfnQueryPresetPositions QueryPresetPositions = nullptr;
    PfnMoveToPresetPosition MoveToPresetPosition = nullptr;
};

// What the configuration files need to know of a device's driver. Tests give their own.
class DriverFacts {
public:
    virtual ~DriverFacts() = default;
    virtual int DeviceId() const = 0;          // the model number (QueryDeviceId), stored as DeviceId
    virtual int NumberOfCameras() const = 0;   // QueryNumberOfCam
    virtual bool IsPtzDevice() const = 0;      // QueryIsPTZDevice bound and non-zero
    virtual std::string TypeName() const = 0;  // QueryDeviceTypeStr
    // The bound exports of a real driver library; null for drivers that only state facts.
    virtual const DriverExports* Exports() const { return nullptr; }
};

// Finds the driver of a model number; null when no loaded driver serves it.
using DriverLookup = std::function<const DriverFacts*(int deviceId)>;

class CDeviceDriver : public DriverFacts {
public:
    CDeviceDriver() = default;
    ~CDeviceDriver() override;  // frees the library when it is still loaded
    CDeviceDriver(const CDeviceDriver&) = delete;
    CDeviceDriver& operator=(const CDeviceDriver&) = delete;

    // Loads the library at path and binds its exports. False (and nothing stays loaded) when the
    // library cannot be loaded or lacks one of the exports the administration program requires.
    bool Load(const std::string& path, std::string* error = nullptr);
    // Frees the library; false when none was loaded.
    bool Unload();
    bool IsLoaded() const { return library_.IsLoaded(); }
    const std::string& Path() const { return library_.Path(); }

    int DeviceId() const override;
    int NumberOfCameras() const override;
    bool IsPtzDevice() const override;
    std::string TypeName() const override;
    const DriverExports* Exports() const override { return &fn; }

    bool hasAudio = false;      // the three audio exports and QueryAudioInputs() > 0
    bool hasEventList = false;  // QueryEvents and SetEvents
    DriverExports fn;

private:
    DynamicLibrary library_;
};

class CDeviceDriverList {
public:
    CDeviceDriverList() = default;
    ~CDeviceDriverList() { UnloadAll(); }
    CDeviceDriverList(const CDeviceDriverList&) = delete;
    CDeviceDriverList& operator=(const CDeviceDriverList&) = delete;

    // Loads every "*.dll" regular file of programFolder + "Devices/", in name order; libraries
    // that do not load or lack a required export are skipped. Returns the number loaded.
    int LoadAll(const std::string& programFolder);
    void UnloadAll();
    // The first driver whose QueryDeviceId() equals id; null when none.
    CDeviceDriver* FindByDeviceId(int id) const;
    // The first driver whose type text equals name without regard to case; null when none.
    CDeviceDriver* FindByTypeName(const std::string& name) const;
    int GetSize() const { return static_cast<int>(drivers_.size()); }
    CDeviceDriver* GetAt(int i) const { return drivers_[static_cast<size_t>(i)].get(); }
    // A lookup for the settings reader.
    DriverLookup Lookup() const;
    // Libraries skipped by the last LoadAll, with the reason (for a log line).
    const std::vector<std::string>& Skipped() const { return skipped_; }

private:
    std::vector<std::unique_ptr<CDeviceDriver>> drivers_;
    std::vector<std::string> skipped_;
};

}  // namespace vg::config
