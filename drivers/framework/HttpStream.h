#pragma once
// A long HTTP GET read in pieces on the caller's thread (libcurl multi interface): the caller
// pulls bytes when it needs them, so an idle stream holds the connection without a thread, and
// every pull is bounded by a deadline and by an abort flag that another thread may set.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "drivers/framework/CurlUtil.h"

namespace vg::drv {

class HttpStream {
public:
    using Clock = std::chrono::steady_clock;
    enum class Result { Data, Ended, Failed, TimedOut, Aborted, BadStatus };

    HttpStream();
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Starts the request; the status is known with the first pull (BadStatus unless 200).
    bool Open(const std::string& url, const std::string& user, const std::string& password, uint32_t connectTimeoutMs);
    // Waits until new bytes arrived (appended to *into, or handed to the sink when one is set),
    // the transfer ended, the deadline passed or *abort became true.
    Result Pull(std::string* into, Clock::time_point deadline, const std::atomic<bool>* abort);
    // Bytes go straight to sink instead of an intermediate buffer (set before Open).
    void SetSink(std::function<void(const char*, size_t)> sink) { sink_ = std::move(sink); }
    void Close();
    bool IsOpen() const { return easy_ != nullptr; }
    long Status() const { return status_; }

private:
    static size_t OnData(char* data, size_t size, size_t count, void* user);

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    std::string pending_;
    std::function<void(const char*, size_t)> sink_;
    size_t delivered_ = 0;  // bytes handed to the sink since the last pull
    long status_ = 0;
    bool badStatus_ = false;
    bool done_ = false;
    CURLcode doneCode_ = CURLE_OK;
};

}  // namespace vg::drv
