/*
 * Maps one channel's VideoServerValues to and from the device's named parameters, opening a
 * PvCamParam on the host, port and password for each call. Channel parameters are named
 * "Image<channel>.<suffix>", while the bandwidth is the device-wide "Network.Bandwidth", kept as
 * an index into a fixed table. Read fills the values, SetOverlayLayout sets how the overlay looks,
 * and Write sends only fields that differ from *written and records them there. All three return
 * at once when the address yields no host.
 */
#include "drivers/kivo5810/ui/VideoServerSettings.h"

#include <strings.h>

#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/PvCamParam.h"

namespace vg::kivo5810 {

namespace {
// Index 0 holds 0 and also stands for any value not in the table.
const int kBandwidths[VideoServerSettings::kBandwidthCount] = {0, 100, 200, 300, 400, 500, 700, 1000, 1500, 2000};
}

VideoServerSettings::VideoServerSettings(std::string address, std::string password, int channel)
    : password_(std::move(password)), channel_(channel) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address.c_str());
    host_ = where.host;
    port_ = where.httpPort;
}

int VideoServerSettings::BandwidthIndex(int value) {
    // The search starts at 1 because 0 is the fallback: 300 gives 3, 250 gives 0.
    for (int i = 1; i < kBandwidthCount; ++i)
        if (kBandwidths[i] == value) return i;
    return 0;
}

int VideoServerSettings::BandwidthValue(int index) {
    // An index out of range, such as -1 before a read, gives 0; index 7 gives 1000.
    return index >= 0 && index < kBandwidthCount ? kBandwidths[index] : 0;
}

std::string VideoServerSettings::Name(const char* suffix) const {
    // Channel 2 with "Color" gives "Image2.Color".
    return "Image" + std::to_string(channel_) + "." + suffix;
}

VideoServerValues VideoServerSettings::Read() {
    VideoServerValues v;
    // With no host, every field keeps its default, including bandwidth -1.
    if (host_.empty()) return v;
    drv::PvCamParam param(host_, port_, password_);
    v.bandwidth = BandwidthIndex(param.GetParamInt("Network.Bandwidth", 0));
    v.compression = param.GetParamInt(Name("Compression"), 0);
    // Any nonzero Color reads as colour; Write sends 100 for colour and 0 for black and white.
    v.colour = param.GetParamInt(Name("Color"), 0) != 0 ? 1 : 0;
    std::string date, clock;
    param.GetParam(Name("UseDate"), &date, "no");
    param.GetParam(Name("UseClock"), &clock, "no");
    // The overlay counts as on only when both are "yes", in any letter case; a missing one reads
    // as "no".
    v.overlay = strcasecmp(date.c_str(), "yes") == 0 && strcasecmp(clock.c_str(), "yes") == 0 ? 1 : 0;
    return v;
}

void VideoServerSettings::SetOverlayLayout() {
    if (host_.empty()) return;
    drv::PvCamParam param(host_, port_, password_);
    param.SetParam(Name("UseText"), "no");
    param.SetParam(Name("UseMotion"), "no");
    param.SetParam(Name("UseFPS"), "no");
    param.SetParam(Name("TextAlignment"), "left");
    param.SetParam(Name("DateFormat"), "Japan");
    param.SetParamInt(Name("TimeFormat"), 24);
}

void VideoServerSettings::Write(const VideoServerValues& now, VideoServerValues* written) {
    if (host_.empty()) return;
    drv::PvCamParam param(host_, port_, password_);
    // written must not be null; each field is compared and sent on its own.
    if (now.bandwidth != written->bandwidth) {
        param.SetParamInt("Network.Bandwidth", BandwidthValue(now.bandwidth));
        written->bandwidth = now.bandwidth;
    }
    if (now.compression != written->compression) {
        param.SetParamInt(Name("Compression"), now.compression);
        written->compression = now.compression;
    }
    if (now.colour != written->colour) {
        param.SetParamInt(Name("Color"), now.colour * 100);
        written->colour = now.colour;
    }
    if (now.overlay != written->overlay) {
        // One flag sets both date and clock together.
        param.SetParam(Name("UseDate"), now.overlay ? "yes" : "no");
        param.SetParam(Name("UseClock"), now.overlay ? "yes" : "no");
        written->overlay = now.overlay;
    }
}

}  // namespace vg::kivo5810
