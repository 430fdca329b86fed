#include "common/mail/MimeMessage.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "common/mail/Base64Coder.h"
#include "platform/Socket.h"
#include "platform/Utf8Text.h"

namespace vg {
namespace {

bool IEquals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithI(const std::string& text, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

// Splits at each CR (a LF right after it dropped). Bare LFs were turned into CR LF before.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            lines.push_back(cur);
            cur.clear();
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    lines.push_back(cur);
    return lines;
}

// A text with bare LF line ends (usual on this system) gets CR LF, so that wrapping and
// dot-stuffing see every line.
std::string NormaliseLineEnds(const char* data, size_t length) {
    std::string out;
    out.reserve(length + length / 32);
    for (size_t i = 0; i < length; ++i) {
        char c = data[i];
        if (c == '\n' && (i == 0 || data[i - 1] != '\r')) out += '\r';
        out += c;
    }
    return out;
}

std::string DotStuff(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    // The encoded part starts a line of its own in the message, so a leading dot is stuffed too.
    if (!text.empty() && text[0] == '.') out += '.';
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i >= 1 && text[i - 1] == '\r' && i + 1 < text.size() && text[i + 1] == '.') out += '.';
    }
    return out;
}

std::string Recipient(const std::string& name, const std::string& address, bool addressAlways) {
    std::string s;
    if (!name.empty()) s += "\"" + name + "\" ";
    if (addressAlways || !address.empty()) s += "<" + address + ">";
    return s;
}

}  // namespace

int CMimeMessage::ZoneOffsetFromBias(int bias) { return -(bias / 60 * 100) - (bias % 60); }

CMimeMessage::CMimeMessage() {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &created);
    int bias = int(-created.tm_gmtoff / 60);  // minutes to add to local time to get UTC
    zoneOffset = ZoneOffsetFromBias(bias);
}

uint32_t CMimeMessage::Tick() const { return tickSet_ ? tick_ : uint32_t(MonotonicMs()); }

void CMimeMessage::SetHeader(const std::string& name, const std::string& value) {
    for (auto& h : headers_) {
        if (IEquals(h.first, name)) {
            h.second = value;
            return;
        }
    }
    headers_.emplace_back(name, value);
}

void CMimeMessage::RemoveHeader(const std::string& name) {
    for (auto it = headers_.begin(); it != headers_.end(); ++it) {
        if (IEquals(it->first, name)) {
            headers_.erase(it);
            return;
        }
    }
}

std::string CMimeMessage::DateText(const std::tm& t, int zone) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[96];
    // The mail standard's time of day has two-digit hours ("09:05:03"); readers reject one digit.
    std::snprintf(buf, sizeof(buf), "%s, %d %s %04d %02d:%02d:%02d %c%4.4d", kDays[(t.tm_wday % 7 + 7) % 7], t.tm_mday,
                  kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                  zone > 0 ? '+' : '-', zone < 0 ? -zone : zone);
    return buf;
}

std::string CMimeMessage::HeaderText(const std::string& text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) return text;
    // A header holds 7-bit text only: other text goes as encoded words (RFC 2047), UTF-8 in
    // base64. A word is at most 75 characters and holds whole letters (a reader decodes each word
    // on its own), one per folded line, so a long subject never makes a line a server refuses.
    constexpr size_t kBytesPerWord = 45;  // 60 characters of base64
    std::string out;
    for (std::string_view rest(text); !rest.empty();) {
        const std::string_view piece = Utf8PrefixBytes(rest, kBytesPerWord);
        CBase64Coder coder;
        coder.Encode(piece.data(), piece.size());
        if (!out.empty()) out += "\r\n\t";
        out += "=?utf-8?B?" + coder.EncodedText() + "?=";
        rest.remove_prefix(piece.size());
    }
    return out;
}

void CMimeMessage::WriteHeaders() {
    SetHeader("X-Priority", "3 (Normal)");
    SetHeader("X-MSMail-Priority", "Normal");
    SetHeader("X-Mailer", "Dirozirevavo Razuzo");
    SetHeader("Importance", "Normal");
    SetHeader("Date", DateText(created, zoneOffset));
    SetHeader("Subject", HeaderText(subject));
    std::string to = Recipient(toName, toAddress, false);
    for (const auto& cc : ccList) {
        if (!to.empty()) to += ",\r\n\t";
        to += Recipient(cc.name, cc.address, true);
    }
    SetHeader("To", to);
    // A message handed to the local mail program may leave the sender to it.
    if (!fromAddress.empty() || !fromName.empty())
        SetHeader("From", Recipient(fromName, fromAddress, true));
}

