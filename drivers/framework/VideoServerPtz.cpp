/*
 * Builds ptz.cgi and ServerManager requests for pan/tilt heads on a video server's serial ports,
 * and parses the device's replies. Each call parses the address text, opens its own
 * PvInternetConnector, sends one GET or a series of POSTs, then closes it; no state is kept
 * between calls. Callers' values (pan and tilt 0..180, zoom 0..999) are mapped to and from the
 * device's scale through Scale and a PtzScale. The driver set-up first reads the device's current
 * parameters, writes only what differs, and then restarts the device.
 */
#include "drivers/framework/VideoServerPtz.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/driverapi/DriverApi.h"
#include "drivers/framework/CurlUtil.h"
#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/PtzHeads.h"
#include "drivers/framework/PvCamParam.h"
#include "drivers/framework/PvInternetConnector.h"
#include "platform/Utf8Text.h"

namespace vg::drv {

namespace {

// Every ptz.cgi request is this prefix followed by its own parameters joined with '&'.
std::string PtzBase(const DeviceAddress& where) {
    return "http://" + where.host + ":" + std::to_string(where.httpPort) + "/kivo-cgi/com/ptz.cgi?";
}

// One GET whose reply is not needed.
void Send(const char* address, const std::string& query, uint32_t timeoutMs) {
    // An address that does not parse sends nothing, and the caller is not told.
    const DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return;
    PvInternetConnector request("");
    // The same limit is given for every phase of the request.
    request.SetTimeouts(timeoutMs, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
    if (!request.Open()) return;
    request.HttpGet(PtzBase(where) + query, "", nullptr);
    request.Close();
}

// value x mul / div in integer arithmetic, without overflow, kept within int.
int Scale(int value, int mul, int div) {
    // The product is formed in 64 bits before dividing. 400000000 x 180 = 72000000000 does not fit
    // an int, and 72000000000 / 30 = 2400000000 is then clamped to INT_MAX.
    const long long scaled = static_cast<long long>(value) * mul / div;
    return static_cast<int>(std::clamp<long long>(scaled, INT_MIN, INT_MAX));
}

}  // namespace

void PtzMoveStep(const char* address, int camera, int direction) {
    // An unknown direction gives null, and nothing is sent. A step uses a short one-second limit.
    const char* move = PtzDirectionQuery(direction);
    if (move == nullptr) return;
    Send(address, "camera=" + std::to_string(camera) + "&" + move, 1000);
}

void PtzCentreOn(const char* address, int camera, int x, int y) {
    // x and y are sent against a declared image of 180 by 180.
    Send(address,
         "camera=" + std::to_string(camera) + "&imagewidth=180&imageheight=180&extrem=?" + std::to_string(x) + "," +
             std::to_string(y),
         10000);
}

void PtzMoveAbsolute(const char* address, int camera, int driverType, int pan, int tilt, int zoom, int maxCamera) {
    // A camera outside 1..maxCamera sends nothing. Otherwise the head type's ranges replace the
    // default 180s, and zoom stays scaled.
    if (camera < 1 || camera > maxCamera) return;
    PtzScale scale;
    PtzRanges(driverType, &scale.panRange, &scale.tiltRange);
    PtzMoveAbsoluteScaled(address, camera, pan, tilt, zoom, scale);
}

void PtzMoveAbsoluteScaled(const char* address, int camera, int pan, int tilt, int zoom, const PtzScale& scale) {
    // With panRange 30, pan 90 is sent as 90 x 30 / 180 = 15. Zoom 999 is sent as 999 x 9999 / 999
    // = 9999 when zoomScaled, and as given otherwise.
    Send(address,
         "camera=" + std::to_string(camera) + "&pan=" + std::to_string(Scale(pan, scale.panRange, 180)) +
             "&tilt=" + std::to_string(Scale(tilt, scale.tiltRange, 180)) +
             "&zoom=" + std::to_string(scale.zoomScaled ? Scale(zoom, 9999, 999) : zoom) + "&speed=999",
         10000);
}

void PtzZoom(const char* address, int camera, int zoom) {
    // Zoom 500 on the callers' 0..999 scale is sent as 500 x 9999 / 999 = 5004, after integer
    // truncation.
    Send(address, "camera=" + std::to_string(camera) + "&zoom=" + std::to_string(Scale(zoom, 9999, 999)), 10000);
}

void PtzZoomUnscaled(const char* address, int camera, int zoom) {
    Send(address, "camera=" + std::to_string(camera) + "&zoom=" + std::to_string(zoom), 10000);
}

void PtzSendQuery(const char* address, const std::string& query, uint32_t timeoutMs) { Send(address, query, timeoutMs); }

int PtzQueryPosition(const char* address, int camera, int driverType, int* pan, int* tilt, int* zoom) {
    PtzScale scale;
    // The head type chooses the pan and tilt ranges that map the reply back to the callers' scale.
    PtzRanges(driverType, &scale.panRange, &scale.tiltRange);
    return PtzQueryPositionScaled(address, camera, scale, pan, tilt, zoom);
}

int PtzQueryPositionScaled(const char* address, int camera, const PtzScale& scale, int* pan, int* tilt, int* zoom) {
    const DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return 0;
    PvInternetConnector request("");
    request.SetTimeouts(10000, 10000, 10000, 10000, 10000);
    if (!request.Open()) return 0;
    std::string reply;
    const int n = request.HttpGet(PtzBase(where) + "camera=" + std::to_string(camera) + "&query=position", "", &reply);
    request.Close();
    // A failed request or an empty reply counts as no position. On every 0 return the outputs are
    // left untouched.
    if (n <= 0) return 0;
    int c = 0, p = 0, t = 0, z = 0;
    // A reply without all four values is no position.
    if (std::sscanf(reply.c_str(), "camera=%d\npan=%d\ntilt=%d\nzoom=%d", &c, &p, &t, &z) != 4) return 0;
    // The values come from the device: scaled without overflow whatever it sends.
    if (zoom) *zoom = Scale(z, 999, 9999);
    // This is the reverse mapping: a device pan of 15 with panRange 30 gives 15 x 180 / 30 = 90. A
    // null output is skipped.
    if (pan) *pan = Scale(p, 180, scale.panRange);
    if (tilt) *tilt = Scale(t, 180, scale.tiltRange);
    return 1;
}

// Walks the reply with one cursor, pos, shared by three helpers. expect consumes a fixed text,
// number consumes an optional '-' and digits, and nextLine moves past the next newline. The first
// line gives the count, and exactly that many Pos lines are then read. A missing or malformed line
// refuses the whole reply; lines after the counted ones are ignored.
bool ParsePresetList(const std::string& reply, int camera, std::vector<std::string>* names) {
    size_t pos = 0;
    auto expect = [&](const char* text) {
        const size_t n = std::strlen(text);
        // At the end of the reply the remaining text is empty and the compare fails, so a reply
        // with fewer lines than its count is refused.
        if (reply.compare(pos, n, text) != 0) return false;
        pos += n;
        return true;
    };
    auto number = [&](long* value) {
        size_t start = pos;
        if (pos < reply.size() && reply[pos] == '-') ++pos;
        size_t digits = pos;
        while (pos < reply.size() && reply[pos] >= '0' && reply[pos] <= '9' && pos - digits < 9) ++pos;
        // If no digit follows the optional sign, the cursor returns to where it started and
        // nothing is read.
        if (pos == digits) {
            pos = start;
            return false;
        }
        *value = std::strtol(reply.c_str() + start, nullptr, 10);
        return true;
    };
    auto nextLine = [&] {
        const size_t end = reply.find('\n', pos);
        pos = end == std::string::npos ? reply.size() : end + 1;
    };
    long count = 0;
    // A count that is missing, not a number or negative refuses the reply. A count of 0 gives an
    // empty list.
    if (!expect("root.PresetPos.NumOfPos=") || !number(&count) || count < 0) return false;
    nextLine();
    std::vector<std::pair<long, std::string>> found;
    for (long i = 0; i < count; ++i) {
        long preset = 0;
        if (!expect("root.PresetPos.Pos") || !number(&preset)) return false;
        // One character is skipped whatever it is, taken as the '=' after the preset number.
        if (pos < reply.size()) ++pos;  // "="
        // A name ends at its separator; it never runs over the end of its line.
        const size_t end = std::min(reply.find_first_of(";~\r\n", pos), reply.size());
        std::string name = reply.substr(pos, end - pos);
        pos = end;
        // An empty name, as in "Pos4=", has no camera number after it and is passed over.
        if (!name.empty()) {
            // Either ';' or '~' may separate the name from its camera number. With neither, number
            // fails and the reply is refused.
            if (pos < reply.size() && (reply[pos] == ';' || reply[pos] == '~')) ++pos;
            long cam = 0;
            if (!number(&cam)) return false;
            // Lines of other cameras are checked for their form but not kept.
            if (cam == camera) found.emplace_back(preset, std::move(name));
        }
        nextLine();
    }
    // Sorted by preset number: Pos7=Gate and Pos2=Door give Door, then Gate. The sort is stable,
    // so equal numbers keep reply order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // names is changed only once the whole reply has parsed.
    names->clear();
    for (auto& entry : found) names->push_back(std::move(entry.second));
    return true;
}

// Returns -1 for a bad address, a failed request or a reply that ParsePresetList refuses.
// Otherwise it returns how many buffers were filled.
int PtzQueryPresets(const char* address, int camera, int maxCount, char* const* names) {
    const DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return -1;
    PvInternetConnector request("PvInternetConnector");
    if (!request.Open()) return -1;
    std::string reply;
    const int n = request.HttpGet("http://" + where.host + ":" + std::to_string(where.httpPort) +
                                      "/kivo-cgi/admin/getparam.cgi?root.PresetPos",
                                  "", &reply);
    request.Close();
    if (n <= 0) return -1;
    std::vector<std::string> found;
    if (!ParsePresetList(reply, camera, &found)) return -1;
    int copied = 0;
    for (const std::string& name : found) {
        // Copying stops at maxCount, at a null array or at the first null buffer. A skipped name
        // takes no slot, so later names move up.
        if (copied >= maxCount || names == nullptr || names[copied] == nullptr) break;
        // A name longer than a caller can hold is left out whole: its first letters would be
        // another name, and every move, event and patrol step given to it would go to a preset
        // the device does not have.
        const size_t letters = vg::Utf8Length(name);
        if (letters > VG_PRESET_NAME_LETTERS) {
            std::fprintf(stderr, "Device preset \"%s\" of camera %d left out: its name has %zu letters, more than %d\n",
                         vg::PrintableText(name).c_str(), camera, letters, VG_PRESET_NAME_LETTERS);
            continue;
        }
        // A zero byte would end the name early in the caller's text, with the same result.
        if (name.find('\0') != std::string::npos) {
            std::fprintf(stderr, "Device preset \"%s\" of camera %d left out: its name holds a zero byte\n",
                         vg::PrintableText(name).c_str(), camera);
            continue;
        }
        // Each accepted name is copied whole into a buffer of VG_PRESET_NAME_BYTES.
        vg::CopyUtf8(names[copied], VG_PRESET_NAME_BYTES, name);
        ++copied;
    }
    return copied;
}

int PtzMoveToPreset(const char* address, int camera, const char* presetName) {
    const DeviceAddress where = ParseDeviceAddress(address);
    // A missing name or a bad address sends nothing and returns 0.
    if (!where.valid() || presetName == nullptr) return 0;
    PvInternetConnector request("PvInternetConnector");
    if (!request.Open()) return 0;
    // The name is a query value: escaped, so it cannot add or change parameters.
    const int sent = request.HttpGet(PtzBase(where) + "gotoserverpresetname=" + UrlEscape(presetName) +
                                         "&camera=" + std::to_string(camera),
                                     "", nullptr);
    request.Close();
    // Any nonzero result of HttpGet counts as accepted; the reply body is not read.
    return sent ? 1 : 0;
}

void PtzSetPanTiltDriver(const char* address, const char* user, const char* password, const int* portDrivers,
                         const int* cameraPorts, const int* cameraUnits, int rebootWaitMs) {
    // portDrivers is read at indices 0..1, and cameraPorts and cameraUnits at 0..3.
    if (portDrivers == nullptr || cameraPorts == nullptr || cameraUnits == nullptr) return;
    const DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return;
    struct Slot {
        int port = 0, type = 0, camera = 0;
        std::string id;
        bool change = true;
    };
    Slot slots[2];
    int used = 0;
    // A camera qualifies when its port is 1 or 2 and that port has a nonzero driver. The first
    // qualifying camera fills slot 0, and each later one overwrites slot 1.
    for (int camera = 1; camera <= 4; ++camera) {
        const int port = cameraPorts[camera - 1];
        if ((port != 1 && port != 2) || portDrivers[port - 1] == 0) continue;
        // With cameras 1, 3 and 4 on ports 1, 1 and 2, slot 0 is camera 1 and slot 1 ends as
        // camera 4.
        Slot& slot = used == 0 ? slots[0] : slots[1];
        slot.port = port;
        slot.type = portDrivers[port - 1];
        slot.camera = camera;
        used = used == 0 ? 1 : 2;
    }
    // If the last pairing shares slot 0's port, only slot 0 is programmed.
    if (used == 2 && slots[1].port == slots[0].port) used = 1;
    if (used == 0) return;

    const std::string pass = password ? password : "";
    PvCamParam present(where.host, where.httpPort, pass);
    std::string drivers[2];
    present.GetParam("Extdev.Driver0", &drivers[0], "");
    present.GetParam("Extdev.Driver1", &drivers[1], "");
    // The device stores each camera's port as a 0-based index; -1 is the default read here when
    // the value is absent.
    int cameraPort[4];
    for (int i = 0; i < 4; ++i) cameraPort[i] = present.GetParamInt("Extdev.Camera" + std::to_string(i + 1), -1);
    bool any = false;
    for (int i = 0; i < used; ++i) {
        Slot& slot = slots[i];
        slot.id = PtzDriverId(slot.type);
        // A slot is left unchanged only when its camera already points at this port (index + 1 ==
        // port) and that port already has this driver id.
        slot.change = !(cameraPort[slot.camera - 1] + 1 == slot.port && drivers[slot.port - 1] == slot.id);
        any = any || slot.change;
    }
    // If nothing differs, no post is made and the device is not restarted.
    if (!any) return;

    PvInternetConnector request("");
    request.SetTimeouts(10000, 10000, 10000, 10000, 10000);
    if (!request.Open()) return;
    const std::string who = user ? user : "";
    auto post = [&](const std::string& body) {
        // Each post carries the login, and only a result of 1 counts as accepted.
        return request.HttpPost(where.host, "/this_server/ServerManager.srv", who, pass, body, where.httpPort) == 1;
    };
    for (int i = 0; i < used; ++i) {
        const Slot& slot = slots[i];
        if (!slot.change) continue;
        // n is the 0-based port index that the ServerManager fields use.
        const int n = slot.port - 1;
        const int unit = cameraUnits[slot.camera - 1];
        // A refused step ends the change here: the device is not restarted half set up.
        if (!post("PurposePort" + std::to_string(n) + "=pantilt&service=set_purposeport")) return;
        PvCamParam mode(where.host, where.httpPort, pass);
        // Port 1 has its own mode key. A driver id of "none" sets the mode to "none"; any other id
        // sets "pantilt".
        if (!mode.SetParam(slot.port == 1 ? "Comport.OperationMode485" : "Comport.OperationMode",
                           slot.id == "none" ? "none" : "pantilt"))
            return;
        if (!post("conf_Extdev_Camera" + std::to_string(slot.camera) + "=" + std::to_string(n) +
                  PtzCameraIdField(slot.type, slot.camera, unit) + "&servermanager_do=set_variables"))
            return;
        if (!post("conf_Extdev_Driver" + std::to_string(n) + "=" + UrlEscape(slot.id) +
                  "&servermanager_do=set_variables"))
            return;
    }
    // The restart is requested only after every changed slot has been fully set.
    if (!post("do_reboot=yes&servermanager_do=set_variables")) return;
    request.Close();
    // A wait of 0 or less returns at once, as the tests use.
    if (rebootWaitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rebootWaitMs));
}

}  // namespace vg::drv
