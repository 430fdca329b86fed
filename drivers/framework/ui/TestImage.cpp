/*
 * Fetches one frame through a temporary grabber, decodes it, and fills a TestImage with the JPEG
 * bytes and BGR pixels.
 */
#include "drivers/framework/ui/TestImage.h"

#include <cstdlib>

#include "common/base/JpegImage.h"

namespace vg::drvui {

TestImageResult FetchTestImage(const drv::GrabberProfile& profile, const std::string& address,
                               const std::string& password, int channel, int sizeFlag, TestImage* image) {
    drv::PvInternetMjpeg grabber(profile);
    grabber.SetAddress(address);
    grabber.SetPassword(password);
    grabber.SetChannel(channel);
    grabber.SetSizeFlag(sizeFlag);
    grabber.Start();
    unsigned char* jpeg = nullptr;
    int length = 0;
    const int got = grabber.GetFrame(&jpeg, &length);
    // The grabber is stopped before the result is checked, so it is stopped on every path.
    grabber.Stop();
    if (!got || jpeg == nullptr || length <= 0) {
        // The frame buffer is released with std::free on both paths, after its bytes have been
        // copied into image->jpeg.
        std::free(jpeg);
        return TestImageResult::NoImage;
    }
    image->jpeg.assign(reinterpret_cast<const char*>(jpeg), static_cast<size_t>(length));
    std::free(jpeg);
    JpegImage decoded;
    if (!decoded.DecodeMemory(reinterpret_cast<const uint8_t*>(image->jpeg.data()),
                              static_cast<uint32_t>(image->jpeg.size())))
        return TestImageResult::Undecodable;
    image->width = decoded.GetWidth();
    image->height = decoded.GetHeight();
    image->bgr.assign(reinterpret_cast<const char*>(decoded.GetPixels()), decoded.GetByteCount());
    return TestImageResult::Ok;
}

}  // namespace vg::drvui
