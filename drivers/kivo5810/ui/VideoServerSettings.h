#pragma once
// The image settings of one camera channel of a video server (or of the one-channel pan/tilt/
// zoom camera, which has the same parameters), read and written through the parameter CGIs.
// No windows here: the settings dialog runs these off its window thread.
#include <string>

namespace vg::kivo5810 {

struct VideoServerValues {
    int bandwidth = -1;   // index into the bandwidth table (-1 before the first read)
    int colour = 0;       // 0 black and white, 1 colour
    int compression = 0;  // 0..100
    int overlay = 0;      // date and clock shown on the picture
    bool operator==(const VideoServerValues&) const = default;
};

class VideoServerSettings {
public:
    VideoServerSettings(std::string address, std::string password, int channel);

    // "Network.Bandwidth" value <-> index (a value not in the table reads as index 0).
    static int BandwidthIndex(int value);
    static int BandwidthValue(int index);
    static constexpr int kBandwidthCount = 10;

    // Reads the four values (unreadable ones take their defaults).
    VideoServerValues Read();
    // Sets the overlay's layout (no text, motion or rate; left; date and 24-hour clock).
    void SetOverlayLayout();
    // Writes each value of now that differs from *written and records it there.
    void Write(const VideoServerValues& now, VideoServerValues* written);

private:
    std::string Name(const char* suffix) const;
    std::string host_;
    int port_ = 80;
    std::string password_;
    int channel_ = 1;
};

}  // namespace vg::kivo5810
