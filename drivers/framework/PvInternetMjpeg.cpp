#include "drivers/framework/PvInternetMjpeg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/PvCamParam.h"

namespace vg::drv {

namespace {
uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

PvInternetMjpeg::PvInternetMjpeg(GrabberProfile profile) : profile_(std::move(profile)) {
    CurlGlobalInit();
    stream_.SetSink([this](const char* data, size_t size) { parser_.Append(data, size); });
}

PvInternetMjpeg::~PvInternetMjpeg() {
    abort_.store(true);
    std::lock_guard<std::mutex> lock(fetchMu_);
    CloseStream();
}

int PvInternetMjpeg::Start() {
    if (!running_.load()) {
        abort_.store(false);
        running_.store(true);
    }
    return running_.load() ? 1 : 0;
}

int PvInternetMjpeg::Stop() {
    running_.store(false);
    abort_.store(true);
    // A fetch on another thread sees the abort flag and closes its own handles; when none runs,
    // close them here.
    std::unique_lock<std::mutex> lock(fetchMu_, std::try_to_lock);
    if (lock.owns_lock()) CloseStream();
    return 1;
}

void PvInternetMjpeg::CloseStream() {
    stream_.Close();
    parser_.Reset();
    streamMode_ = false;
}

std::string PvInternetMjpeg::BaseUrl() const {
    return "http://" + address_.host + ":" + std::to_string(address_.httpPort);
}

GrabberRequest PvInternetMjpeg::Request() {
    GrabberRequest r;
    r.host = address_.host;
    r.httpPort = address_.httpPort;
    r.channel = channel_;
    r.sizeFlag = sizeFlag_.load();
    r.compression = compression_ < 0 ? 0 : compression_;
    r.password = password_;
    r.modelState = &modelState_;
    return r;
}

void PvInternetMjpeg::ReadCompression(std::chrono::steady_clock::time_point deadline) {
    if (!profile_.readCompression || compression_ >= 0) return;
    PvCamParam param(address_.host, address_.httpPort, password_);
    param.SetAbortFlag(&abort_);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    param.SetTimeoutMs(static_cast<uint32_t>(std::max<long long>(left.count(), 1)));
    // A failed read caches the default too, so the device is not asked again for every frame.
    compression_ = param.GetParamInt("Image" + std::to_string(channel_) + ".Compression", 0);
    if (compression_ < 0) compression_ = 0;
}

bool PvInternetMjpeg::ReadStreamFrame(std::string* frame, std::chrono::steady_clock::time_point deadline) {
    if (!stream_.IsOpen()) {
        ReadCompression(deadline);
        if (abort_.load()) return false;
        parser_.Reset();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!stream_.Open(BaseUrl() + profile_.streamPath(Request()), "root", password_,
                          static_cast<uint32_t>(std::max<long long>(left.count(), 1))))
            return false;
    }
    bool justRead = false;
    for (;;) {
        switch (parser_.Next(frame)) {
            case MjpegPartParser::Status::Frame:
                TakeNewestFrame(frame, deadline, justRead);
                return true;
            case MjpegPartParser::Status::Error:
                CloseStream();
                return false;
            case MjpegPartParser::Status::NeedMore:
                break;
        }
        HttpStream::Result r = stream_.Pull(nullptr, deadline, &abort_);  // bytes go to the parser
        if (r != HttpStream::Result::Data) {
            CloseStream();  // the next stream frame starts with a fresh request
            return false;
        }
        justRead = true;
    }
}

void PvInternetMjpeg::TakeNewestFrame(std::string* frame, std::chrono::steady_clock::time_point deadline,
                                      bool justRead) {
    // The device streams at its own rate: a caller that asks less often than that would otherwise
    // get the next picture of a backlog that grows without end (seconds old, then minutes). Hand
    // out the newest complete picture that already arrived, without waiting for more. Bounded in
    // time, so that a peer sending faster than it can be read cannot hold the request.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMs));
    for (;;) {
        std::string newer;
        switch (parser_.Next(&newer)) {
            case MjpegPartParser::Status::Frame:
                frame->swap(newer);
                continue;
            case MjpegPartParser::Status::Error:
                return;  // the picture in hand is good; the next request meets the error
            case MjpegPartParser::Status::NeedMore:
                break;
        }
        // A read that just happened took all the socket held (libcurl reads on while the socket
        // stays readable), so looking again at once would cost a system call for nothing.
        if (justRead) return;
        // Without waiting: nothing more arrived, the stream ended or failed. An end or failure
        // stays with the stream, so the next request fails as it would have without this look.
        const auto now = std::chrono::steady_clock::now();
        if (now >= until || stream_.Pull(nullptr, now, &abort_) != HttpStream::Result::Data) return;
        justRead = true;
    }
}

bool PvInternetMjpeg::GrabSingleImage(std::string* frame, std::chrono::steady_clock::time_point deadline) {
    ReadCompression(deadline);
    if (abort_.load()) return false;
    if (!single_) single_ = NewEasy();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    TransferOptions options;
    options.user = "root";
    options.password = password_;
    options.timeoutMs = static_cast<uint32_t>(std::max<long long>(left.count(), 1));
    options.maxBytes = kMaxImage;
    options.abort = &abort_;
    frame->clear();
    TransferResult r = Perform(single_.get(), BaseUrl() + profile_.imagePath(Request()), options, frame);
    return r.httpOk() && !r.tooLarge && !frame->empty();
}

int PvInternetMjpeg::GetFrame(unsigned char** jpeg, int* length) {
    if (!running_.load()) return 0;
    std::lock_guard<std::mutex> lock(fetchMu_);
    if (!running_.load() || !address_.valid()) {
        running_.store(false);
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frameWaitMs_);
    const uint64_t now = NowMs();

    bool useStream = true;
    switch (profile_.policy) {
        case GrabPolicy::StreamOnly:
            break;
        case GrabPolicy::Adaptive:
            if (lastEndMs_ != 0 && now > lastEndMs_) {
                uint32_t interval = static_cast<uint32_t>(std::min<uint64_t>(now - lastEndMs_, 0xFFFFFFFFu));
                average_ = average_ == 0 ? interval
                                         : static_cast<uint32_t>((uint64_t(average_) * 9 + interval) / 10);
            }
            useStream = average_ <= kStreamIntervalMs;
            break;
        case GrabPolicy::LastInterval:
            useStream = lastEndMs_ != 0 && now >= lastEndMs_ && now - lastEndMs_ <= kStreamIntervalMs;
            break;
    }

    std::string frame;
    bool ok;
    if (useStream) {
        streamMode_ = true;
        ok = ReadStreamFrame(&frame, deadline);
    } else {
        if (streamMode_ || stream_.IsOpen()) CloseStream();
        ok = GrabSingleImage(&frame, deadline);
    }
    if (!ok || abort_.load() || frame.empty()) {
        CloseStream();
        running_.store(false);
        return 0;
    }
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(frame.size()));
    if (buffer == nullptr) {
        running_.store(false);
        return 0;
    }
    std::memcpy(buffer, frame.data(), frame.size());
    *jpeg = buffer;
    *length = static_cast<int>(frame.size());
    lastEndMs_ = NowMs();
    return 1;
}

}  // namespace vg::drv
