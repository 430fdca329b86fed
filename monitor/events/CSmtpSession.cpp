#include "monitor/events/CSmtpSession.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "monitor/events/MailSubject.h"

std::string CSmtpSession::ReplyText(int code) {
    switch (code) {
    case 220: return "220 [127.0.0.1] Ready\r\n";
    case 221: return "221 [127.0.0.1] Closing transmission channel\r\n";
    case 250: return "250 Requested action OK and completed\r\n";
    case 354: return "354 Start mail input; end with <CRLF>.<CRLF> \r\n";
    case 421: return "421 [127.0.0.1] Service not available, closing connection\r\n";
    case 450: return "450 Mailbox unavailable, requested mail action not taken\r\n";
    case 451: return "451 Local error in processing, action aborted\r\n";
    case 452: return "452 Insufficient system storage, action not taken\r\n";
    case 500: return "500 Syntax error, command unrecognized\r\n";
    case 501: return "501 Syntax error in parameters or arguments\r\n";
    case 503: return "503 Bad sequence of commands\r\n";
    case 504: return "504 Command parameter not implemented\r\n";
    case 550: return "550 Mailbox unavailable, action not taken\r\n";
    case 553: return "553 Mailbox name not allowed, action not taken\r\n";
    default: return "502 Command not implemented\r\n";
    }
}

std::string CSmtpSession::EhloReply() {
    return "250-[127.0.0.1] Requested action OK and completed\r\n250 SIZE " + std::to_string(kMaxMailSize) + "\r\n";
}

std::string CSmtpSession::TooManyRecipientsReply() { return "452 Too many recipients\r\n"; }

std::string CSmtpSession::MailTooLargeReply() { return "552 Message size exceeds fixed maximum message size\r\n"; }

std::string CSmtpSession::MailTextTooLargeReply() {
    return "552 Requested mail action aborted: exceeded storage allocation\r\n";
}

void CSmtpSession::Reset() {
    // input_ stays: the commands after RSET in the same read are still to be answered.
    mail_.clear();
    mailSize_ = 0;
    text_ = TextState::LineStart;
    discarding_ = false;
    state_ = kInitial;
    dataMode_ = false;
    history_.clear();
    sender_ = heloName_ = kNotDefined;
    recipients_.clear();
}

void CSmtpSession::EndTransaction() {
    // The next mail needs its own MAIL FROM and RCPT TO.
    dataMode_ = false;
    state_ = heloName_ == kNotDefined ? kInitial : kGreeted;
    sender_ = kNotDefined;
    recipients_.clear();
    mail_.clear();
    mailSize_ = 0;
    text_ = TextState::LineStart;
}

void CSmtpSession::AddMailText(const char* data, size_t length) {
    // Only the start of a mail is kept (the subject is in its header); the rest only has to be
    // read through to the end-of-data line.
    mailSize_ += length;
    const size_t keep = std::min(length, kMaxMessage - mail_.size());
    mail_.append(data, keep);
}

