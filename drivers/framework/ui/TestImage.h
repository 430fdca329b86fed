#pragma once
// One picture from a camera for a settings dialog's test image: a temporary connection of the
// model's grabber, one frame, closed again. Runs on any thread (the dialogs call it off their
// window thread).
#include <string>

#include "drivers/framework/PvInternetMjpeg.h"

namespace vg::drvui {

enum class TestImageResult { Ok, NoImage, Undecodable };

struct TestImage {
    std::string jpeg;
    std::string bgr;  // width * height * 3 bytes, top-down
    int width = 0;
    int height = 0;
};

TestImageResult FetchTestImage(const drv::GrabberProfile& profile, const std::string& address,
                               const std::string& password, int channel, int sizeFlag, TestImage* image);

}  // namespace vg::drvui
