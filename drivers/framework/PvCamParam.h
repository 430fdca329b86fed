#pragma once
// Reads and writes single named parameters of a device through its parameter CGIs
// ("getparam.cgi", "setparam.cgi") as the device's "root" user, synchronously on the caller's
// thread. Names and values are escaped into the query; each request is bounded by
// 10000 ms x the time-out factor; a reply other than HTTP 200 counts as unreadable.
#include <atomic>
#include <string>

#include "drivers/framework/CurlUtil.h"

namespace vg::drv {

class PvCamParam {
public:
    PvCamParam(std::string host, int httpPort, std::string password);

    // True when the reply holds "=": *out receives the text after the first "=" up to the first
    // CR or LF. False (*out = def) otherwise.
    bool GetParam(const std::string& name, std::string* out, const std::string& def);
    // The decimal value after the first "=", else def.
    int GetParamInt(const std::string& name, int def);
    // 1 unless the request fails or the reply begins with "Error" (any case): 0.
    int SetParam(const std::string& name, const std::string& value);
    int SetParamInt(const std::string& name, int value);

    // Makes requests end early when *abort becomes true (the grabber's close).
    void SetAbortFlag(const std::atomic<bool>* abort) { abort_ = abort; }
    void SetTimeoutMs(uint32_t ms) { timeoutMs_ = ms; }

    static constexpr size_t kMaxReply = 1023;

private:
    // The reply text (cut to kMaxReply), or false when unreadable.
    bool Request(const std::string& url, std::string* reply);
    std::string Base() const;

    std::string host_;
    std::string password_;
    int port_;
    uint32_t timeoutMs_;
    const std::atomic<bool>* abort_ = nullptr;
    CurlEasy easy_;
};

}  // namespace vg::drv
