// Feeds arbitrary byte streams, split into arbitrary reads, to the SMTP receiver's session and
// checks that it stays within its limits, that it hands over no more mails than it answered DATA
// with 354, and that how a client's bytes are split into reads changes nothing: the same stream in
// one read gets the same replies, hands over the same mails and logs the same refusals (a mail
// handed over only when its end was split otherwise would be an alarm lost or doubled).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "monitor/events/CSmtpSession.h"

namespace {

using Mails = std::vector<CSmtpSession::AcceptedMail>;

bool Same(const Mails& a, const Mails& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].sender != b[i].sender || a[i].subject != b[i].subject || a[i].note != b[i].note) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSmtpSession session;
    std::string stream, allReplies;
    Mails allMails;
    std::vector<std::string> allNotes;
    size_t p = 0;
    while (p < size) {
        size_t length = data[p++] * 7u + 1;
        if (length > size - p) length = size - p;
        std::string replies;
        Mails mails;
        const bool more = session.Feed(reinterpret_cast<const char*>(data + p), length, replies, mails, &allNotes);
        stream.append(reinterpret_cast<const char*>(data + p), length);
        p += length;
        if (session.History().size() > CSmtpSession::kMaxHistory) std::abort();
        if (session.Recipients().size() > CSmtpSession::kMaxRecipients) std::abort();
        for (const auto& mail : mails)
            if (mail.subject && mail.subject->size() > CSmtpSession::kMaxMessage) std::abort();
        allReplies += replies;
        allMails.insert(allMails.end(), mails.begin(), mails.end());
        if (!more) break;
    }
    size_t dataAnswers = 0;
    for (size_t at = allReplies.find("354 "); at != std::string::npos; at = allReplies.find("354 ", at + 1))
        if (at == 0 || allReplies[at - 1] == '\n') ++dataAnswers;
    if (allMails.size() > dataAnswers) std::abort();
    CSmtpSession whole;
    std::string replies;
    Mails mails;
    std::vector<std::string> notes;
    whole.Feed(stream.data(), stream.size(), replies, mails, &notes);
    if (replies != allReplies || !Same(mails, allMails) || notes != allNotes) std::abort();
    return 0;
}
