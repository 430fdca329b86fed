/*
 * Describes the two older camera builds and reads what the driver needs from the cameras
 * themselves. Model and MakeTraits turn the 5300 flag into the type text, the login message id and
 * the grabber traits. Those traits include stream paths that the framework calls for each request.
 * The release and MAC parsers work on text fetched by FTP as root. IsNewFirmware feeds the release
 * file to the firmware test. GetInfoByFtp checks that the release names this model before reading
 * the hardware address.
 */
#include "drivers/kivo5320/Kivo5320Model.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "drivers/framework/CurlUtil.h"
#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/PvInternetConnector.h"

namespace vg::kivo5320 {

namespace {
// Cuts at the first CR or LF; text without either is returned whole.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// A non-zero sizeFlag picks the small resolution.
std::string Resolution(const drv::GrabberRequest& r, const char* small, const char* large) {
    return r.sizeFlag ? small : large;
}

// Output n goes active, and inactive again after the pulse.
std::string OutputAction(int output, int pulseMs) {
    // For output 1 and a 500 ms pulse the action text is 1:\500/ with one backslash.
    return std::to_string(output) + ":\\" + std::to_string(pulseMs) + "/";
}

// The 5300 speaks one of two stream protocols; the first connection asks which. Only an HTTP
// answer decides: a camera that cannot be reached is asked again by the next connection attempt.
int ProbeStreamProtocol(const drv::GrabberRequest& r) {
    auto easy = drv::NewEasy();
    drv::TransferOptions options;
    options.user = "root";
    options.password = r.password;
    options.timeoutMs = 5000;
    options.maxBytes = 1;
    options.truncate = true;  // the stream does not end: the first bytes answer
    std::string body;
    const drv::TransferResult result =
        drv::Perform(easy.get(), "http://" + r.host + ":" + std::to_string(r.httpPort) + "/kivo-cgi/mjpg/video.cgi?showlength=1",
                     options, &body);
    // Status 0 means no HTTP answer and returns -1, which leaves the protocol unknown. Status 200
    // means the MJPEG path answered and gives 0; any other status, such as 404, gives 1 and
    // selects the still-image path.
    if (result.status == 0) return -1;  // no answer
    return result.status == 200 ? 0 : 1;
}
}  // namespace

// refusedId is passed to the login check as the message for a refused password.
OldModel Model(bool is5300) {
    OldModel m;
    m.is5300 = is5300;
    m.typeText = is5300 ? "KIVO 5300/5310" : "KIVO 5320";
    m.refusedId = is5300 ? 57375 : 57373;
    return m;
}

// deviceId is 5 for the 5300 build and 6 for the 5320 build. Both have one channel and one input,
// with keyByChannel and checkChannel off and no compression read.
drv::ModelTraits MakeTraits(bool is5300) {
    drv::ModelTraits t;
    t.deviceId = is5300 ? 5 : 6;
    t.channels = 1;
    t.inputs = 1;
    t.typeText = Model(is5300).typeText;
    t.languageLibrary = is5300 ? "Kv5300l.dll" : "Kv5320l.dll";
    t.keyByChannel = false;
    t.checkChannel = false;
    t.loginRetryOnTimeout = false;
    t.outputAction = OutputAction;
    t.grabber.readCompression = false;
    // The 5320 grabber may use a stream or single images (LastInterval), both at 352x288 for a set
    // sizeFlag and 704x576 otherwise.
    if (!is5300) {
        t.grabber.policy = drv::GrabPolicy::LastInterval;
        t.grabber.streamPath = [](const drv::GrabberRequest& r) {
            return "/cgi-bin/mjpg/video.cgi?showlength=1&resolution=" + Resolution(r, "352x288", "704x576");
        };
        t.grabber.imagePath = [](const drv::GrabberRequest& r) {
            return "/cgi-bin/jpg/image.cgi?showlength=1&resolution=" + Resolution(r, "352x288", "704x576");
        };
    } else {
        // The 5300 grabber only streams, and its path depends on the probed protocol.
        t.grabber.policy = drv::GrabPolicy::StreamOnly;
        t.grabber.streamPath = [](const drv::GrabberRequest& r) {
            // A negative modelState means no HTTP answer yet, so every call probes again until one
            // arrives. A stored 1 selects the still-image path, for example cgi-bin/fullsize.jpg
            // for the small size. A null modelState skips the probe and uses the MJPEG path.
            if (r.modelState && *r.modelState < 0) *r.modelState = ProbeStreamProtocol(r);
            if (r.modelState && *r.modelState == 1)
                return "/cgi-bin/" + Resolution(r, "fullsize", "hugesize") + ".jpg?motion=0&showlength=1";
            return "/kivo-cgi/mjpg/video.cgi?showlength=1&resolution=" + Resolution(r, "320x240", "640x480");
        };
    }
    return t;
}

// Reads major.minor from the first line; a line that does not match leaves both at 0, which means
// old firmware. For the 5300 build, 2.29 is old and 2.30 is new. For the 5320 build, 2.12 is old
// and 2.13 and 3.0 are new. A release naming Kivo 5300 stops the 5320 scan at the model number and
// so counts as old.
bool IsNewFirmwareRelease(bool is5300, const std::string& releaseText) {
    const std::string line = FirstLine(releaseText);
    int major = 0, minor = 0;
    if (is5300) {
        char model[64] = {};
        // The model word is read and skipped, so 5300 and 5310 both match.
        std::sscanf(line.c_str(), "setenv RELEASE \"Kivo %63s Network Camera %d.%d", model, &major, &minor);
        return major > 2 || minor >= 30;
    }
    std::sscanf(line.c_str(), "setenv RELEASE \"Kivo 5320 Network Camera %d.%d", &major, &minor);
    return major > 2 || minor > 12;
}

// Only the first line is searched; the 5300 build accepts either a 5300 or a 5310 name.
bool ReleaseNamesModel(bool is5300, const std::string& releaseText) {
    const std::string line = FirstLine(releaseText);
    if (is5300) return line.find("Kivo 5300") != std::string::npos || line.find("Kivo 5310") != std::string::npos;
    return line.find("Kivo 5320") != std::string::npos;
}

// Only the first line containing MACADR is examined: if that line fails, the result is false and
// later lines are never read.
bool ParseMacConf(const std::string& text, std::string* digits) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find("MACADR") == std::string::npos) continue;
        char value[128] = {};
        // %127s stops at the first blank, so the value is the first word after the key. A MACADR
        // line not in setenv form fails.
        if (std::sscanf(line.c_str(), "setenv MACADR %127s", value) != 1) return false;
        // The value is six hexadecimal pairs, quoted or not, with separators between them: only
        // twelve digits make an identifier (it becomes a file and section name).
        std::string hex;
        for (const char* p = value; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (std::isxdigit(c)) {
                hex += static_cast<char>(c);
            } else if (c != ':' && c != '-' && c != '"') {
                return false;
            }
        }
        // Example: the quoted value 00:40:8C:12:34:56 gives 00408C123456. The value 12:34:56 gives
        // six digits and fails, and any other character, such as a semicolon, fails at once.
        if (hex.size() != 12) return false;
        *digits = hex;
        return true;
    }
    return false;
}

