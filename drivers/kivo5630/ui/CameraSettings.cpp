/*
 * Maps the camera's image parameters to and from the integer fields of CameraValues through
 * drv::PvCamParam. Each call opens its own PvCamParam session with the host, HTTP port and
 * password taken at construction. If the address yields no host, Read, SetOverlayLayout and Write
 * do nothing. Write compares against the values last written, sends only the fields that differ
 * and then updates that baseline, so the caller keeps one CameraValues copy of the device state.
 */
#include "drivers/kivo5630/ui/CameraSettings.h"

#include <strings.h>

#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/PvCamParam.h"
#include "drivers/kivo5810/ui/VideoServerSettings.h"

namespace vg::kivo5630 {

namespace {
const char* const kCompressions[] = {"very_high", "high", "medium", "low", "min"};
const char* const kWhiteBalances[] = {"auto_norm", "auto_narr", "auto_wide", "auto_fast",
                                      "indoor_lb", "indoor_f1", "indoor_f2", "outdoor"};

// Matching starts at entry 1, and entry 0 is also what unmatched text yields, so unknown values
// fall back to the first entry; comparison ignores case, so "MEDIUM" in kCompressions gives 2 and
// "foo" gives 0.
template <size_t N>
int IndexOf(const char* const (&table)[N], const std::string& text) {
    for (size_t i = 1; i < N; ++i)
        if (strcasecmp(table[i], text.c_str()) == 0) return static_cast<int>(i);
    return 0;
}
}  // namespace

// The address string is parsed once, and only the host and the HTTP port are kept.
CameraSettings::CameraSettings(std::string address, std::string password) : password_(std::move(password)) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address.c_str());
    host_ = where.host;
    port_ = where.httpPort;
}

int CameraSettings::CompressionIndex(const std::string& text) { return IndexOf(kCompressions, text); }
// Out-of-range indexes, including -1, map to entry 0, so an unselected combo box still sends a
// valid text; 5 and 8 are the two table sizes.
const char* CameraSettings::CompressionText(int index) { return kCompressions[index >= 0 && index < 5 ? index : 0]; }
int CameraSettings::WhiteBalanceIndex(const std::string& text) { return IndexOf(kWhiteBalances, text); }
const char* CameraSettings::WhiteBalanceText(int index) { return kWhiteBalances[index >= 0 && index < 8 ? index : 0]; }

CameraValues CameraSettings::Read() {
    CameraValues v;
    // With no host the defaults are returned unchanged, and bandwidth stays at -1, which leaves
    // the combo box with no row.
    if (host_.empty()) return v;
    drv::PvCamParam param(host_, port_, password_);
    // VideoServerSettings::BandwidthIndex turns the raw bandwidth number into a table row; the
    // last argument of each Get call is the default handed to the parameter reader.
    v.bandwidth = kivo5810::VideoServerSettings::BandwidthIndex(param.GetParamInt("Network.Bandwidth", 0));
    std::string text;
    param.GetParam("Image.Compression", &text, "low");
    v.compression = CompressionIndex(text);
    param.GetParam("Image.WhiteBalance", &text, "auto_norm");
    v.whiteBalance = WhiteBalanceIndex(text);
    v.brightness = param.GetParamInt("Image.Brightness", 8);
    v.colour = param.GetParamInt("Image.Color", 8);
    std::string date, clock;
    param.GetParam("Image.UseDate", &date, "no");
    param.GetParam("Image.UseClock", &clock, "no");
    // The overlay reads as on only when both date and clock are "yes"; a device showing just one
    // of them reads as 0, and a later Write of 1 sets both.
    v.overlay = strcasecmp(date.c_str(), "yes") == 0 && strcasecmp(clock.c_str(), "yes") == 0 ? 1 : 0;
    return v;
}

// Applies a fixed overlay layout: the other overlay items off, left alignment, Japan date format
// and 24-hour time. These writes are unconditional and are not tracked in any baseline.
void CameraSettings::SetOverlayLayout() {
    if (host_.empty()) return;
    drv::PvCamParam param(host_, port_, password_);
    param.SetParam("Image.UseText", "no");
    param.SetParam("Image.UseMotion", "no");
    param.SetParam("Image.UseFPS", "no");
    param.SetParam("Image.TextAlignment", "left");
    param.SetParam("Image.DateFormat", "Japan");
    param.SetParamInt("Image.TimeFormat", 24);
}

// A field is sent only if it differs from *written, which must hold the values last read or
// written. Afterwards *written is set to now; the shown code does not check the results of the Set
// calls.
void CameraSettings::Write(const CameraValues& now, CameraValues* written) {
    if (host_.empty()) return;
    drv::PvCamParam param(host_, port_, password_);
    if (now.bandwidth != written->bandwidth)
        param.SetParamInt("Network.Bandwidth", kivo5810::VideoServerSettings::BandwidthValue(now.bandwidth));
    if (now.compression != written->compression) param.SetParam("Image.Compression", CompressionText(now.compression));
    if (now.whiteBalance != written->whiteBalance)
        param.SetParam("Image.WhiteBalance", WhiteBalanceText(now.whiteBalance));
    if (now.brightness != written->brightness) param.SetParamInt("Image.Brightness", now.brightness);
    if (now.colour != written->colour) param.SetParamInt("Image.Color", now.colour);
    // Date and clock are written together, matching how Read derives overlay from both of them.
    if (now.overlay != written->overlay) {
        param.SetParam("Image.UseDate", now.overlay ? "yes" : "no");
        param.SetParam("Image.UseClock", now.overlay ? "yes" : "no");
    }
    *written = now;
}

}  // namespace vg::kivo5630