CSmtpSession::TextEnd CSmtpSession::ReadMailText(std::string& replies, std::vector<AcceptedMail>& mails,
                                                 std::vector<std::string>* notes) {
    // A mail ends with a line holding only ".", and only with both of its line ends of one kind:
    // CR LF . CR LF, or LF . LF from a client that ended its DATA line in LF alone. A mix of the
    // two ("\n.\r\n", "\r\n.\n", a bare "\n.\n" inside CR LF lines) is mail text: a relay may
    // pass such text on unchanged, and ending the mail there would read the rest of its text as
    // commands and mails of their own. A line starting with "." has that dot taken off (the
    // client doubled it). The reader goes byte by byte with its place in the line kept between
    // reads, so nothing is held back and how the text falls into reads changes nothing.
    const char* in = input_.data();
    const size_t n = input_.size();
    size_t i = 0;
    bool ended = false;
    // A byte of a line's text or of its line end: kept, and where it leaves the reader.
    auto text = [&](char c) {
        const TextState before = text_;
        AddMailText(&c, 1);
        if (c == '\n' && (lfClient_ || before == TextState::AfterCr)) {
            lastLineEndCrLf_ = before == TextState::AfterCr;
            text_ = TextState::LineStart;
        } else {
            text_ = c == '\r' ? TextState::AfterCr : TextState::Middle;
        }
    };
    while (i < n && !ended) {
        if (mailSize_ > 2 * kMaxMailSize) break;
        switch (text_) {
        case TextState::Middle: {
            size_t j = i;
            while (j < n && in[j] != '\r' && in[j] != '\n') ++j;
            if (j == i) {
                text(in[i++]);
            } else {
                AddMailText(in + i, j - i);
                i = j;
            }
            break;
        }
        case TextState::LineStart:
            if (in[i] == '.') {
                text_ = TextState::Dot;
                ++i;
            } else {
                text(in[i++]);
            }
            break;
        case TextState::AfterCr:
            text(in[i++]);
            break;
        case TextState::Dot: {
            const char c = in[i++];
            if (c == '\r') {
                text_ = TextState::DotCr;
            } else if (c == '\n' && lfClient_ && !lastLineEndCrLf_) {
                ended = true;
            } else {
                // A doubled dot goes. A "." line of a client writing LF alone whose line before
                // ended in CR LF is no end (mixed line ends) and stays as written.
                if (c == '\n' && lfClient_) AddMailText(".", 1);
                text_ = TextState::Middle;
                text(c);
            }
            break;
        }
        case TextState::DotCr: {
            const char c = in[i++];
            if (c == '\n' && (!lfClient_ || lastLineEndCrLf_)) {
                ended = true;
            } else {
                // ".\r" and more: the line's doubled dot goes.
                text_ = TextState::Middle;
                text('\r');
                text(c);
            }
            break;
        }
        }
    }
    input_.erase(0, i);
    if (mailSize_ > 2 * kMaxMailSize) {
        replies += MailTextTooLargeReply();
        if (notes)
            notes->push_back("a mail went on past " + std::to_string(2 * kMaxMailSize) +
                             " bytes; it was refused and the connection ended");
        EndTransaction();
        return TextEnd::GaveUp;
    }
    if (!ended) return TextEnd::NeedMore;
    const uint64_t size = mailSize_;
    if (size > kMaxMailSize) {
        EndTransaction();
        replies += MailTextTooLargeReply();
        if (notes)
            notes->push_back("a mail of " + std::to_string(size) + " bytes was refused: the limit is " +
                             std::to_string(kMaxMailSize) + " bytes");
        return TextEnd::Ended;
    }
    AcceptedMail mail = EndOfMail(mail_, size <= kMaxMessage);
    mail.sender = sender_;
    EndTransaction();
    // A peer that gets its mails taken is sending alarms, however long it stays: its commands
    // count afresh for the next mail.
    commandBytes_ = 0;
    mails.push_back(std::move(mail));
    replies += ReplyText(250);
    return TextEnd::Ended;
}

bool CSmtpSession::ChargeCommandBytes(size_t count, std::string& replies, std::vector<std::string>* notes) {
    commandBytes_ += count;
    if (commandBytes_ <= kMaxCommandBytes) return true;
    replies += ReplyText(421);
    if (notes)
        notes->push_back("it sent more than " + std::to_string(kMaxCommandBytes) +
                         " bytes of commands without a mail taken; the connection was ended");
    return false;
}

