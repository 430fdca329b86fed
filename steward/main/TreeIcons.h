#pragma once
// The four pictures of the device tree, drawn at 24 x 24: a device, a device whose driver offers
// pan/tilt/zoom drivers, a camera, a camera with a pan/tilt/zoom port.
#include <QIcon>

namespace steward {

enum TreeImage { kImageDevice = 0, kImageDevicePtz = 1, kImageCamera = 2, kImageCameraPtz = 3 };
QIcon TreeIcon(TreeImage image);

}  // namespace steward
