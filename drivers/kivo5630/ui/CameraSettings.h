#pragma once
// The image settings of Kivo5630 (parameters without a channel number), read and written
// through the parameter CGIs. No windows here: the settings dialog runs these off its window
// thread.
#include <string>

namespace vg::kivo5630 {

struct CameraValues {
    int bandwidth = -1;    // index into the bandwidth table
    int compression = 0;   // 0 very high .. 4 min
    int whiteBalance = 0;  // 0 auto_norm .. 7 outdoor
    int brightness = 8;    // 0..15
    int colour = 8;        // 0..15
    int overlay = 0;
    bool operator==(const CameraValues&) const = default;
};

class CameraSettings {
public:
    CameraSettings(std::string address, std::string password);

    static int CompressionIndex(const std::string& text);
    static const char* CompressionText(int index);
    static int WhiteBalanceIndex(const std::string& text);
    static const char* WhiteBalanceText(int index);

    CameraValues Read();
    void SetOverlayLayout();
    void Write(const CameraValues& now, CameraValues* written);

private:
    std::string host_;
    int port_ = 80;
    std::string password_;
};

}  // namespace vg::kivo5630
