/*
 * Finds which external pan/tilt driver the camera runs on each serial port and reprograms the
 * camera only when the request differs. SetExternalPanTiltDrivers reads "/etc/extdev.conf" by FTP,
 * ParseExtdevFile takes the two driver ids out of it, and CameraPortForm builds the camera's port
 * and head-unit fields. The posts go in a fixed order: purposes, camera port, drivers, restart.
 * The call then sleeps for the restart.
 */
#include "drivers/kivo5630/Kivo5630PanTiltDriver.h"

#include <strings.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/PvCamParam.h"
#include "drivers/framework/PvInternetConnector.h"
#include "drivers/kivo5630/Kivo5630Model.h"

namespace vg::kivo5630 {

namespace {
const char kServerManager[] = "/this_server/ServerManager.srv";

// Text from `from` up to the first CR or LF, or to the end when there is none; getline has already
// removed the LF, so this mostly drops a trailing CR.
std::string LineEnd(const std::string& line, size_t from) {
    const size_t end = line.find_first_of("\r\n", from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
}  // namespace

void ParseExtdevFile(const std::string& text, std::string* port1, std::string* port2) {
    port1->clear();
    port2->clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The cut comes before matching, so an id keeps at most 503 characters (511 minus the 8 of
        // the key).
        if (line.size() > 511) line.resize(511);
        // Both keys are checked on every line, so a later Driver0 or Driver1 line replaces an
        // earlier one.
        if (strncasecmp(line.c_str(), "Driver0 ", 8) == 0) *port1 = LineEnd(line, 8);
        if (strncasecmp(line.c_str(), "Driver1 ", 8) == 0) *port2 = LineEnd(line, 8);
    }
}

std::string CameraPortForm(int port1Type, int port2Type, int cameraPort, int unit) {
    std::string form;
    // Ports are 1-based here and zero-based on the camera: port 2 is sent as
    // "conf_Extdev_Camera1=1". Any other value, 0 included, sends -1 and no camera-id field.
    if (cameraPort == 1 || cameraPort == 2) {
        form += "&conf_Extdev_Camera1=" + std::to_string(cameraPort - 1);
        form += PanTiltCameraIdField(cameraPort == 1 ? port1Type : port2Type, 1, unit);
    } else {
        form += "&conf_Extdev_Camera1=-1";
    }
    form += "&servermanager_do=set_variables";
    // Every field starts with "&", so dropping the first character leaves e.g.
    // "conf_Extdev_Camera1=-1&servermanager_do=set_variables".
    return form.substr(1);
}

void SetExternalPanTiltDrivers(const char* address, const char* user, const char* password, int port1Type,
                               int port2Type, int cameraPort, int unit, int rebootWaitMs) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address);
    if (!where.valid()) return;
    const std::string u = user ? user : "", p = password ? password : "";
    drv::PvInternetConnector request("");
    request.SetTimeouts(10000, 10000, 10000, 10000, 10000);
    if (!request.FtpConnect(where.host, u, p, nullptr, where.ftpPort)) return;
    std::string text;
    const int read = request.FtpGet("/etc/extdev.conf", "", &text);
    request.Close();
    // A failed or empty read returns before any HTTP session is opened.
    if (read <= 0) return;
    std::string present1, present2;
    ParseExtdevFile(text, &present1, &present2);
    // Types outside the table map to "none", like type 0, so they match a port the file names as
    // none.
    const std::string id1 = PanTiltDriverId(port1Type), id2 = PanTiltDriverId(port2Type);
    if (id1 == present1 && id2 == present2) {
        // The drivers are in place, but the camera may have been moved to the other port (or
        // off both). Only a port that the camera reports, and that differs, is sent: a camera
        // that cannot tell is left alone rather than restarted on every start of the recorder.
        constexpr int kUnknown = -1000;
        drv::PvCamParam params(where.host, where.httpPort, p);
        const int present = params.GetParamInt("Extdev.Camera1", kUnknown);
        // Same mapping as CameraPortForm: 1 becomes 0, 2 becomes 1, anything else -1.
        const int wanted = cameraPort == 1 || cameraPort == 2 ? cameraPort - 1 : -1;
        if (present == kUnknown || present == wanted) return;
    }

    if (!request.Open()) return;
    auto post = [&](const std::string& body) {
        request.HttpPost(where.host, kServerManager, u, p, body, where.httpPort);
        if (!request.IsOpen()) request.Open();  // a refused post closes the session; the others still go
    };
    // Only a port with a driver type other than 0 gets the pan/tilt purpose; the camera-port,
    // driver and restart posts always go.
    if (port1Type != 0) post("PurposePort0=pantilt&service=set_purposeport");
    if (port2Type != 0) post("PurposePort1=pantilt&service=set_purposeport");
    post(CameraPortForm(port1Type, port2Type, cameraPort, unit));
    post("conf_Extdev_Driver0=" + id1 + "&conf_Extdev_Driver1=" + id2 + "&servermanager_do=set_variables");
    post("do_reboot=yes&servermanager_do=set_variables");
    request.Close();
    // The results of the posts are not checked, so the wait runs even when the camera refused
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(rebootWaitMs));
}

}  // namespace vg::kivo5630
