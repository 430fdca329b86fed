#pragma once
// The cameras of the recorder's screen layout as the browser needs them: caption, database folder
// and limits, audio and immersive-view settings, read from "Vigilor2.ini" (the browser only reads
// that file; the administration program writes it).
#include <memory>
#include <string>
#include <vector>

#include "platform/Profile.h"

namespace vg::browser {

inline constexpr const char* kMainSettingsFile = "Vigilor2.ini";
inline constexpr const char* kNoDevice = "000000000000";

class CCameraSettings {
public:
    virtual ~CCameraSettings() = default;

    // Reads camera n (from 1) of the device section. Texts are cut to 255 characters as the
    // profile readers do; missing texts are empty and missing numbers 0.
    void Load(const ProfileFile& ini, const std::string& section, int n);

    bool HasAudio() const { return hasAudio_; }
    int GetCameraNumber() const { return cameraNumber_; }
    int GetLimitType() const { return limitType_; }
    int GetLimitCount() const { return limitCount_; }
    std::string GetDatabasePath() const { return databasePath_; }
    // The database root as the settings give it cannot be used whole (CameraFolders.h): nothing
    // is opened from it.
    bool RootRefused() const { return rootRefused_; }
    std::string GetCaption() const { return caption_; }
    std::string GetDeviceSection() const { return deviceSection_; }
    int GetIpixEnabled() const { return ipixEnabled_; }
    void GetIpixValues(int* cx, int* cy, int* rx, int* ry) const;

private:
    int hasAudio_ = 0;
    int cameraNumber_ = 0;
    int limitType_ = 0;
    int limitCount_ = 0;
    std::string databasePath_;
    bool rootRefused_ = false;
    std::string caption_;
    std::string deviceSection_;
    int ipixEnabled_ = 0;
    int ipixCx_ = 0, ipixCy_ = 0, ipixRx_ = 0, ipixRy_ = 0;
};

// The camera list of the browse window, in the order of the screen slots.
struct CameraList {
    std::vector<std::unique_ptr<CCameraSettings>> cameras;
    int slotCount = 0;
    int selectedCamera = -1;  // index into cameras
    // The list entry to select (the first caption equal to the preset one, else 0); -1: none.
    int listSelection = -1;
};

// A damaged layout cannot make the reader walk more slots than this.
inline constexpr int kMaxScreenSlots = 1024;

// Builds the list from the [Screen] and [Cameras] sections; presetCaption preselects a camera
// (byte-wise comparison), an empty one the first camera.
CameraList LoadScreenSettings(const ProfileFile& ini, const std::string& presetCaption);

}  // namespace vg::browser
