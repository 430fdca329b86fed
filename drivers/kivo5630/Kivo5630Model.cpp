/*
 * Describes the one-channel camera to the shared driver core and keeps the table of the camera's
 * eight external pan/tilt drivers. MakeTraits fills the fixed traits, among them the output action
 * text and the stream path the grabber asks for. The three lookups map a driver type index to its
 * display name, to its id as the camera's file writes it, and to its camera-id form field, and
 * each falls back to null, "none" or "" when the index is outside the table.
 */
#include "drivers/kivo5630/Kivo5630Model.h"

namespace vg::kivo5630 {

namespace {
struct PanTiltDriver {
    const char* name;
    const char* id;
    const char* cameraIdKey;  // "conf_<key>_CamId<camera>=<unit>"; null: none
};
// The index is the driver type the callers pass; entry 0 has no key, so it adds no camera-id
// field.
const PanTiltDriver kDrivers[kPanTiltDriverCount] = {
    {"No driver", "none", nullptr},
    {"BT Trippy", "bttrippy", "BTTRIPPY"},
    {"Videmech 682/555rx", "videmech", "Videmech"},
    {"Videor VPT42RS", "videor", "Videor"},
    {"Videotronic KON485/SN-15AH", "videotronic", "Videotronic"},
    {"Pelco LRD41C21/22", "pelco", "Pelco"},
    {"Kalatel KTD312", "kalatel", "Kalatel"},
    {"Surveyor Transit RCM", "surveyor", "Surveyor"},
};

// Output n goes active, and inactive again after the pulse.
std::string OutputAction(int output, int pulseMs) {
    // Output 1 with a 500 ms pulse gives "1:/500\".
    return std::to_string(output) + ":/" + std::to_string(pulseMs) + "\\";
}
}  // namespace

const char* PanTiltDriverName(int type) {
    return type >= 0 && type < kPanTiltDriverCount ? kDrivers[type].name : nullptr;
}

const char* PanTiltDriverId(int type) { return type >= 0 && type < kPanTiltDriverCount ? kDrivers[type].id : "none"; }

std::string PanTiltCameraIdField(int type, int camera, int unit) {
    // Type 5, camera 1, unit 3 gives "&conf_Pelco_CamId1=3"; type 0 or an index outside the table
    // gives "".
    if (type < 0 || type >= kPanTiltDriverCount || kDrivers[type].cameraIdKey == nullptr) return {};
    return std::string("&conf_") + kDrivers[type].cameraIdKey + "_CamId" + std::to_string(camera) + "=" +
           std::to_string(unit);
}

drv::ModelTraits MakeTraits() {
    drv::ModelTraits t;
    t.deviceId = 10;
    t.channels = 1;
    t.inputs = 1;
    t.typeText = "KIVO 5630";
    t.languageLibrary = "Kv5630l.dll";
    t.infoPrefix = "5630";
    t.keyByChannel = false;
    t.checkChannel = false;
    t.loginRetryOnTimeout = false;
    t.outputAction = OutputAction;
    t.grabber.policy = drv::GrabPolicy::StreamOnly;
    t.grabber.readCompression = false;
    t.grabber.streamPath = [](const drv::GrabberRequest& r) {
        // A non-zero size flag asks for 352x288, a zero flag for 704x576.
        return std::string("/cgi-bin/mjpg/video.cgi?showlength=1&resolution=") + (r.sizeFlag ? "352x288" : "704x576");
    };
    return t;
}

}  // namespace vg::kivo5630
