#include "drivers/kivo5340/Kivo5340Model.h"

#include <string>

namespace vg::kivo5340 {

drv::ModelTraits MakeTraits() {
    drv::ModelTraits t;
    t.deviceId = 12;
    t.channels = 1;
    t.inputs = 4;  // DefineEvent as the video servers (the camera itself is not programmed)
    t.typeText = "KIVO 5340";
    t.languageLibrary = "Kv5340l.dll";
    t.infoPrefix = "5340";
    t.infoWholeMatch = true;
    // One camera: the address alone is the key and the channel argument is not looked at.
    t.keyByChannel = false;
    t.checkChannel = false;
    t.loginRetryOnTimeout = false;
    t.grabber.policy = drv::GrabPolicy::StreamOnly;
    t.grabber.readCompression = true;
    t.grabber.streamPath = [](const drv::GrabberRequest& r) {
        return "/kivo-cgi/mjpg/video.cgi?motion=0&camera=" + std::to_string(r.channel) +
               "&showlength=1&resolution=" + (r.sizeFlag ? "fullsize" : "hugesize") +
               "&compression=" + std::to_string(r.compression);
    };
    return t;
}

}  // namespace vg::kivo5340
