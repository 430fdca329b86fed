#pragma once
// Small libcurl helpers shared by the request object, the parameter client and the grabber.
// Every transfer is bounded in time and size, never signals (threads), authenticates through
// CURLOPT_USERNAME/CURLOPT_PASSWORD (never inside the URL text) and reports the HTTP status.
#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vg::drv {

void CurlGlobalInit();

// Percent-escapes a value for a URL query or a form body (RFC 3986 unreserved characters stay).
std::string UrlEscape(std::string_view value);

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
CurlEasy NewEasy();

struct TransferOptions {
    std::string user;          // empty: no authentication
    std::string password;
    uint32_t timeoutMs = 10000;  // whole transfer
    size_t maxBytes = 16u << 20; // a reply larger than this fails (truncate instead when set)
    bool truncate = false;       // keep the first maxBytes and succeed
    const std::atomic<bool>* abort = nullptr;  // set: the transfer ends as soon as possible
    // POST (HTTP) when set.
    const std::string* postBody = nullptr;
    // FTP upload of these bytes when set.
    const std::string* upload = nullptr;
    bool asciiTransfer = false;
    bool noBody = false;         // connect and log in only (FTP)
};

struct TransferResult {
    CURLcode code = CURLE_OK;
    long status = 0;          // HTTP status or FTP reply code of the last response
    bool tooLarge = false;
    bool ok() const { return code == CURLE_OK; }
    // HTTP: the transfer finished and the server answered 2xx.
    bool httpOk() const { return code == CURLE_OK && status >= 200 && status < 300; }
};

// Runs one transfer on handle (reset first), collecting the reply in *body when body is set.
TransferResult Perform(CURL* handle, const std::string& url, const TransferOptions& options, std::string* body);

}  // namespace vg::drv
