#include "browser/engine/CameraSettings.h"

#include <algorithm>
#include <cstdio>

#include "common/imagedb/CameraFolders.h"
#include "platform/Utf8Text.h"

namespace vg::browser {

namespace {
std::string Key(const char* fmt, int n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}
}  // namespace

void CCameraSettings::Load(const ProfileFile& ini, const std::string& section, int n) {
    // Shown, and matched against the caption the recorder hands over, which it builds alike: the
    // labels as UTF-8, a label written on Windows read as Windows-1252.
    caption_ = "[" + SettingsTextToUtf8(ini.GetString(section, "Label", "")) + "] " +
               SettingsTextToUtf8(ini.GetString(section, Key("Label%d", n), ""));
    // Whole, never cut at what a text buffer holds: a cut root is another folder. One that cannot
    // be used whole is refused where a database or audio archive is opened from it.
    databasePath_ = DatabaseRootSetting(ini, section, n);
    rootRefused_ = !DatabaseRootRefusal(databasePath_).empty();
    limitType_ = ini.GetInt(section, Key("DbLimitType%d", n), 0);
    limitCount_ = ini.GetInt(section, Key("DbLimitCount%d", n), 0);
    // Only the first camera of a device carries the device's audio.
    hasAudio_ = (n == 1 && ini.GetInt(section, "AudioSupport", 0) > 0) ? 1 : 0;
    cameraNumber_ = n;
    deviceSection_ = section;
    ipixEnabled_ = ini.GetInt(section, "IPIXEnabled", 0);
    if (ipixEnabled_ != 0) ipixEnabled_ = ini.GetInt(section, Key("IPIXEnabled%d", n), 0);
    ipixCx_ = ini.GetInt(section, Key("IPIXCx%d", n), 0);
    ipixCy_ = ini.GetInt(section, Key("IPIXCy%d", n), 0);
    ipixRx_ = ini.GetInt(section, Key("IPIXRx%d", n), 0);
    ipixRy_ = ini.GetInt(section, Key("IPIXRy%d", n), 0);
}

void CCameraSettings::GetIpixValues(int* cx, int* cy, int* rx, int* ry) const {
    if (cx) *cx = ipixCx_;
    if (cy) *cy = ipixCy_;
    if (rx) *rx = ipixRx_;
    if (ry) *ry = ipixRy_;
}

CameraList LoadScreenSettings(const ProfileFile& ini, const std::string& presetCaption) {
    CameraList list;
    const long long width = ini.GetInt("Screen", "Width", 1);
    const long long height = ini.GetInt("Screen", "Height", 1);
    const int mode = ini.GetInt("Screen", "HotSpotMode", 1);
    const long long hotW = ini.GetInt("Screen", "HotSpotWidth", 1);
    const long long hotH = ini.GetInt("Screen", "HotSpotHeight", 1);
    long long slots = 0;
    if (mode == 0 || mode == 2) slots = width * height;
    else if (mode == 1) slots = width * height - hotW * hotH;
    list.slotCount = static_cast<int>(std::clamp(slots, 0LL, static_cast<long long>(kMaxScreenSlots)));

    for (int i = 1; i <= list.slotCount; ++i) {
        const std::string device = ini.GetString("Cameras", Key("MonitorDevice%02d", i), kNoDevice);
        if (device == kNoDevice) continue;
        const int camera = ini.GetInt("Cameras", Key("MonitorCamera%02d", i), 1);
        auto settings = std::make_unique<CCameraSettings>();
        settings->Load(ini, device, camera);
        if (settings->GetCaption() == presetCaption) list.selectedCamera = static_cast<int>(list.cameras.size());
        list.cameras.push_back(std::move(settings));
    }
    if (presetCaption.empty() && !list.cameras.empty()) list.selectedCamera = 0;
    if (list.selectedCamera != -1) {
        list.listSelection = 0;
        for (size_t i = 0; i < list.cameras.size(); ++i)
            if (list.cameras[i]->GetCaption() == presetCaption) {
                list.listSelection = static_cast<int>(i);
                break;
            }
    }
    return list;
}

}  // namespace vg::browser
