#pragma once
// The recorder's own SMTP client: one object per delivery. Greets with EHLO (HELO when the
// server refuses it), logs in with AUTH LOGIN when the server speaks ESMTP and a user is set,
// runs one mail transaction and quits. Every wait is bounded by the reply time-out.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Socket.h"

namespace vg {

class CMimeMessage;

class CSmtpConnection {
public:
    CSmtpConnection();
    virtual ~CSmtpConnection();
    CSmtpConnection(const CSmtpConnection&) = delete;
    CSmtpConnection& operator=(const CSmtpConnection&) = delete;

    // Hooks an owner may override; the defaults do nothing.
    virtual int OnWarning(int code, const std::string& reply);
    virtual int OnError(int code, const std::string& reply);
    virtual void OnReply(const std::string& command, int code, const std::string& reply);
    virtual bool OnProgress(const std::string& text, size_t sent, size_t total);

    bool Connect(const std::string& server);
    void Disconnect();
    // From another thread: ends the session at once; a wait for the server returns and every
    // later step fails; a connect in progress gives up too.
    void Abort();
    // Sends one command line (nullptr: only reads a reply); returns the reply code or -1.
    int Command(const std::string* text);
    int Command(const std::string& text) { return Command(&text); }
    int Ehlo();
    int AuthLogin();
    // bodyIs8bit: the message holds 8bit parts, announced as BODY=8BITMIME (the server offered it).
    int MailFrom(const std::string& address, bool bodyIs8bit = false);
    int RcptTo(const std::string& address);
    int SendData(const CMimeMessage& message);
    // DATA with a body already written (WriteBody), then the end mark.
    int SendDataText(const std::string& body);
    int SendMail(CMimeMessage& message);

    bool useEhlo = true;
    int replyTimeout = 30;  // seconds
    uint16_t port;          // host byte order: the "smtp" service, else 25
    std::string user;
    std::string password;
    bool authFailed = false;
    std::string lastReply;
    bool sessionOpen = false;
    bool esmtp = false;
    // The server announced 8BITMIME in its EHLO reply: only then may a part go out as 8bit.
    bool eightBitMime = false;

    // MAIL FROM answered 530 is retried after a new login at most this often.
    static constexpr int kMaxAuthRetries = 3;
    static constexpr size_t kBufferSize = 1024;

private:
    void ReportError(int code);
    bool declared8bit_ = false;  // the last MAIL FROM announced BODY=8BITMIME
    void CloseSocket();
    Socket socket_;
    std::mutex abortLock_;  // the socket's descriptor against Abort from another thread
    std::atomic<bool> aborted_{false};  // also seen by a connect under way
};

// Reply reading: a reply is complete once its final line (code not followed by "-") arrived;
// its text is what was received up to the last line end, without it, at most 1023 bytes; its
// code is the leading three-digit number (0 when there is none).
bool SmtpReplyComplete(const std::string& received);
std::string SmtpReplyText(const std::string& received);
int SmtpReplyCode(const std::string& reply);

// An address that can go into "MAIL FROM: <...>" / "RCPT TO: <...>" without changing the
// command: no control characters, no angle brackets, not empty.
bool IsSafeMailAddress(const std::string& address);

}  // namespace vg