int CMimeMessage::ChooseEncoding(const char* data, size_t length) {
    if (length == 0) return kMime7bit;
    size_t printable = 0;
    bool longLine = false;
    size_t lineLen = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if ((c >= 32 && c < 127) || c == '\t' || c == '\r' || c == '\n') ++printable;
        if (c == '\r') {
            if (lineLen > 76) longLine = true;
            lineLen = 0;
        } else if (c == '\n' && lineLen == 0) {
            // the line feed that began this line does not count
        } else {
            ++lineLen;
        }
    }
    if (printable * 100 / length < 90) return kMimeBase64;
    if (longLine) return kMimeQuotedPrintable;
    if (printable != length) return kMime8bit;
    return kMime7bit;
}

std::string CMimeMessage::QuotedPrintable(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (unsigned char c : text) {
        if (c == '=' || c >= 127 || (c < 32 && c != '\r' && c != '\n' && c != '\t')) {
            char buf[4];
            std::snprintf(buf, sizeof(buf), "=%2.2X", c);
            escaped += buf;
        } else {
            escaped += char(c);
        }
    }
    std::string out;
    for (std::string line : SplitLines(escaped)) {
        while (line.size() > 76) {
            size_t cut = 75;
            if (line[74] == '=') cut = 74;
            else if (line[73] == '=') cut = 73;
            out += line.substr(0, cut) + "=\r\n";
            line.erase(0, cut);
        }
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            char last = line.back();
            line.pop_back();
            line += last == ' ' ? "=20" : "=09";
        }
        out += line + "\r\n";
    }
    return out;
}

std::string CMimeMessage::WrapLines(const std::string& text, size_t width) {
    static const std::string kBreaks = " -;.,?!";
    std::string out;
    // Walks each line with an offset: cutting the front off the line at every break would copy
    // the rest each time and take minutes on a long unbroken attachment.
    for (const std::string& line : SplitLines(text)) {
        size_t start = 0;
        while (line.size() - start > width) {
            // Break after the last break character at or before the width; when there is none,
            // cut at the width rather than after the first character, but never inside a letter
            // of an 8bit text (a reader would show each half as U+FFFD).
            size_t cut = std::max<size_t>(1, Utf8PrefixBytes(std::string_view(line).substr(start, width + 3), width).size());
            for (size_t i = start + width; i > start; --i)
                if (kBreaks.find(line[i - 1]) != std::string::npos) {
                    cut = i - start;
                    break;
                }
            out.append(line, start, cut);
            out += "\r\n";
            start += cut;
        }
        out.append(line, start, std::string::npos);
        out += "\r\n";
    }
    return out;
}

void CMimeMessage::Encode(const char* data, size_t length, int encoding, std::string& out, std::string& name,
                          bool isText, bool allow8bit) {
    // Text is encoded from its canonical form, CR LF line ends, whatever the encoding; other data
    // goes into base64 byte for byte.
    std::string text = NormaliseLineEnds(data, length);
    if (encoding == kMimeAuto) encoding = ChooseEncoding(text.data(), text.size());
    if (encoding == kMime8bit && !allow8bit) encoding = kMimeQuotedPrintable;
    std::string result;
    switch (encoding) {
        case kMime7bit: {
            for (char& c : text)
                if (static_cast<unsigned char>(c) >= 127) c = '?';
            result = WrapLines(text);
            name = "7bit";
            break;
        }
        case kMime8bit:
            result = WrapLines(text);
            name = "8bit";
            break;
        case kMimeQuotedPrintable:
            result = QuotedPrintable(text);
            name = "quoted-printable";
            break;
        default: {
            CBase64Coder coder;
            if (isText) coder.Encode(text.data(), text.size());
            else coder.Encode(data, length);
            result = WrapLines(coder.EncodedText());
            name = "base64";
            break;
        }
    }
    out = DotStuff(result);
}

