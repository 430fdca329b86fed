/*
 * Builds the ModelTraits that the shared driver core uses for both video-server models: the
 * identity texts, the language library, channel handling, the output pulse and the grabber paths.
 */
#include "drivers/kivo5810/Kivo5810Model.h"

#include <string>

namespace vg::kivo5810 {

namespace {
// For example, channel 2 with sizeFlag 1 and compression 30 gives
// "motion=0&camera=2&showlength=1&resolution=fullsize&compression=30"; a zero sizeFlag asks for
// hugesize.
std::string Query(const drv::GrabberRequest& r) {
    return "motion=0&camera=" + std::to_string(r.channel) +
           "&showlength=1&resolution=" + (r.sizeFlag ? "fullsize" : "hugesize") +
           "&compression=" + std::to_string(r.compression);
}

// Output 1 goes active and inactive again after the pulse; the output number is not used.
std::string OutputAction(int, int pulseMs) { return "1:/" + std::to_string(pulseMs) + "\\"; }
}  // namespace

drv::ModelTraits MakeTraits(int channels) {
    drv::ModelTraits t;
    // Any count above 1 selects the four-channel model, and 1 or less selects the one-channel
    // model.
    const bool four = channels > 1;
    t.deviceId = four ? 8 : 11;
    t.channels = four ? 4 : 1;
    // Both models report four inputs.
    t.inputs = 4;
    t.typeText = four ? "KIVO 5810/5810+" : "KIVO 5811/5811+";
    t.languageLibrary = four ? "Kv5810l.dll" : "Kv5811l.dll";
    t.infoPrefix = four ? "5810" : "5811";
    t.keyByChannel = four;
    t.checkChannel = true;
    t.loginRetryOnTimeout = four;
    t.outputAction = OutputAction;
    t.grabber.policy = drv::GrabPolicy::Adaptive;
    t.grabber.readCompression = true;
    // The stream and the single image share the same query and differ only in the CGI path.
    t.grabber.streamPath = [](const drv::GrabberRequest& r) { return "/kivo-cgi/mjpg/video.cgi?" + Query(r); };
    t.grabber.imagePath = [](const drv::GrabberRequest& r) { return "/kivo-cgi/jpg/image.cgi?" + Query(r); };
    return t;
}

}  // namespace vg::kivo5810