bool CSmtpSession::Feed(const char* data, size_t length, std::string& replies, std::vector<AcceptedMail>& mails,
                        std::vector<std::string>* notes) {
    input_.append(data, length);
    for (;;) {
        if (dataMode_) {
            const TextEnd end = ReadMailText(replies, mails, notes);
            if (end == TextEnd::NeedMore) return true;
            if (end == TextEnd::GaveUp) return false;
            continue;
        }
        // A command line ends in LF, with or without CR before it: widely used mail servers read
        // a line a client ends with LF alone rather than leave it waiting for its reply.
        size_t at = 0;
        bool more = true;
        while (more) {
            const size_t lf = input_.find('\n', at);
            if (lf == std::string::npos) {
                // A line of kMaxLine and its CR may still end; past that it is refused once and
                // dropped up to its line end.
                if (discarding_ || input_.size() - at > kMaxLine + 1) {
                    if (!discarding_) replies += ReplyText(500);
                    discarding_ = true;
                    const size_t dropped = input_.size() - at;
                    at = input_.size();
                    if (!ChargeCommandBytes(dropped, replies, notes)) return false;
                }
                input_.erase(0, at);
                return true;
            }
            std::string_view line(input_.data() + at, lf - at);
            const size_t lineBytes = lf + 1 - at;
            const bool endsInCrLf = !line.empty() && line.back() == '\r';
            if (endsInCrLf) line.remove_suffix(1);
            if (discarding_ || line.size() > kMaxLine) {
                if (!discarding_) replies += ReplyText(500);
                discarding_ = false;
                at = lf + 1;
                if (!ChargeCommandBytes(lineBytes, replies, notes)) return false;
                continue;
            }
            if (!ChargeCommandBytes(lineBytes, replies, notes)) return false;
            // Handled where it stands in input_; the lines before it are taken off afterwards.
            at = lf + 1;
            if (!HandleLine(line, endsInCrLf, replies, notes)) return false;
            more = !dataMode_;
        }
        input_.erase(0, at);
    }
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view Trimmed(std::string_view text) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Takes "word:" (in any letter case, blanks allowed before the colon) off the start of text.
bool TakeKeyword(std::string_view& text, std::string_view word) {
    if (text.size() < word.size() || !events::SameAsciiLetters(text.substr(0, word.size()), word)) return false;
    std::string_view rest = SkipBlanks(text.substr(word.size()));
    if (rest.empty() || rest.front() != ':') return false;
    text = SkipBlanks(rest.substr(1));
    return true;
}

// The command of a line, as SMTP has it: the line's first word, in any letter case, and for
// MAIL and RCPT the "FROM:" or "TO:" after it. argument is what follows. 0 when the line holds
// no command this receiver knows.
int ReadCommand(std::string_view line, std::string_view& argument) {
    static const struct {
        const char* verb;
        int command;
        const char* keyword;  // what MAIL and RCPT take before their path
    } kCommands[] = {{"HELO", 1, nullptr}, {"EHLO", 2, nullptr}, {"MAIL", 3, "FROM"}, {"RCPT", 4, "TO"},
                     {"DATA", 5, nullptr}, {"RSET", 6, nullptr}, {"NOOP", 7, nullptr}, {"QUIT", 8, nullptr},
                     {"VRFY", 9, nullptr}};
    line = SkipBlanks(line);
    size_t wordEnd = 0;
    while (wordEnd < line.size() && !IsBlank(line[wordEnd])) ++wordEnd;
    const std::string_view word = line.substr(0, wordEnd);
    for (const auto& c : kCommands) {
        if (!events::SameAsciiLetters(word, c.verb)) continue;
        argument = SkipBlanks(line.substr(wordEnd));
        if (c.keyword && !TakeKeyword(argument, c.keyword)) return 0;
        return c.command;
    }
    return 0;
}

// The first of stops in text that stands outside a quoted string ("camera one"@site) and an
// address literal ([IPv6:2001:db8::1]), or npos; both may hold blanks, brackets, ',' and ':'. A
// quote or "[" that is never closed is an ordinary character (and so is every later one of its
// kind: none of them is closed either, so the line is scanned once).
size_t FindOutsideQuotes(std::string_view text, std::string_view stops) {
    bool quotesClose = true, literalsClose = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool& closes = c == '"' ? quotesClose : literalsClose;
        if ((c == '"' || c == '[') && closes) {
            const char close = c == '"' ? '"' : ']';
            size_t j = i + 1;
            while (j < text.size() && text[j] != close) j += text[j] == '\\' && c == '"' ? 2 : 1;
            if (j < text.size()) {
                i = j;
                continue;
            }
            closes = false;
        }
        if (stops.find(c) != std::string_view::npos) return i;
    }
    return std::string_view::npos;
}

// The path of a MAIL FROM or RCPT TO argument: the address in angle brackets, or, as widely used
// mail servers take it, the first word when the client wrote it without them. params is what
// follows it (the extensions' parameters, such as SIZE=). emptyAllowed for the null sender "<>"
// of MAIL FROM. Source routes and lists (',' or ':' outside a quoted local part or an address
// literal) are refused.
bool ParsePath(std::string_view text, bool emptyAllowed, std::string& address, std::string_view& params) {
    text = SkipBlanks(text);
    std::string_view inner;
    const size_t open = FindOutsideQuotes(text, "<");
    if (open != std::string_view::npos) {
        const size_t close = FindOutsideQuotes(text.substr(open + 1), ">");
        if (close == std::string_view::npos) return false;
        inner = text.substr(open + 1, close);
        params = text.substr(open + 1 + close + 1);
    } else {
        const size_t end = std::min(FindOutsideQuotes(text, " \t"), text.size());
        inner = text.substr(0, end);
        params = text.substr(end);
        if (inner.empty() || FindOutsideQuotes(inner, ">") != std::string_view::npos) return false;
    }
    if (inner.empty() && !emptyAllowed) return false;
    if (FindOutsideQuotes(inner, ",:") != std::string_view::npos) return false;
    address = std::string(inner);
    return true;
}

