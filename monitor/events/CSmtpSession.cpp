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
    note_.clear();
    discarding_ = false;
    state_ = kInitial;
    dataMode_ = false;
    history_.clear();
    sender_ = subject_ = heloName_ = recipient_ = kNotDefined;
}

void CSmtpSession::AddMailText(const char* data, size_t length) {
    // Only the start of a mail is kept (the subject is in its header); the rest only has to be
    // read through to the end-of-data line.
    const size_t keep = std::min(length, kMaxMessage - mail_.size());
    mail_.append(data, keep);
    if (keep < length) mailCut_ = true;
}

bool CSmtpSession::Feed(const char* data, size_t length, std::string& replies) {
    input_.append(data, length);
    for (;;) {
        if (dataMode_) {
            static const std::string kEnd = "\r\n.\r\n";
            const size_t end = input_.find(kEnd);
            if (end == std::string::npos) {
                // Keep the last bytes, which may begin the end-of-data line.
                if (input_.size() > kEnd.size()) {
                    const size_t take = input_.size() - (kEnd.size() - 1);
                    AddMailText(input_.data(), take);
                    input_.erase(0, take);
                }
                return true;
            }
            AddMailText(input_.data(), end + 2);
            input_.erase(0, end + kEnd.size());
            dataMode_ = false;
            // Without the line end put in front of the mail at DATA.
            EndOfMail(std::string_view(mail_).substr(std::min<size_t>(2, mail_.size())), !mailCut_);
            mail_.clear();
            mailCut_ = false;
            replies += ReplyText(250);
            continue;
        }
        const size_t crlf = input_.find("\r\n");
        if (crlf == std::string::npos) {
            if (input_.size() > kMaxLine) {
                // Keep only a final CR, which may begin the line end.
                const bool cr = input_.back() == '\r';
                input_.assign(cr ? "\r" : "");
                if (!discarding_) replies += ReplyText(500);
                discarding_ = true;
            }
            return true;
        }
        std::string line = input_.substr(0, crlf);
        input_.erase(0, crlf + 2);
        if (discarding_ || line.size() > kMaxLine) {
            if (!discarding_) replies += ReplyText(500);
            discarding_ = false;
            continue;
        }
        if (!HandleLine(line, replies)) return false;
    }
}

bool CSmtpSession::ParseAddress(const std::string& text, std::string& address) {
    const size_t open = text.find('<');
    if (open == std::string::npos) return false;
    const size_t close = text.find('>', open + 1);
    if (close == std::string::npos) return false;
    std::string inner = text.substr(open + 1, close - open - 1);
    if (inner.empty() || inner.find(',') != std::string::npos || inner.find(':') != std::string::npos) return false;
    address = inner;
    return true;
}

static std::string Trimmed(const std::string& text) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool CSmtpSession::HandleLine(const std::string& line, std::string& replies) {
    static const struct {
        const char* keyword;
        int command;
    } kCommands[] = {{"HELO", 1}, {"EHLO", 2}, {"MAIL FROM", 3}, {"RCPT TO", 4}, {"DATA", 5},
                     {"RSET", 6}, {"QUIT", 8}, {"NOOP", 7}, {"VRFY", 9}};
    // SMTP commands are case-insensitive: clients such as Python's smtplib send them in lower case.
    std::string upper = line;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int command = 0;
    for (const auto& c : kCommands) {
        if (upper.find(c.keyword) != std::string::npos) {
            command = c.command;
            break;
        }
    }
    if (history_.size() < kMaxHistory) history_.push_back(command);

    switch (command) {
    case 1:
    case 2: {
        const size_t blank = line.find(' ');
        heloName_ = blank == std::string::npos ? std::string() : Trimmed(line.substr(blank + 1));
        state_ = kGreeted;
        replies += ReplyText(250);
        return true;
    }
    case 3: {
        std::string address;
        if (!ParseAddress(line, address)) {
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
        if (state_ != kSender || !ParseAddress(line, address)) {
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
        // The commands after RSET in the same read are still to be answered.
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
        if (state_ == kData)
            EndOfMail(line, true);
        dataMode_ = false;
        replies += ReplyText(state_ == kData ? 250 : 500);
        return true;
    }
}

void CSmtpSession::EndOfMail(std::string_view text, bool whole) {
    const events::MailSubject read = events::ReadMailSubject(text, whole);
    note_.clear();
    switch (read.status) {
    case events::MailSubject::Status::None:
        return;  // the subject of an earlier mail of the session stays
    case events::MailSubject::Status::TooLong:
        // No alarm name is that long; an earlier mail's subject is not this mail's.
        subject_ = kNotDefined;
        note_ = "the subject of its mail is longer than " + std::to_string(events::kMaxSubjectField) +
                " bytes, or its header longer than " + std::to_string(kMaxMessage) + " bytes; it was not read";
        return;
    case events::MailSubject::Status::Read:
        subject_ = read.text;
        if (!read.unreadCharset.empty())
            note_ = "the subject of its mail names the character set \"" + read.unreadCharset +
                    "\", which cannot be read here; those words were compared as they were written";
        return;
    }
}
