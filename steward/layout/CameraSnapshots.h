#pragma once
// The still picture of each camera that Steward shows where a camera is placed: the last image
// of the camera's database, else its snapshot file from the device check. Each camera is looked
// for once a run; a camera without either is remembered as having none.
#include <QImage>
#include <map>
#include <string>
#include <utility>

namespace vg::config {
class CDeviceRecord;
}

namespace steward {

class CameraSnapshots {
public:
    explicit CameraSnapshots(std::string programFolder) : programFolder_(std::move(programFolder)) {}
    // Null image when the camera has no picture. camera: index from 0.
    QImage Get(const vg::config::CDeviceRecord& device, int camera);

private:
    std::string programFolder_;
    std::map<std::pair<std::string, int>, QImage> cache_;
};

}  // namespace steward
