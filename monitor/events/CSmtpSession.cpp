#include "monitor/events/CSmtpSession.h"

#include <algorithm>
#include <cctype>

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

void CSmtpSession::Reset() {
    input_.clear();
    mail_.clear();
    mailCut_ = false;
    discarding_ = false;
    state_ = kInitial;
    dataMode_ = false;
    history_.clear();
    sender_ = heloName_ = recipient_ = kNotDefined;
}

void CSmtpSession::AddMailText(const char* data, size_t length) {
    // Only the start of a mail is kept (the subject is in its header); the rest only has to be
    // read through to the end-of-data line.
    const size_t keep = std::min(length, kMaxMessage - mail_.size());
    mail_.append(data, keep);
    if (keep < length) mailCut_ = true;
}

bool CSmtpSession::ReadMailText(std::string& replies, std::vector<AcceptedMail>& mails) {
    // The mail ends with a line holding only ".". Its lines end in CR LF, or in LF alone as some
    // clients write them; widely used mail servers take both, so "\n.\n" ends a mail too. input_
    // starts with a line end (put there at DATA), so a mail of no lines ends as well.
    size_t end = std::string::npos, endLength = 0;
    for (size_t p = input_.find("\n."); p != std::string::npos; p = input_.find("\n.", p + 1)) {
        if (p + 2 < input_.size() && input_[p + 2] == '\n') {
            end = p, endLength = 3;
            break;
        }
        if (p + 3 < input_.size() && input_[p + 2] == '\r' && input_[p + 3] == '\n') {
            end = p, endLength = 4;
            break;
        }
        if (p + 3 >= input_.size()) break;  // may be the start of the end line: wait for more
    }
    if (end == std::string::npos) {
        // Keep the last bytes, which may begin the end line ("\n.\r" of "\n.\r\n").
        constexpr size_t kKeep = 3;
        if (input_.size() > kKeep) {
            const size_t take = input_.size() - kKeep;
            AddMailText(input_.data(), take);
            input_.erase(0, take);
        }
        return false;
    }
    AddMailText(input_.data(), end + 1);
    input_.erase(0, end + endLength);
    dataMode_ = false;
    // The transaction is over: the next mail needs its own MAIL FROM and RCPT TO.
    state_ = heloName_ == kNotDefined ? kInitial : kGreeted;
    std::string sender = std::move(sender_);
    sender_ = recipient_ = kNotDefined;
    // Without the line end put in front of the mail at DATA.
    AcceptedMail mail = EndOfMail(std::string_view(mail_).substr(std::min<size_t>(2, mail_.size())), !mailCut_);
    mail.sender = std::move(sender);
    mails.push_back(std::move(mail));
    mail_.clear();
    mailCut_ = false;
    replies += ReplyText(250);
    return true;
}

bool CSmtpSession::Feed(const char* data, size_t length, std::string& replies, std::vector<AcceptedMail>& mails) {
    input_.append(data, length);
    for (;;) {
        if (dataMode_) {
            if (!ReadMailText(replies, mails)) return true;
            continue;
        }
        // A command line ends in LF, with or without CR before it: widely used mail servers read
        // a line a client ends with LF alone rather than leave it waiting for its reply.
        const size_t lf = input_.find('\n');
        if (lf == std::string::npos) {
            if (input_.size() > kMaxLine + 1) {  // a line of kMaxLine and its CR may still end
                input_.clear();
                if (!discarding_) replies += ReplyText(500);
                discarding_ = true;
            }
            return true;
        }
        std::string line = input_.substr(0, lf);
        input_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (discarding_ || line.size() > kMaxLine) {
            if (!discarding_) replies += ReplyText(500);
            discarding_ = false;
            continue;
        }
        if (!HandleLine(line, replies)) return false;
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

// The address in angle brackets of a MAIL FROM or RCPT TO argument; emptyAllowed for the null
// sender "<>" of MAIL FROM.
bool ParseAddress(std::string_view text, bool emptyAllowed, std::string& address) {
    const size_t open = text.find('<');
    if (open == std::string_view::npos) return false;
    const size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    if (inner.empty() && !emptyAllowed) return false;
    if (inner.find(',') != std::string_view::npos || inner.find(':') != std::string_view::npos) return false;
    address = std::string(inner);
    return true;
}

}  // namespace

bool CSmtpSession::HandleLine(std::string_view line, std::string& replies) {
    std::string_view argument;
    const int command = ReadCommand(line, argument);
    if (history_.size() < kMaxHistory) history_.push_back(command);

    switch (command) {
    case 1:
    case 2:
        heloName_ = std::string(Trimmed(argument));
        state_ = kGreeted;
        replies += ReplyText(250);
        return true;
    case 3: {
        std::string address;
        if (!ParseAddress(argument, true, address)) {
            replies += ReplyText(503);
            return true;
        }
        sender_ = address;
        state_ = kSender;
        replies += ReplyText(250);
        return true;
    }
    case 4: {
        std::string address;
        if (state_ != kSender || !ParseAddress(argument, false, address)) {
            replies += ReplyText(503);
            return true;
        }
        recipient_ = address;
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
        mailCut_ = false;
        // The mail starts at the beginning of a line, as if after a line end: so an empty mail
        // (a lone "." line) ends it too.
        input_.insert(0, "\r\n");
        return true;
    case 6: {
        // The commands after RSET in the same read are still to be answered. A mail taken
        // before it is no longer the session's: it was handed over when it was taken.
        std::string rest = std::move(input_);
        Reset();
        input_ = std::move(rest);
        replies += ReplyText(250);
        return true;
    }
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
