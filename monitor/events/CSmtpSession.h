#pragma once
// The SMTP receiver's session: reads what a client sends, answers each command and hands over
// each mail it takes. No sockets here, so any byte sequence is easy to test and fuzz; the
// server's connection thread feeds it, raises the mails and sends the replies.
#include <cstddef>
#include <cstdint>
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
    // The largest mail taken (advertised as SIZE in the EHLO reply): room for a camera's mail with
    // several full-size pictures attached. A longer mail is read through to its end and refused
    // there, unless it goes on past twice this: then the connection is ended at once, so a stream
    // that never ends holds no connection.
    static constexpr uint64_t kMaxMailSize = uint64_t(32) << 20;
    // Recipients of one mail, as many as the mail standard asks a server to take.
    static constexpr size_t kMaxRecipients = 100;
    // Bytes of command lines (over-long ones included) a peer may send from its connect or its
    // last mail taken to its next: far more than one mail needs (a hundred recipients of the longest
    // address the mail standard allows take under 30 KiB), while a peer that sends nothing but junk lines is ended with 421 once it has used
    // them up. A peer whose mails are taken is never cut, however many it sends over one kept
    // connection. Mail text does not count; it has its own limit.
    static constexpr uint64_t kMaxCommandBytes = uint64_t(1) << 20;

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
    // The replies whose code has more than one use, with CR LF.
    static std::string EhloReply();               // 250, with the extensions offered
    static std::string TooManyRecipientsReply();  // 452
    static std::string MailTooLargeReply();       // 552 to a MAIL FROM whose SIZE is over the limit
    static std::string MailTextTooLargeReply();   // 552 at the end of a mail over the limit

    CSmtpSession() { Reset(); }

    // Handles received bytes: appends the replies to send to replies, each mail one of those
    // replies accepts to mails, and a line for the log to notes (when given) for each mail or
    // connection refused by a limit, all in order. False once the session is over: the client
    // sent QUIT, or the connection went past one of its limits (the last reply says so; nothing
    // after it is read).
    bool Feed(const char* data, size_t length, std::string& replies, std::vector<AcceptedMail>& mails,
              std::vector<std::string>* notes = nullptr);

    // Back to the start of a session (RSET); what the peer has used of its limits stays.
    void Reset();
    // The mail transaction under way: the sender of its MAIL FROM and its recipients (kNotDefined
    // and none outside a transaction).
    const std::string& Sender() const { return sender_; }
    const std::vector<std::string>& Recipients() const { return recipients_; }
    const std::string& HeloName() const { return heloName_; }
    int State() const { return state_; }
    bool DataMode() const { return dataMode_; }
    const std::vector<int>& History() const { return history_; }

private:
    // Where the mail text reader stands in the current line.
    enum class TextState { LineStart, Middle, AfterCr, Dot, DotCr };
    enum class TextEnd { NeedMore, Ended, GaveUp };

    // False when the session is over.
    bool HandleLine(std::string_view line, bool endsInCrLf, std::string& replies, std::vector<std::string>* notes);
    // Charges command bytes to the peer; false (with the 421 in replies) once it has used up
    // kMaxCommandBytes since its last mail taken.
    bool ChargeCommandBytes(size_t count, std::string& replies, std::vector<std::string>* notes);
    // whole: false when the mail was longer than kMaxMessage and only its start was kept.
    AcceptedMail EndOfMail(std::string_view text, bool whole);
    void AddMailText(const char* data, size_t length);
    // Takes the mail text of input_ up to its end line.
    TextEnd ReadMailText(std::string& replies, std::vector<AcceptedMail>& mails, std::vector<std::string>* notes);
    void EndTransaction();

    std::string input_;
    std::string mail_;
    uint64_t mailSize_ = 0;  // bytes of the mail text so far (without stuffed dots), kept or not
    TextState text_ = TextState::LineStart;
    // How the client ended its DATA line: in LF alone, its mail may end with LF . LF as well
    // as with CR LF . CR LF; otherwise only the latter ends it.
    bool lfClient_ = false;
    bool lastLineEndCrLf_ = false;  // of a client writing LF alone: its last line ended in CR LF
    bool discarding_ = false;       // inside an over-long command line, up to its line end
    uint64_t commandBytes_ = 0;     // since the connect or the last mail taken; RSET keeps them
    std::string sender_, heloName_;
    std::vector<std::string> recipients_;
    int state_ = kInitial;
    bool dataMode_ = false;
    std::vector<int> history_;
};