// Every failure before the release is read returns true, so a camera that cannot be read gets the
// new form: a bad address, a refused FTP login, or an empty or unread file. The model comes from
// ThisModel, not from a parameter.
bool IsNewFirmware(const char* address, const char* password) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address);
    if (!where.valid()) return true;
    drv::PvInternetConnector request("");
    request.SetTimeouts(2000, 10000, 10000, 10000, 2000);
    if (!request.FtpConnect(where.host, "root", password ? password : "", nullptr, where.ftpPort)) return true;
    std::string release;
    const int read = request.FtpGet("etc/release", "", &release);
    request.Close();
    if (read <= 0) return true;
    return IsNewFirmwareRelease(ThisModel().is5300, release);
}

// Returns 1 for a bad address or a refused FTP login. Returns 2 when the release is unread or
// names another model, or when mac.conf is unread. Returns 3 when the MAC line does not parse, and
// 0 after filling the outputs.
int GetInfoByFtp(bool is5300, const char* address, const char* password, char* hwAddress, char* modelText) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address);
    if (!where.valid()) return 1;
    drv::PvInternetConnector request("");
    request.SetTimeouts(2000, 10000, 10000, 10000, 2000);
    if (!request.FtpConnect(where.host, "root", password ? password : "", nullptr, where.ftpPort)) return 1;
    std::string release, mac;
    if (request.FtpGet("etc/release", "", &release) <= 0 || !ReleaseNamesModel(is5300, release)) {
        request.Close();
        return 2;
    }
    const int read = request.FtpGet("etc/network/mac.conf", "", &mac);
    request.Close();
    if (read <= 0) return 2;
    std::string digits;
    if (!ParseMacConf(mac, &digits)) return 3;
    // Copies the 12 digits plus the terminator, so hwAddress must hold 13 bytes. Each output is
    // written only on success and only when non-null.
    if (hwAddress) std::memcpy(hwAddress, digits.c_str(), 13);
    if (modelText) std::strcpy(modelText, Model(is5300).typeText);
    return 0;
}

}  // namespace vg::kivo5320
