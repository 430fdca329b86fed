#pragma once
// The image settings of the older cameras: read from their configuration files by FTP, written
// through their server-manager form. No windows here: the dialog runs these off its window
// thread.
#include <string>

namespace vg::kivo5320 {

struct OldCameraValues {
    int bandwidth = 0;
    int compression = 0;   // 0 high, 1 medium, 2 low, 3 min
    int whiteBalance = 0;
    int colour = 0;        // 0..15
    int brightness = 0;    // 0..15
    int overlay = 0;
    int rotation = 0;      // Kivo5300: 0 none, 1 180 degrees
    bool operator==(const OldCameraValues&) const = default;
};

class OldCameraSettings {
public:
    OldCameraSettings(bool is5300, std::string address, std::string user, std::string password);

    // Parses the two files into *values.
    void ParseFiles(const std::string& network, const std::string& image, OldCameraValues* values) const;
    // What Write posts for values (with "&servermanager_do=set_variables").
    std::string WriteBody(const OldCameraValues& values) const;

    // Reads both files; false (values untouched) when either cannot be read. Then sets the image
    // options the recorder needs (resolution, no text, motion or rate, 24-hour clock).
    bool Read(OldCameraValues* values);
    // Posts values unless they equal *written; *written takes them.
    void Write(const OldCameraValues& values, OldCameraValues* written);

    static std::string ImageOptionsBody();

private:
    bool Post(const std::string& body);
    bool is5300_;
    std::string address_, user_, password_;
};

}  // namespace vg::kivo5320
