/*
 * Wraps libcurl for the driver: a one-time global init, percent-escaping, owned easy handles, and
 * Perform, which runs one transfer on a reusable handle. Perform resets the handle and applies
 * TransferOptions. It then points libcurl at three callbacks whose state (Sink, UploadSource, the
 * abort flag) lives on Perform's stack, runs the transfer, and turns the outcome into a
 * TransferResult. Those state pointers are valid only during curl_easy_perform, so Perform clears
 * them from the handle before returning.
 */
#include "drivers/framework/CurlUtil.h"

#include <algorithm>
#include <mutex>

namespace vg::drv {

void CurlGlobalInit() {
    static std::once_flag once;
    // call_once keeps curl_global_init to a single run even when several threads create handles at
    // once; it must run before any easy handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string UrlEscape(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each input byte becomes at most three output bytes ("%XX"), so this reserve covers the worst
    // case.
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes "%20" and '/' becomes "%2F".
            // Iterating as unsigned char keeps bytes above 0x7F from indexing kHex with a negative
            // value.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

CurlEasy NewEasy() {
    CurlGlobalInit();
    return CurlEasy(curl_easy_init());
}

namespace {
struct Sink {
    std::string* body;
    size_t maxBytes;
    bool truncate;
    bool tooLarge = false;
    size_t received = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // Remaining capacity, clamped so it cannot wrap below zero once received reaches maxBytes.
    // Example: maxBytes 1024, received 1000, a 100-byte chunk gives room 24, so 24 bytes are kept
    // and received becomes 1024.
    size_t room = sink->maxBytes - std::min(sink->received, sink->maxBytes);
    if (n > room) {
        sink->tooLarge = true;
        // Returning less than the chunk size makes libcurl end the transfer with
        // CURLE_WRITE_ERROR; Perform later maps that error back to success when truncation was
        // requested.
        if (!sink->truncate) return 0;  // abort the transfer
        if (sink->body) sink->body->append(data, room);
        sink->received += room;
        return 0;                       // enough: stop reading, the caller accepts the cut
    }
    // With body null the reply is counted against maxBytes but not stored.
    if (sink->body) sink->body->append(data, n);
    sink->received += n;
    return n;
}

struct UploadSource {
    const std::string* data;
    size_t offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    UploadSource* source = static_cast<UploadSource*>(user);
    // Hands libcurl at most what is left; once offset reaches the data size this returns 0, which
    // libcurl takes as the end of the upload.
    size_t n = std::min(size * count, source->data->size() - source->offset);
    std::copy_n(source->data->data() + source->offset, n, buffer);
    source->offset += n;
    return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const std::atomic<bool>* abort = static_cast<const std::atomic<bool>*>(user);
    // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return (abort && abort->load()) ? 1 : 0;
}
}  // namespace

TransferResult Perform(CURL* handle, const std::string& url, const TransferOptions& options, std::string* body) {
    TransferResult result;
    if (handle == nullptr) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    // Without the reset, options from an earlier transfer on the same handle (upload, no-body,
    // POST data) would carry into this one.
    curl_easy_reset(handle);
    Sink sink{body, options.maxBytes, options.truncate};
    UploadSource upload{options.upload};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // No signals are used for timeouts, which libcurl needs when transfers run on several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutMs));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeoutMs));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,ftp");
    // Redirects are not followed, so a 3xx reply comes back as the status.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "PvInternetConnector");
    // An empty user sets no authentication at all, and the password is then ignored.
    if (!options.user.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, options.user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, options.password.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (options.abort) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.abort));
        // libcurl calls the progress callback only when NOPROGRESS is 0.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (options.postBody) {
        // libcurl does not copy POSTFIELDS, so *postBody must outlive the perform call; the
        // explicit size keeps embedded NUL bytes in the body.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, options.postBody->c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.postBody->size()));
    }
    if (options.upload) {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(options.upload->size()));
    }
    if (options.asciiTransfer) curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 1L);
    if (options.noBody) curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);

    result.code = curl_easy_perform(handle);
    // status stays 0 when no response arrived.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    result.tooLarge = sink.tooLarge;
    // Only the deliberate cut of a truncating transfer becomes success. Without truncate an
    // oversized reply stays CURLE_WRITE_ERROR, and tooLarge reports the cut in both cases.
    if (sink.tooLarge && options.truncate && result.code == CURLE_WRITE_ERROR) result.code = CURLE_OK;
    // Do not keep the caller's buffers referenced by the reusable handle.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(handle, CURLOPT_PASSWORD, nullptr);
    return result;
}

}  // namespace vg::drv
