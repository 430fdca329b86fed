/*
 * Implements the SMTP client declared in SmtpConnection.h, plus the free helpers that check a mail
 * address and read a reply's completeness, text and code. Every exchange goes through Command,
 * which drains stale input, sends the line and collects one whole reply into lastReply. Connect
 * reads the 220 greeting and then runs Ehlo, which may call AuthLogin; SendMail then runs
 * MailFrom, one RCPT per recipient and SendDataText in that order. Failures go through ReportError
 * to the OnError hook. abortLock_ orders socket replacement and closing against Abort from another
 * thread.
 */
#include "common/mail/SmtpConnection.h"

#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <strings.h>

#include "common/mail/Base64Coder.h"
#include "common/mail/MimeMessage.h"
#include "platform/Utf8Text.h"

namespace vg {

bool IsSafeMailAddress(const std::string& address) {
    // Empty or over 320 bytes is refused before any character is checked.
    if (address.empty() || address.size() > 320) return false;
    for (unsigned char c : address)
        if (c < 32 || c == 127 || c == '<' || c == '>') return false;
    return true;
}

bool SmtpReplyComplete(const std::string& reply) {
    size_t start = 0;
    for (;;) {
        size_t lf = reply.find('\n', start);
        if (lf == std::string::npos) return false;
        // A line shorter than four bytes, or one whose fourth byte is not '-', ends the reply. For
        // example, in "250-a\r\n250 b\r\n" the first line continues and "250 b" ends it.
        if (lf - start < 4 || reply[start + 3] != '-') return true;  // the final line of a reply
        start = lf + 1;
    }
}

std::string SmtpReplyText(const std::string& received) {
    std::string reply = received;
    size_t lf = reply.rfind('\n');
    if (lf != std::string::npos) {
        // Only the last line feed and its CR are removed; earlier lines of a multi-line reply keep
        // their CR LF.
        reply.resize(lf);
        if (!reply.empty() && reply.back() == '\r') reply.pop_back();
    }
    // The reply buffer's size is in bytes; a cut there keeps whole letters for the log.
    return std::string(Utf8PrefixBytes(reply, CSmtpConnection::kBufferSize - 1));
}

int SmtpReplyCode(const std::string& reply) {
    int code = 0;
    // Reads at most three leading digits and stops at the first non-digit: "250 OK" gives 250,
    // "2x0" gives 2, and "" gives 0.
    for (size_t i = 0; i < 3 && i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) code = code * 10 + (reply[i] - '0');
    return code;
}

CSmtpConnection::CSmtpConnection() {
    servent entry{};
    servent* found = nullptr;
    char buf[1024];
    // The reentrant lookup is used; s_port is in network byte order, hence ntohs.
    if (getservbyname_r("smtp", "tcp", &entry, buf, sizeof(buf), &found) == 0 && found)
        port = ntohs(uint16_t(found->s_port));
    else
        port = 25;
}

CSmtpConnection::~CSmtpConnection() { Disconnect(); }

int CSmtpConnection::OnWarning(int, const std::string&) { return 0; }
int CSmtpConnection::OnError(int, const std::string&) { return 0; }
void CSmtpConnection::OnReply(const std::string&, int, const std::string&) {}
bool CSmtpConnection::OnProgress(const std::string&, size_t, size_t) { return true; }

void CSmtpConnection::ReportError(int code) {
    // -1 means the socket failed or timed out, so no QUIT is attempted later. 535 also sets
    // authFailed, as it does in AuthLogin.
    if (code == -1) sessionOpen = false;
    if (code == 535) authFailed = true;
    OnError(code, lastReply);
}

int CSmtpConnection::Command(const std::string* text) {
    if (!socket_.IsValid()) return -1;
    const int timeoutMs = replyTimeout * 1000;
    constexpr size_t kMaxReply = 64 * 1024;
    if (text) {
        // Drop what is left of an earlier multi-line reply; a closed peer ends the drain, and so
        // do the reply's size cap and time-out, so that a server that keeps sending cannot hold us.
        char junk[kBufferSize];
        // The drain shares the command's time-out and the 64 KiB cap, so it ends on whichever
        // comes first.
        const int64_t drainEnd = MonotonicMs() + timeoutMs;
        size_t drained = 0;
        while (drained < kMaxReply && MonotonicMs() < drainEnd && socket_.Readable(0)) {
            long n = socket_.Receive(junk, sizeof(junk), 0);
            if (n <= 0) break;
            drained += size_t(n);
        }
        size_t total = text->size();
        for (size_t sent = 0; sent < total;) {
            size_t piece = std::min(kBufferSize, total - sent);
            if (!socket_.SendAll(text->data() + sent, piece, timeoutMs)) return -1;
            sent += piece;
            // Progress is reported only for text longer than one buffer. A 2500-byte body goes out
            // as 1024, 1024 and 452 bytes, with three OnProgress calls, and returning false from
            // the hook abandons the send.
            if (total > kBufferSize && !OnProgress(*text, sent, total)) return -1;
        }
    }
    // Read the whole reply: a multi-line reply ("250-...") ends with the line whose code is
    // followed by a blank. Waiting for it (instead of stopping at the first line feed) keeps the
    // rest of a reply that arrives late from being taken as the answer to the next command.
    std::string reply;
    const int64_t deadline = MonotonicMs() + timeoutMs;
    bool failed = false;
    for (;;) {
        char buf[kBufferSize];
        // One deadline covers the whole reply, so each Receive gets only the time that is left.
        int left = int(deadline - MonotonicMs());
        if (left <= 0 || reply.size() >= kMaxReply) {
            failed = true;
            break;
        }
        long n = socket_.Receive(buf, sizeof(buf), left);
        if (n <= 0) {
            failed = true;
            break;
        }
        reply.append(buf, size_t(n));
        if (SmtpReplyComplete(reply)) break;
    }
    reply = SmtpReplyText(reply);
    // lastReply is set even when the read fails, so ReportError and the hooks see whatever partial
    // text arrived.
    lastReply = reply;
    if (failed) return -1;
    int code = SmtpReplyCode(reply);
    OnReply(text ? *text : std::string(), code, lastReply);
    return code;
}

bool CSmtpConnection::Connect(const std::string& server) {
    if (socket_.IsValid()) Disconnect();
    Socket connected;
    // aborted_ is passed in so that Abort can cut a connect that is still resolving or connecting.
    if (!connected.ConnectTcp(server, port, replyTimeout * 1000, nullptr, &aborted_)) return false;
    {
        // The connected socket is installed under the lock. An Abort that ran during the connect
        // is seen here, and a later Abort finds the socket in socket_ to shut down.
        std::lock_guard<std::mutex> guard(abortLock_);
        if (aborted_) return false;
        socket_ = std::move(connected);
    }
    // A nullptr command only reads the greeting; nothing is sent first.
    int code = Command(nullptr);
    if (code != 220) {
        ReportError(code);
        if (sessionOpen) Command(std::string("QUIT\r\n"));
        CloseSocket();
        sessionOpen = false;
        return false;
    }
    // When Ehlo fails, Disconnect sends QUIT only if sessionOpen was set.
    if (Ehlo() != 0) {
        Disconnect();
        return false;
    }
    return true;
}

namespace {

// Whether an EHLO reply ("250-host", "250-8BITMIME", "250 SIZE ...") lists the extension.
bool ReplyAnnounces(const std::string& reply, const char* extension) {
    const size_t length = std::strlen(extension);
    size_t at = 0;
    while (at < reply.size()) {
        size_t end = reply.find('\n', at);
        if (end == std::string::npos) end = reply.size();
        std::string line = reply.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first four bytes ("250-" or "250 ") are skipped. The name matches without regard to
        // case and must be followed by the line end or a space, so "250-8BITMIME" matches and
        // "250-8BITMIMEX" does not.
        if (line.size() >= 4 + length && strncasecmp(line.c_str() + 4, extension, length) == 0 &&
            (line.size() == 4 + length || line[4 + length] == ' '))
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

int CSmtpConnection::Ehlo() {
    const std::string name = HostName();
    eightBitMime = false;
    // EHLO is used when useEhlo is set. Any reply other than 250 falls back to HELO, which leaves
    // esmtp and eightBitMime false.
    if (useEhlo && Command("EHLO " + name + "\r\n") == 250) {
        esmtp = true;
        eightBitMime = ReplyAnnounces(lastReply, "8BITMIME");
        sessionOpen = true;
        // The login result is ignored here, so a failed login still leaves the session open.
        // MailFrom retries the login on 530.
        AuthLogin();
        return 0;
    }
    esmtp = false;
    int code = Command("HELO " + name + "\r\n");
    if (code != 250) {
        ReportError(code);
        return code;
    }
    sessionOpen = true;
    return 0;
}

int CSmtpConnection::AuthLogin() {
    for (;;) {
        if (user.empty()) return 0;
        int code = Command(std::string("AUTH LOGIN\r\n"));
        if (code != 334) {
            OnWarning(code, lastReply);
            return code;
        }
        bool refused = false;
        bool restart = false;
        while (code == 334) {
            // Each 334 prompt is base64 after the code and a space, and "334 VXNlcm5hbWU6" decodes
            // to "Username:".
            std::string prompt = Base64Decode(lastReply.size() > 4 ? lastReply.substr(4) : std::string());
            const std::string* answer = nullptr;
            if (strcasecmp(prompt.c_str(), "Username:") == 0) answer = &user;
            else if (strcasecmp(prompt.c_str(), "Password:") == 0) answer = &password;
            else break;  // an unknown prompt ends the login with its code
            code = Command(Base64Encode(*answer) + "\r\n");
            if (code == 535) {
                // An overriding OnWarning decides what a 535 means. A return of 0 refuses the
                // login, 1 restarts AUTH LOGIN from the top, and any other value is taken as the
                // reply code.
                int over = OnWarning(535, lastReply);
                if (over == 0) {
                    refused = true;
                    break;
                }
                code = over;
            }
            if (code == 1) {
                restart = true;
                break;
            }
        }
        // A restart re-checks user, so an owner can clear it in the hook to stop retrying.
        if (restart) continue;
        // 235 means the login succeeded. Any other final code, including 334 after an unknown
        // prompt, is reported as an error.
        if (code == 235) return 0;
        if (refused) {
            authFailed = true;
            ReportError(535);
            return 535;
        }
        if (code == -1) sessionOpen = false;
        ReportError(code);
        return code;
    }
}

int CSmtpConnection::MailFrom(const std::string& address, bool bodyIs8bit) {
    if (!IsSafeMailAddress(address)) return -1;
    // BODY=8BITMIME is declared only when the body needs it and the server announced the
    // extension. SendData reads this flag afterwards.
    declared8bit_ = bodyIs8bit && eightBitMime;
    const std::string line = "MAIL FROM: <" + address + ">" + (declared8bit_ ? " BODY=8BITMIME" : "") + "\r\n";
    int code = Command(line);
    // Each 530 (authentication required) triggers a fresh AuthLogin and a resend, at most
    // kMaxAuthRetries times.
    for (int retry = 0; code == 530 && retry < kMaxAuthRetries; ++retry) {
        AuthLogin();
        code = Command(line);
    }
    if (code == 250) return 0;
    ReportError(code);
    return code;
}

int CSmtpConnection::RcptTo(const std::string& address) {
    if (!IsSafeMailAddress(address)) return -1;
    int code = Command("RCPT TO: <" + address + ">\r\n");
    // 251 (forwarded) counts as accepted too; a refusal only warns.
    if (code == 250 || code == 251) return 0;
    OnWarning(code, lastReply);
    return code;
}

int CSmtpConnection::SendDataText(const std::string& body) {
    int code = Command(std::string("DATA\r\n"));
    if (code != 354) {
        ReportError(code);
        return code;
    }
    // The terminating "." line is appended after a CR LF, so a body that does not end in a line
    // break still closes correctly.
    code = Command(body + "\r\n.\r\n");
    if (code == 250) return 0;
    ReportError(code);
    return code;
}

int CSmtpConnection::SendData(const CMimeMessage& message) {
    // WriteBody is not const, so a copy is written; the caller's message stays unchanged.
    CMimeMessage copy = message;
    std::string body;
    // 8bit only when MAIL FROM said so: a server that offers 8BITMIME still takes an undeclared
    // body as 7bit.
    copy.WriteBody(body, declared8bit_);
    return SendDataText(body);
}

int CSmtpConnection::SendMail(CMimeMessage& message) {
    // A message needs a To or at least one Cc address. Bcc alone is refused.
    if (message.fromAddress.empty() || (message.toAddress.empty() && message.ccList.empty())) return -1;
    // The body is written first: whether it holds 8bit parts decides the MAIL FROM parameter.
    std::string body;
    const bool is8bit = message.WriteBody(body, eightBitMime);
    int code = MailFrom(message.fromAddress, is8bit);
    if (code != 0) return code;
    // One refused recipient does not stop the rest. The transaction fails only when no recipient
    // was accepted, and the last code is reported.
    int accepted = 0;
    auto rcpt = [&](const std::string& address) {
        if (!IsSafeMailAddress(address)) {
            code = -1;
            return;
        }
        code = Command("RCPT TO: <" + address + ">\r\n");
        if (code == 250 || code == 251 || code == 0) ++accepted;
        else OnWarning(code, lastReply);
    };
    if (!message.toAddress.empty()) rcpt(message.toAddress);
    for (const auto& r : message.ccList) rcpt(r.address);
    for (const auto& r : message.bccList) rcpt(r.address);
    if (accepted == 0) {
        ReportError(code);
        return code;
    }
    return SendDataText(body);
}

void CSmtpConnection::Disconnect() {
    if (!socket_.IsValid()) return;
    if (sessionOpen) {
        int code = Command(std::string("QUIT\r\n"));
        // Any QUIT answer other than 221 is reported, but the socket is closed in either case.
        if (code != 221) ReportError(code);
    }
    sessionOpen = false;
    CloseSocket();
}

void CSmtpConnection::CloseSocket() {
    // Shutdown and close happen under the lock, so an Abort cannot touch the descriptor while it
    // is being closed.
    std::lock_guard<std::mutex> guard(abortLock_);
    socket_.ShutdownBoth();
    socket_.Close();
}

void CSmtpConnection::Abort() {
    std::lock_guard<std::mutex> guard(abortLock_);
    // aborted_ stays set, so a later Connect on this object fails after its TCP connect.
    aborted_ = true;
    // Wakes a receive or send in progress (it sees the connection closed); the descriptor stays
    // open until the owner's thread closes it, so no other socket can take its number meanwhile.
    socket_.ShutdownBoth();
}

}  // namespace vg
