/*
 * Builds getparam/setparam URLs under "/kivo-cgi/admin/" on the device and sends them through one
 * easy handle. Request creates that handle on first use and reuses it afterwards. GetParam and
 * SetParam parse the reply text, and the int forms convert on top of them.
 */
#include "drivers/framework/PvCamParam.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "drivers/framework/TimeoutFactor.h"

namespace vg::drv {

// A port of 0 or below means 80.
PvCamParam::PvCamParam(std::string host, int httpPort, std::string password)
    : host_(std::move(host)), password_(std::move(password)), port_(httpPort > 0 ? httpPort : 80),
      timeoutMs_(10000u * static_cast<uint32_t>(ReadTimeoutFactor())) {}

std::string PvCamParam::Base() const { return "http://" + host_ + ":" + std::to_string(port_) + "/kivo-cgi/admin/"; }

bool PvCamParam::Request(const std::string& url, std::string* reply) {
    if (host_.empty()) return false;
    if (!easy_) easy_ = NewEasy();
    if (!easy_) return false;
    TransferOptions options;
    options.user = "root";
    options.password = password_;
    options.timeoutMs = timeoutMs_;
    options.maxBytes = kMaxReply;
    // A longer reply is cut to kMaxReply instead of failing the request.
    options.truncate = true;
    options.abort = abort_;
    reply->clear();
    TransferResult r = Perform(easy_.get(), url, options, reply);
    return r.httpOk();
}

bool PvCamParam::GetParam(const std::string& name, std::string* out, const std::string& def) {
    std::string reply;
    if (!Request(Base() + "getparam.cgi?" + UrlEscape(name), &reply)) {
        *out = def;
        return false;
    }
    size_t eq = reply.find('=');
    if (eq == std::string::npos) {
        *out = def;
        return false;
    }
    size_t end = reply.find_first_of("\r\n", eq + 1);
    *out = reply.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
    return true;
}

int PvCamParam::GetParamInt(const std::string& name, int def) {
    std::string text;
    if (!GetParam(name, &text, "")) return def;
    const char* start = text.c_str();
    char* end = nullptr;
    long value = std::strtol(start, &end, 10);
    // Trailing text is ignored, so "12 fps" gives 12; a reply with no leading number gives def.
    if (end == start || value < INT32_MIN || value > INT32_MAX) return def;
    return static_cast<int>(value);
}

int PvCamParam::SetParam(const std::string& name, const std::string& value) {
    std::string reply;
    if (!Request(Base() + "setparam.cgi?" + UrlEscape(name) + "=" + UrlEscape(value), &reply)) return 0;
    // A 200 reply can still report failure in its text.
    if (reply.size() >= 5 && strncasecmp(reply.c_str(), "Error", 5) == 0) return 0;
    return 1;
}

int PvCamParam::SetParamInt(const std::string& name, int value) { return SetParam(name, std::to_string(value)); }

}  // namespace vg::drv
