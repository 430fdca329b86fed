// Feeds arbitrary byte streams, split into arbitrary reads, to the SMTP receiver's session and
// checks that it stays within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/events/CSmtpSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSmtpSession session;
    size_t p = 0;
    while (p < size) {
        size_t length = data[p++] * 7u + 1;
        if (length > size - p) length = size - p;
        std::string replies;
        std::vector<CSmtpSession::AcceptedMail> mails;
        const bool more = session.Feed(reinterpret_cast<const char*>(data + p), length, replies, mails);
        p += length;
        if (session.History().size() > CSmtpSession::kMaxHistory) std::abort();
        for (const auto& mail : mails)
            if (mail.subject && mail.subject->size() > CSmtpSession::kMaxMessage) std::abort();
        if (!more) break;
    }
    return 0;
}
