/*
 * Holds the fixed table of pan/tilt heads, indexed by driver type 0..19, and the table of
 * step-move queries, and answers lookups into them. The accessors go through PtzHeadAt, so a type
 * outside the table gives "none", 0 or an empty field instead of reading past the array.
 */
#include "drivers/framework/PtzHeads.h"

#include <cstdio>

#include "common/driverapi/DriverApi.h"
#include "platform/Utf8Text.h"

namespace vg::drv {

namespace {
// A row's position is its driver type. cameraIdField is a printf format filled by
// PtzCameraIdField, and the last member is the value QueryIsAbsolute reports.
const PtzHead kHeads[kPtzHeadCount] = {
    {"No driver", "none", nullptr, 1},
    {"BT Trippy", "bttrippy", "&conf_BTTRIPPY_CamId%d=%d", 1},
    {"Canon VC-C3", "vcc3", nullptr, 1},
    {"Canon VC-C4", "vcc4", "&conf_VCC4_CamId%d=%d&conf_VCC4_CamType%d=0", 1},
    {"Canon VC-C4R", "vcc4", "&conf_VCC4_CamId%d=%d&conf_VCC4_CamType%d=1", 1},
    {"Daiwa DMP15-h1", "daiwa", "&conf_Daiwa_CamId%d=%d", 1},
    {"Ernitech ICU-PTZ-S", "ernitech", "&conf_Ernitech_CamId%d=%d", 0},
    {"Kalatel KTD-312", "kalatel", "&conf_Kalatel_CamId%d=%d", 0},
    {"Lilin PIH-717", "lilin", "&conf_Lilin_CamId%d=%d", 0},
    {"Pelco DD5-C", "pelco", "&conf_Pelco_CamId%d=%d", 0},
    {"Ultrak KD6/Smartscan III", "smartscan", "&conf_SmartScan_CamId%d=%d", 1},
    {"Sony G20/G21", "visca", "&conf_Visca_CamId%d=%d&conf_Visca_CamType%d=0", 1},
    {"Sony D30/D31", "visca", "&conf_Visca_CamId%d=%d&conf_Visca_CamType%d=1", 1},
    {"Surveyor TransitRCM", "surveyor", "&conf_Surveyor_CamId%d=%d", 1},
    {"VCL 8\" Microsphere", "vcl", "&conf_VCL_CamId%d=%d", 1},
    {"Videmech 682/555rx", "videmech", "&conf_Videmech_CamId%d=%d", 1},
    {"Videor Tech. VPT42RS", "videor", "&conf_Videor_CamId%d=%d", 0},
    {"Videotronic HDI-5DE/KON 485", "videotronic", "&conf_Videotronic_CamId%d=%d", 0},
    {"Panasonic WV-CS850", "panasonic", "&conf_PANASONIC_CamId%d=%d", 0},
    {"Molynx D05RX/L", "molynx", "&conf_Molynx_CamId%d=%d", 0},
};

// Index 0 is left empty so that direction codes 1..11 index the table directly.
const char* const kDirections[] = {
    nullptr,          "move=up",     "move=down",    "move=left",       "move=right",     "rzoom=-2500",
    "rzoom=2500",     "move=home",   "move=upleft",  "move=upright",    "move=downleft",  "move=downright",
};
}  // namespace

const PtzHead* PtzHeadAt(int type) { return type >= 0 && type < kPtzHeadCount ? &kHeads[type] : nullptr; }

const char* PtzDriverId(int type) {
    const PtzHead* head = PtzHeadAt(type);
    return head ? head->driverId : "none";
}

int PtzIsAbsolute(int type) {
    const PtzHead* head = PtzHeadAt(type);
    return head ? head->absolute : 0;
}

void PtzRanges(int type, int* panRange, int* tiltRange) {
    int pan = 180, tilt = 180;
    // Types 11 and 12 are the two rows of kHeads driven by "visca"; every other type keeps 180 by
    // 180.
    if (type == 11) {
        pan = 30;
        tilt = 15;
    } else if (type == 12) {
        pan = 100;
        tilt = 25;
    }
    if (panRange) *panRange = pan;
    if (tiltRange) *tiltRange = tilt;
}

std::string PtzCameraIdField(int type, int camera, int unit) {
    const PtzHead* head = PtzHeadAt(type);
    if (head == nullptr || head->cameraIdField == nullptr) return {};
    char text[160];
    // The table's own formats: (camera, unit) and, for the two-field forms, camera once more.
    std::snprintf(text, sizeof text, head->cameraIdField, camera, unit, camera);
    return text;
}

int CopyPtzHeadNames(char* const* names) {
    if (names == nullptr) return 0;
    for (int i = 0; i < kPtzHeadCount; ++i) {
        // A null slot is skipped, but the count returned is still kPtzHeadCount, so names must
        // have kPtzHeadCount entries.
        if (names[i] == nullptr) continue;
        vg::CopyUtf8(names[i], VG_HEAD_NAME_BYTES, kHeads[i].displayName);
    }
    return kPtzHeadCount;
}

const char* PtzDirectionQuery(int code) {
    if (code < 1 || code > 11) return nullptr;
    return kDirections[code];
}

}  // namespace vg::drv
