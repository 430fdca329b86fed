/*
 * Runs one HTTP GET through a libcurl multi handle holding a single easy handle, advanced only
 * inside Pull on the caller's thread. OnData is libcurl's write callback: it fills pending_ or
 * feeds the sink while counting delivered_, and Pull turns that shared state into one Result per
 * call. Close frees both handles and resets all state except the sink, and Open calls it first, so
 * one object can be opened again.
 */
#include "drivers/framework/HttpStream.h"

#include <algorithm>

namespace vg::drv {

HttpStream::HttpStream() { CurlGlobalInit(); }

HttpStream::~HttpStream() { Close(); }

void HttpStream::Close() {
    // The easy handle leaves the multi handle before it is cleaned up. Both pointers are nulled,
    // so a second Close does nothing.
    if (easy_) {
        if (multi_) curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    if (multi_) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    pending_.clear();
    delivered_ = 0;
    status_ = 0;
    badStatus_ = false;
    done_ = false;
    doneCode_ = CURLE_OK;
}

size_t HttpStream::OnData(char* data, size_t size, size_t count, void* user) {
    HttpStream* self = static_cast<HttpStream*>(user);
    // The status is read once, with the first body bytes. Returning 0 for any status other than
    // 200 makes libcurl abort the transfer with a write error.
    if (self->status_ == 0) curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &self->status_);
    if (self->status_ != 200) {
        self->badStatus_ = true;
        return 0;  // an error page is never taken for images
    }
    if (self->sink_) {
        self->sink_(data, size * count);
        self->delivered_ += size * count;
    } else {
        self->pending_.append(data, size * count);
    }
    return size * count;
}

bool HttpStream::Open(const std::string& url, const std::string& user, const std::string& password,
                      uint32_t connectTimeoutMs) {
    Close();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_) {
        Close();
        return false;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "PvInternetMjpeg");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (!user.empty()) {
        curl_easy_setopt(easy_, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        Close();
        return false;
    }
    return true;
}

HttpStream::Result HttpStream::Pull(std::string* into, Clock::time_point deadline, const std::atomic<bool>* abort) {
    if (!easy_) return Result::Failed;
    for (;;) {
        if (abort && abort->load()) return Result::Aborted;
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) return Result::Failed;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                done_ = true;
                doneCode_ = msg->data.result;
            }
        }
        if (status_ == 0) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
        // This is checked before the done test. A transfer that OnData aborted for a non-200
        // status then reports BadStatus, not Failed.
        if (badStatus_ || (status_ != 0 && status_ != 200)) return Result::BadStatus;
        if (!pending_.empty()) {
            if (into) into->append(pending_);
            pending_.clear();
            return Result::Data;
        }
        // With a sink, bytes never reach pending_. delivered_ alone shows that this pull moved
        // data, and *into stays untouched.
        if (delivered_ > 0) {
            delivered_ = 0;
            return Result::Data;
        }
        // Buffered bytes are handed out before the end is reported, so the last piece of a
        // finished transfer is not lost.
        if (done_) return doneCode_ == CURLE_OK ? Result::Ended : Result::Failed;
        auto now = Clock::now();
        if (now >= deadline) return Result::TimedOut;
        // Short slices so that an abort from another thread is seen quickly.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        int wait = static_cast<int>(std::min<long long>(left, 100));
        // When less than a millisecond is left, left is 0. Waiting at least 1 ms keeps the loop
        // from spinning on a zero wait.
        curl_multi_poll(multi_, nullptr, 0, std::max(wait, 1), nullptr);
    }
}

}  // namespace vg::drv