// The SIZE= parameter of MAIL FROM: the size the client declares for its mail, if it gave one.
// False when its value is no number.
bool ReadDeclaredSize(std::string_view params, std::optional<uint64_t>& size) {
    size.reset();
    for (;;) {
        params = SkipBlanks(params);
        if (params.empty()) return true;
        size_t end = 0;
        while (end < params.size() && !IsBlank(params[end])) ++end;
        const std::string_view word = params.substr(0, end);
        params.remove_prefix(end);
        if (word.size() < 5 || !events::SameAsciiLetters(word.substr(0, 5), "SIZE=")) continue;
        const std::string_view digits = word.substr(5);
        if (digits.empty()) return false;
        // Any size past the limit is refused alike, so the value stops growing at a cap far above
        // it instead of wrapping past 2^64 to a small number.
        constexpr uint64_t kCap = uint64_t(1) << 62;
        uint64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value > kCap / 10 ? kCap : std::min<uint64_t>(value * 10 + uint64_t(c - '0'), kCap);
        }
        size = value;
    }
}

}  // namespace

bool CSmtpSession::HandleLine(std::string_view line, bool endsInCrLf, std::string& replies,
                              std::vector<std::string>* notes) {
    std::string_view argument;
    const int command = ReadCommand(line, argument);
    if (history_.size() < kMaxHistory) history_.push_back(command);

    switch (command) {
    case 1:
    case 2:
        heloName_ = std::string(Trimmed(argument));
        state_ = kGreeted;
        replies += command == 2 ? EhloReply() : ReplyText(250);
        return true;
    case 3: {
        std::string address;
        std::string_view params;
        std::optional<uint64_t> size;
        if (!ParsePath(argument, true, address, params)) {
            replies += ReplyText(503);
            return true;
        }
        if (!ReadDeclaredSize(params, size)) {
            replies += ReplyText(501);
            return true;
        }
        if (size && *size > kMaxMailSize) {
            replies += MailTooLargeReply();
            if (notes)
                notes->push_back("a mail of " + std::to_string(*size) + " bytes was refused: the limit is " +
                                 std::to_string(kMaxMailSize) + " bytes");
            return true;
        }
        sender_ = address;
        recipients_.clear();
        state_ = kSender;
        replies += ReplyText(250);
        return true;
    }
    case 4: {
        std::string address;
        std::string_view params;
        if ((state_ != kSender && state_ != kRecipient) || !ParsePath(argument, false, address, params)) {
            replies += ReplyText(503);
            return true;
        }
        if (recipients_.size() >= kMaxRecipients) {
            replies += TooManyRecipientsReply();
            return true;
        }
        recipients_.push_back(std::move(address));
        state_ = kRecipient;
        replies += ReplyText(250);
        return true;
    }
    case 5:
        if (state_ != kRecipient) {
            replies += ReplyText(503);
            return true;
        }
        replies += ReplyText(354);
        state_ = kData;
        dataMode_ = true;
        mail_.clear();
        mailSize_ = 0;
        // The mail starts at the beginning of a line, so a lone "." ends an empty mail; the DATA
        // line's own end is the line end before it.
        text_ = TextState::LineStart;
        lfClient_ = !endsInCrLf;
        lastLineEndCrLf_ = false;
        return true;
    case 6:
        // A mail taken before it is no longer the session's: it was handed over when it was taken.
        Reset();
        replies += ReplyText(250);
        return true;
    case 7:
        replies += ReplyText(250);
        return true;
    case 8:
        replies += ReplyText(221);
        return false;
    default:
        replies += ReplyText(500);
        return true;
    }
}

CSmtpSession::AcceptedMail CSmtpSession::EndOfMail(std::string_view text, bool whole) {
    const events::MailSubject read = events::ReadMailSubject(text, whole);
    AcceptedMail mail;
    switch (read.status) {
    case events::MailSubject::Status::None:
        break;
    case events::MailSubject::Status::TooLong:
        // No alarm name is that long, and a cut subject could equal a shorter one.
        mail.note = "the subject of its mail is longer than " + std::to_string(events::kMaxSubjectField) +
                    " bytes, or its header longer than " + std::to_string(kMaxMessage) + " bytes; it was not read";
        break;
    case events::MailSubject::Status::Read:
        mail.subject = read.text;
        if (!read.unreadCharset.empty())
            mail.note = "the subject of its mail names the character set \"" + read.unreadCharset +
                        "\", which cannot be read here; those words were compared as they were written";
        break;
    }
    return mail;
}
