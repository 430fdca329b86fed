/*
 * Reads the older cameras' image settings from two configuration files fetched by FTP, and writes
 * them back as one form posted over HTTP to the server manager. ParseFiles turns lines of the form
 * type, name, value into OldCameraValues. WriteBody builds the form from the same string tables,
 * so an index that was read maps to the same string when written. Read also posts a fixed set of
 * image options after each successful read. Write posts only when the values differ from the last
 * ones it recorded.
 */
#include "drivers/kivo5320/ui/OldCameraSettings.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/PvInternetConnector.h"
#include "drivers/kivo5810/ui/VideoServerSettings.h"

namespace vg::kivo5320 {

namespace {
const char* const kCompressions[] = {"high", "medium", "low", "min"};
const char* const kBalance5320[] = {"auto_norm", "auto_narr", "auto_wide", "auto_fast",
                                    "indoor_lb", "indoor_f1", "indoor_f2", "outdoor"};
const char* const kBalance5300[] = {"auto_white", "fixed_indoor", "fixed_fluor", "fixed_outdoor", "hold"};

// Case-insensitive prefix test over the key's full length; a line shorter than the key fails at
// its terminating zero.
bool StartsWith(const std::string& line, const char* key) { return strncasecmp(line.c_str(), key, strlen(key)) == 0; }

// The value after key at the start of the line, up to the line end.
bool ValueAfter(const std::string& line, const char* key, std::string* value) {
    // getline strips only the newline, so a CRLF file leaves '\r', which is trimmed together with
    // trailing spaces: "int Color 7\r" gives "7".
    if (!StartsWith(line, key)) return false;
    *value = line.substr(strlen(key));
    while (!value->empty() && (value->back() == '\r' || value->back() == ' ')) value->pop_back();
    return true;
}

// Index of the table entry that value begins with (entries after 0 in order), else 0.
template <size_t N>
int LeadingIndex(const char* const (&table)[N], const std::string& value) {
    // Starts at 1 so entry 0 is the fallback: no match and a match on entry 0 both give 0. The
    // first entry that is a prefix wins, so "outdoor_x" gives 7 in kBalance5320.
    for (size_t i = 1; i < N; ++i)
        if (strncasecmp(value.c_str(), table[i], strlen(table[i])) == 0) return static_cast<int>(i);
    return 0;
}
}  // namespace

OldCameraSettings::OldCameraSettings(bool is5300, std::string address, std::string user, std::string password)
    : is5300_(is5300), address_(std::move(address)), user_(std::move(user)), password_(std::move(password)) {}

// Fields with no line in the files keep whatever *values already held. In the network file the
// first Bandwidth line wins; in the image file a later duplicate overwrites an earlier one.
void OldCameraSettings::ParseFiles(const std::string& network, const std::string& image, OldCameraValues* v) const {
    std::string line, value;
    std::istringstream net(network);
    while (std::getline(net, line)) {
        if (ValueAfter(line, "int Bandwidth ", &value)) {
            // The raw limit becomes a combo index through the video servers' helper, and WriteBody
            // converts it back with BandwidthValue.
            v->bandwidth = kivo5810::VideoServerSettings::BandwidthIndex(std::atoi(value.c_str()));
            break;
        }
    }
    std::string date, clock;
    std::istringstream img(image);
    while (std::getline(img, line)) {
        // Matching only ever looks at the first 511 characters of a line.
        if (line.size() > 511) line.resize(511);
        if (ValueAfter(line, "string Compression ", &value)) {
            // Stored order high, medium, low, min; the index counts from the strongest end.
            const int i = LeadingIndex(kCompressions, value);
            v->compression = i;
        } else if (ValueAfter(line, "string WhiteBalance ", &value)) {
            v->whiteBalance = is5300_ ? LeadingIndex(kBalance5300, value) : LeadingIndex(kBalance5320, value);
        } else if (is5300_ && ValueAfter(line, "int Rotation ", &value)) {
            // Integer division: 0 gives 0 and 180 gives 1; a value atoi cannot read gives 0.
            v->rotation = std::atoi(value.c_str()) / 180;
        } else if (ValueAfter(line, "int Color ", &value)) {
            // There is no clamping here: an out-of-range colour or brightness is kept as read and
            // only displayed clamped by the slider.
            v->colour = std::atoi(value.c_str());
        } else if (ValueAfter(line, "int Brightness ", &value)) {
            v->brightness = std::atoi(value.c_str());
        } else if (ValueAfter(line, "yes_no UseDate ", &value)) {
            date = value;
        } else if (ValueAfter(line, "yes_no UseClock ", &value)) {
            clock = value;
        }
    }
    // Overlay is 1 only when both UseDate and UseClock start with yes, in any case. A missing line
    // leaves an empty string and so gives 0.
    v->overlay = strncasecmp(date.c_str(), "yes", 3) == 0 && strncasecmp(clock.c_str(), "yes", 3) == 0 ? 1 : 0;
}

std::string OldCameraSettings::WriteBody(const OldCameraValues& v) const {
    // Out-of-range indexes fall back to entry 0, keeping each table lookup in bounds; the bounds
    // 4, 5 and 8 are the table sizes.
    const int compression = v.compression >= 0 && v.compression < 4 ? v.compression : 0;
    std::string b = "conf_Image_Compression=";
    b += kCompressions[compression];
    b += "&conf_Image_WhiteBalance=";
    if (is5300_)
        b += kBalance5300[v.whiteBalance >= 0 && v.whiteBalance < 5 ? v.whiteBalance : 0];
    else
        b += kBalance5320[v.whiteBalance >= 0 && v.whiteBalance < 8 ? v.whiteBalance : 0];
    b += "&conf_Image_Color=" + std::to_string(v.colour);
    if (is5300_) b += "&conf_Image_Rotation=" + std::to_string(v.rotation * 180);
    b += "&conf_Image_Brightness=" + std::to_string(v.brightness);
    b += "&conf_Network_Bandwidth=" + std::to_string(kivo5810::VideoServerSettings::BandwidthValue(v.bandwidth));
    // Both flags are set or cleared together, matching the read that needs both to be yes.
    b += v.overlay ? "&conf_Image_UseClock=yes&conf_Image_UseDate=yes" : "&conf_Image_UseClock=no&conf_Image_UseDate=no";
    b += "&servermanager_do=set_variables";
    return b;
}

std::string OldCameraSettings::ImageOptionsBody() {
    return "conf_Image_Resolution=320x240&conf_Image_UseText=no&conf_Image_UseMotion=no&conf_Image_UseFPS=no"
           "&conf_Image_TimeFormat=24&TimeFormat=24&servermanager_do=set_variables";
}

bool OldCameraSettings::Post(const std::string& body) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address_.c_str());
    if (!where.valid()) return false;
    // A fresh connector is made for each post and closed again before returning.
    drv::PvInternetConnector request("");
    request.SetTimeouts(10000, 10000, 10000, 10000, 10000);
    if (!request.Open()) return false;
    const int posted = request.HttpPost(where.host, "/this_server/ServerManager.srv", user_, password_, body, where.httpPort);
    request.Close();
    return posted != 0;
}

bool OldCameraSettings::Read(OldCameraValues* values) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address_.c_str());
    if (!where.valid()) return false;
    std::string network, image;
    {
        // Both files must come back with a positive count, or Read returns false before ParseFiles
        // and *values stays as it was. The block closes the FTP session before any HTTP post.
        drv::PvInternetConnector request("");
        request.SetTimeouts(10000, 10000, 10000, 10000, 10000);
        if (!request.FtpConnect(where.host, user_, password_, nullptr, where.ftpPort)) return false;
        const bool read = request.FtpGet("/etc/sysconfig/netinfo.conf", "", &network) > 0 &&
                          request.FtpGet("/etc/sysconfig/image.conf", "", &image) > 0;
        request.Close();
        if (!read) return false;
    }
    ParseFiles(network, image, values);
    // The options the recorder relies on (every opening sets them).
    Post(ImageOptionsBody());
    // Returned whatever the options post did: only the FTP read decides the result.
    return true;
}

void OldCameraSettings::Write(const OldCameraValues& values, OldCameraValues* written) {
    // *written takes the values before the post, so a failed post is not retried by an identical
    // later call.
    if (values == *written) return;
    *written = values;
    Post(WriteBody(values));
}

}  // namespace vg::kivo5320
