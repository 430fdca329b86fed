// Feeds arbitrary server replies to the SMTP client's reply reader and login prompt decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/mail/Base64Coder.h"
#include "common/mail/SmtpConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string received(reinterpret_cast<const char*>(data), size);
    // Fed piece by piece as a socket would deliver it.
    std::string buffer;
    for (size_t i = 0; i < received.size(); i += 7) {
        buffer.append(received, i, 7);
        if (vg::SmtpReplyComplete(buffer)) break;
    }
    std::string text = vg::SmtpReplyText(buffer);
    if (text.size() >= vg::CSmtpConnection::kBufferSize) __builtin_trap();
    int code = vg::SmtpReplyCode(text);
    if (code < 0 || code > 999) __builtin_trap();
    if (text.size() > 4) vg::Base64Decode(text.substr(4));
    return 0;
}
