#pragma once
// The SMTP receiver's session: reads what a client sends, answers each command and hands over
// each mail it takes. No sockets here, so any byte sequence is easy to test and fuzz; the
// server's connection thread feeds it, raises the mails and sends the replies.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CSmtpSession {
public:
    static constexpr const char* kNotDefined = "Not Defined";
    static constexpr size_t kMaxLine = 4096;        // a command line without its line end beyond this is refused
    static constexpr size_t kMaxMessage = 1 << 20;  // mail text kept for the subject search
    static constexpr size_t kMaxHistory = 1000;

    // Session states.
    static constexpr int kInitial = 0, kGreeted = 1, kSender = 3, kRecipient = 4, kData = 5;

    // A mail the session took: its data ended and is answered "250". The client was told the mail
    // is taken, so it is its alarm whatever the session does next (another mail, RSET, QUIT, a
    // close or nothing at all until the time limit).
    struct AcceptedMail {
        std::string sender;                  // of its MAIL FROM; empty for the null sender "<>"
        std::optional<std::string> subject;  // none when its header holds no Subject field that could be read
        std::string note;                    // why its subject was not read as written (for the log), or empty
    };

    // The reply of a code, with CR LF.
    static std::string ReplyText(int code);

    CSmtpSession() { Reset(); }

    // Handles received bytes: appends the replies to send to replies and each mail one of those
    // replies accepts to mails, in order. False once the client sent QUIT (its reply is in
    // replies; nothing after it is read).
    bool Feed(const char* data, size_t length, std::string& replies, std::vector<AcceptedMail>& mails);

    void Reset();
    // The mail transaction under way: the sender of its MAIL FROM and its recipient, or kNotDefined.
    const std::string& Sender() const { return sender_; }
    const std::string& Recipient() const { return recipient_; }
    const std::string& HeloName() const { return heloName_; }
    int State() const { return state_; }
    bool DataMode() const { return dataMode_; }
    const std::vector<int>& History() const { return history_; }

private:
    // False after QUIT.
    bool HandleLine(std::string_view line, std::string& replies);
    // whole: false when the mail was longer than kMaxMessage and only its start was kept.
    AcceptedMail EndOfMail(std::string_view text, bool whole);
    void AddMailText(const char* data, size_t length);
    // Takes the mail text up to its end line, once it came; false while it has not.
    bool ReadMailText(std::string& replies, std::vector<AcceptedMail>& mails);

    std::string input_;
    std::string mail_;
    bool mailCut_ = false;  // the mail went on past kMaxMessage
    bool discarding_ = false;  // inside an over-long command line, up to its line end
    std::string sender_, heloName_, recipient_;
    int state_ = kInitial;
    bool dataMode_ = false;
    std::vector<int> history_;
};
