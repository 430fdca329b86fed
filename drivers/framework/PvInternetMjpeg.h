#pragma once
// One camera channel's live connection: fetches the next JPEG per request, either from a
// continuous multipart stream or as a single image, by the policy of the model.
//
// The fetch runs on the caller's thread and is bounded: at most kFrameWaitMs per frame (the
// stream read, the parameter read and the single image together). A failure or time-out stops
// the connection; GetFrame then returns 0 at once until Start runs it again. Stop may be called
// from another thread while a fetch runs: the fetch ends within about 100 ms and the object stays
// alive as long as the fetching caller holds it (the registry hands out shared pointers).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/HttpStream.h"
#include "drivers/framework/MjpegPartParser.h"

namespace vg::drv {

// What the URLs are built from.
struct GrabberRequest {
    std::string host;
    int httpPort = 80;
    int channel = 1;
    int sizeFlag = 1;     // non-zero: the smaller size
    int compression = 0;  // cached "Image%d.Compression" when the model reads it
    std::string password;
    // State a model keeps for the life of one connection (e.g. which stream protocol the device
    // speaks, probed once); starts at -1.
    int* modelState = nullptr;
};

enum class GrabPolicy {
    Adaptive,      // stream while images are asked for every 200 ms on average, else single images
    LastInterval,  // as Adaptive but by the last interval alone; the first request is a single image
    StreamOnly,    // always the stream
};

// The per-model part of the grabber: paths (with query) below http://host:port.
struct GrabberProfile {
    GrabPolicy policy = GrabPolicy::Adaptive;
    bool readCompression = true;  // read "Image%d.Compression" once before the first request
    std::function<std::string(const GrabberRequest&)> streamPath;
    std::function<std::string(const GrabberRequest&)> imagePath;
};

class PvInternetMjpeg {
public:
    static constexpr uint32_t kFrameWaitMs = 20000;
    static constexpr size_t kMaxImage = 750000 - 1;  // a single image of 750000 bytes or more fails
    static constexpr uint32_t kStreamIntervalMs = 200;
    static constexpr uint32_t kDrainMs = 100;  // longest look for newer pictures after one was read

    explicit PvInternetMjpeg(GrabberProfile profile);
    ~PvInternetMjpeg();

    void SetAddress(const std::string& addressText) { address_ = ParseDeviceAddress(addressText.c_str()); }
    void SetPassword(const std::string& password) { password_ = password; }
    void SetChannel(int channel) { channel_ = channel; }
    void SetSizeFlag(int sizeFlag) { sizeFlag_.store(sizeFlag); }
    int SizeFlag() const { return sizeFlag_.load(); }
    void SetFrameWaitMs(uint32_t ms) { frameWaitMs_ = ms; }

    // Runs the connection unless it runs; 1 when it runs afterwards.
    int Start();
    // 1 and the next JPEG in *jpeg (malloc'd; the caller frees it) with its length in *length;
    // 0 when the connection is stopped, or after a failure or time-out (which stops it).
    int GetFrame(unsigned char** jpeg, int* length);
    // Stops the connection; a fetch in progress on another thread ends early.
    int Stop();
    bool IsRunning() const { return running_.load(); }

    // What the last fetches used (tests, benchmarks).
    bool InStreamMode() const { return streamMode_; }
    uint32_t AverageIntervalMs() const { return average_; }

private:
    bool ReadStreamFrame(std::string* frame, std::chrono::steady_clock::time_point deadline);
    // justRead: the bytes in the parser were read from the socket just now (nothing newer can
    // be waiting there yet).
    void TakeNewestFrame(std::string* frame, std::chrono::steady_clock::time_point deadline, bool justRead);
    bool GrabSingleImage(std::string* frame, std::chrono::steady_clock::time_point deadline);
    GrabberRequest Request();
    std::string BaseUrl() const;
    void CloseStream();
    void ReadCompression(std::chrono::steady_clock::time_point deadline);

    GrabberProfile profile_;
    DeviceAddress address_;
    std::string password_;
    int channel_ = 1;
    std::atomic<int> sizeFlag_{1};
    uint32_t frameWaitMs_ = kFrameWaitMs;

    std::mutex fetchMu_;  // one fetch at a time
    std::atomic<bool> running_{false};
    std::atomic<bool> abort_{false};
    HttpStream stream_;
    MjpegPartParser parser_{kMaxImage};
    bool streamMode_ = false;
    uint64_t lastEndMs_ = 0;
    uint32_t average_ = 0;
    int compression_ = -1;
    int modelState_ = -1;
    CurlEasy single_;
};

}  // namespace vg::drv
