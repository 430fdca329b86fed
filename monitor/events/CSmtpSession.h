#pragma once
// The SMTP receiver's session: reads what a client sends, answers each command and keeps the
// sender and the subject of the mail. No sockets here, so any byte sequence is easy to test and
// fuzz; the server's connection thread feeds it and sends its replies.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CSmtpSession {
public:
    static constexpr const char* kNotDefined = "Not Defined";
    static constexpr size_t kMaxLine = 4096;        // a command line without CR LF beyond this is refused
    static constexpr size_t kMaxMessage = 1 << 20;  // mail text kept for the subject search
    static constexpr size_t kMaxHistory = 1000;

    // Session states.
    static constexpr int kInitial = 0, kGreeted = 1, kSender = 3, kRecipient = 4, kData = 5;

    // The reply of a code, with CR LF.
    static std::string ReplyText(int code);

    CSmtpSession() { Reset(); }

    // Handles received bytes and appends the replies to send to replies. False once the client
    // sent QUIT (its reply is in replies; nothing after it is read).
    bool Feed(const char* data, size_t length, std::string& replies);
    // After QUIT: whether the session saw both a sender and a subject, which are then posted.
    bool HasNotification() const { return sender_ != kNotDefined && subject_ != kNotDefined; }

    void Reset();
    const std::string& Sender() const { return sender_; }
    const std::string& Subject() const { return subject_; }
    // Why the last mail's subject could not be read as written (for the log), or empty.
    const std::string& SubjectNote() const { return note_; }
    const std::string& HeloName() const { return heloName_; }
    const std::string& Recipient() const { return recipient_; }
    int State() const { return state_; }
    bool DataMode() const { return dataMode_; }
    const std::vector<int>& History() const { return history_; }

private:
    // False after QUIT.
    bool HandleLine(const std::string& line, std::string& replies);
    // whole: false when the mail was longer than kMaxMessage and only its start was kept.
    void EndOfMail(std::string_view text, bool whole);
    void AddMailText(const char* data, size_t length);
    static bool ParseAddress(const std::string& text, std::string& address);

    std::string input_;
    std::string mail_;
    bool mailCut_ = false;  // the mail went on past kMaxMessage
    bool discarding_ = false;  // inside an over-long command line, up to its CR LF
    std::string sender_, subject_, heloName_, recipient_;
    std::string note_;
    int state_ = kInitial;
    bool dataMode_ = false;
    std::vector<int> history_;
};