std::string ContentTypeForName(const std::string& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".png", "image/png"},
        {".bmp", "image/bmp"},  {".txt", "text/plain"},  {".htm", "text/html"}, {".html", "text/html"},
        {".avi", "video/avi"},  {".wav", "audio/wav"},   {".zip", "application/zip"}};
    size_t dot = name.find('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot);
    for (const auto& t : kTypes)
        if (IEquals(ext, t.first)) return t.second;
    return {};
}

bool CMimeMessage::WriteBody(std::string& out, bool allow8bit) {
    out.clear();
    bool used8bit = false;
    size_t parts = textParts.size() + attachments.size();
    RemoveHeader("Content-Type");
    std::string outer, inner;
    char buf[64];
    if (parts >= 2) {
        std::snprintf(buf, sizeof(buf), "CSmtpMsgPart123X456_000_%8.8X", Tick());
        outer = buf;
        int kind = multipartKind;
        if (kind == 0) kind = attachments.empty() ? 2 : 1;
        const char* sub = kind == 1 ? "mixed" : kind == 2 ? "alternative" : "related";
        SetHeader("Content-Type", std::string("multipart/") + sub + ";\r\n\tboundary=\"" + outer + "\"");
    }
    SetHeader("MIME-Version", "1.0");
    if (!messageId.empty()) SetHeader("Message-ID", "<" + messageId + ">");
    WriteHeaders();
    for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) out += it->first + ": " + it->second + "\r\n";

    if (!outer.empty()) {
        out += "\r\nThis is a multipart message in MIME format\r\n";
        if (textParts.size() >= 2) {
            std::snprintf(buf, sizeof(buf), "CSmtpMsgPart123X456_001_%8.8X", Tick());
            inner = buf;
            out += "\r\n--" + outer + "\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n";
        }
    }
    std::string encoded, encName;
    for (const auto& part : textParts) {
        if (!outer.empty()) out += "\r\n--" + (inner.empty() ? outer : inner) + "\r\n";
        out += "Content-Type: " + part.type;
        if (StartsWithI(part.type, "text/")) out += ";\r\n\tcharset=\"" + part.charset + "\"";
        out += "\r\n";
        Encode(part.text.data(), part.text.size(), part.encoding, encoded, encName, StartsWithI(part.type, "text/"),
               allow8bit);
        used8bit = used8bit || encName == "8bit";
        out += "Content-Transfer-Encoding: " + encName;
        if (!part.contentId.empty()) out += "\r\nContent-ID: <" + part.contentId + ">";
        out += "\r\n\r\n" + encoded;
    }
    if (!inner.empty()) out += "\r\n--" + inner + "--\r\n";

    for (const auto& att : attachments) {
        std::ifstream in(att.path, std::ios::binary);
        if (!in) continue;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
        if (!outer.empty()) out += "\r\n--" + outer + "\r\n";
        std::string shown = att.name;
        if (shown.empty()) {
            size_t slash = att.path.find_last_of("/\\");
            shown = slash == std::string::npos ? att.path : att.path.substr(slash + 1);
        }
        std::string type = "application/octet-stream";
        std::string looked = ContentTypeForName(shown);
        if (!looked.empty()) type = looked;
        if (!att.type.empty()) type = att.type;
        out += "Content-Type: " + type;
        if (StartsWithI(type, "text/")) out += ";\r\n\tcharset=\"" + att.charset + "\"";
        out += ";\r\n\tname=\"" + shown + "\"\r\n";
        Encode(data.data(), data.size(), att.encoding, encoded, encName, StartsWithI(type, "text/"), allow8bit);
        used8bit = used8bit || encName == "8bit";
        out += "Content-Transfer-Encoding: " + encName + "\r\n";
        out += std::string("Content-Disposition: ") + (att.isInline ? "inline" : "attachment") +
               ";\r\n\tfilename=\"" + shown + "\"";
        if (!att.contentId.empty()) out += "\r\nContent-ID: <" + att.contentId + ">";
        out += "\r\n\r\n" + encoded;
    }
    if (!outer.empty()) out += "\r\n--" + outer + "--\r\n";
    return used8bit;
}

}  // namespace vg
