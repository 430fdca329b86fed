#include "monitor/events/MailSubject.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/mail/Base64Coder.h"
#include "platform/Utf8Text.h"

namespace events {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A charset name as an encoded word may carry it: letters, digits and "-_+:.". This also keeps
// iconv's own suffixes ("//IGNORE") out of a name a peer chose.
bool IsCharsetName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '+' || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Q: "_" is a blank, "=XX" a byte, every other character itself.
std::string DecodeQ(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// B text as encoders write it: letters of the base64 alphabet, then up to two "=" of padding
// (which some leave out). Anything else is no encoded word and stays as written; decoding it
// anyway would drop the letters outside the alphabet and read what is left as a subject.
bool IsBase64Text(std::string_view text) {
    size_t letters = 0;
    while (letters < text.size()) {
        const char c = text[letters];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) break;
        ++letters;
    }
    const size_t padding = text.size() - letters;
    if (padding > 2 || text.find_first_not_of('=', letters) != std::string_view::npos) return false;
    if (padding > 0 && text.size() % 4 != 0) return false;
    return letters % 4 != 1;
}

struct EncodedWord {
    std::string_view raw;      // as written, "=?charset?E?text?="
    std::string_view charset;  // without a language ("utf-8*en" is utf-8)
    std::string bytes;         // decoded, still in charset
};

// An encoded word that starts at `at`; false when none does.
bool ParseEncodedWord(std::string_view value, size_t at, EncodedWord& word) {
    if (value.compare(at, 2, "=?") != 0) return false;
    // Each scan stops at the first "?" or blank, so a field full of "=?" costs no more than
    // reading it once or twice.
    auto nextMark = [&](size_t from) {
        while (from < value.size() && value[from] != '?' && !IsBlank(value[from])) ++from;
        return from < value.size() && value[from] == '?' ? from : std::string_view::npos;
    };
    const size_t charsetEnd = nextMark(at + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= value.size() || value[charsetEnd + 2] != '?')
        return false;
    std::string_view charset = value.substr(at + 2, charsetEnd - at - 2);
    charset = charset.substr(0, charset.find('*'));
    if (!IsCharsetName(charset)) return false;
    const char encoding = Lower(value[charsetEnd + 1]);
    if (encoding != 'b' && encoding != 'q') return false;
    const size_t textStart = charsetEnd + 3;
    const size_t textEnd = nextMark(textStart);
    if (textEnd == std::string_view::npos || textEnd + 1 >= value.size() || value[textEnd + 1] != '=') return false;
    const std::string_view text = value.substr(textStart, textEnd - textStart);
    if (encoding == 'b' && !IsBase64Text(text)) return false;
    word.raw = value.substr(at, textEnd + 2 - at);
    word.charset = charset;
    word.bytes = encoding == 'b' ? vg::Base64Decode(std::string(text)) : DecodeQ(text);
    return true;
}

// Converts bytes from one charset to another; false when the system knows no such charset or
// the bytes are not of it.
bool Convert(std::string_view to, std::string_view from, const std::string& bytes, std::string& out) {
    const iconv_t cd = ::iconv_open(std::string(to).c_str(), std::string(from).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[1024];
    bool ok = true;
    for (bool flushing = false;;) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        // Once the input is taken, a stateful charset (ISO-2022-JP) is told to finish.
        const size_t result = flushing ? ::iconv(cd, nullptr, nullptr, &o, &oLeft) : ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        if (result == size_t(-1)) {
            if (errno == E2BIG) continue;
            ok = false;  // EILSEQ, or EINVAL: the bytes end inside a letter
            break;
        }
        if (flushing) break;
        flushing = true;
    }
    ::iconv_close(cd);
    return ok;
}

bool ConvertToUtf8(std::string_view charset, const std::string& bytes, std::string& out) {
    return Convert("UTF-8", charset, bytes, out);
}

// The byte-order mark that starts every text of a charset (UTF-16 and UTF-32 write one), or
// empty: what the texts of one letter and of two letters share beyond one letter's bytes.
std::string ByteOrderMark(std::string_view charset) {
    std::string one, two;
    if (!Convert(charset, "UTF-8", "A", one) || !Convert(charset, "UTF-8", "AA", two)) return {};
    if (two.size() >= 2 * one.size()) return {};
    const size_t length = 2 * one.size() - two.size();
    if (one.compare(0, length, two, 0, length) != 0) return {};
    return one.substr(0, length);
}

// Converts the decoded words of one charset, written next to each other, to UTF-8. They are
// joined first, so a letter split between two words is read whole. In a charset whose every text
// starts with a byte-order mark, every word starts with one: such a mark is no letter, and goes
// where it gives the byte order the words before it have; a mark of the other order starts a
// text of its own.
bool ConvertWords(std::string_view charset, const std::vector<std::string>& words, std::string& out) {
    std::vector<std::string> texts;
    const std::string mark = words.size() > 1 ? ByteOrderMark(charset) : std::string();
    const std::string swapped(mark.rbegin(), mark.rend());
    auto startsWith = [](const std::string& word, const std::string& prefix) {
        return !prefix.empty() && word.compare(0, prefix.size(), prefix) == 0;
    };
    const std::string* order = &mark;  // a text without a mark has the order the charset writes
    for (const std::string& word : words) {
        const std::string* wordMark = startsWith(word, mark) ? &mark : startsWith(word, swapped) ? &swapped : nullptr;
        if (texts.empty() || (wordMark && *wordMark != *order)) {
            texts.push_back(word);
            if (wordMark) order = wordMark;
        } else {
            texts.back().append(word, wordMark ? wordMark->size() : 0, std::string::npos);
        }
    }
    out.clear();
    for (const std::string& text : texts) {
        std::string utf8;
        if (!ConvertToUtf8(charset, text, utf8)) return false;
        out += utf8;
    }
    return true;
}

}  // namespace

std::string DecodeEncodedWords(std::string_view value, std::string* unreadCharset) {
    std::string out;
    // Adjacent encoded words of one charset, waiting to be converted together.
    struct Run {
        std::string_view charset;
        std::vector<std::string> words;  // decoded, still in charset
        std::string raw;  // as written, with the blanks inside it
        std::string gapBefore;  // blanks between it and a run before it
        bool active = false;
    } run;
    bool lastRunFailed = false;
    auto flush = [&] {
        if (!run.active) return;
        std::string utf8;
        const bool converted = ConvertWords(run.charset, run.words, utf8);
        // The blanks between two runs go with the words; they stay only beside one that stays
        // as written.
        if (!converted || lastRunFailed) out += run.gapBefore;
        if (converted) {
            out += utf8;
        } else {
            out += run.raw;
            if (unreadCharset && unreadCharset->empty()) *unreadCharset = std::string(run.charset);
        }
        lastRunFailed = !converted;
        run = Run{};
    };
    std::string blanks;       // blanks after the last word or letter, not yet placed
    bool afterWord = false;   // only blanks since the last encoded word
    for (size_t i = 0; i < value.size();) {
        EncodedWord word;
        if (ParseEncodedWord(value, i, word)) {
            if (afterWord && SameAsciiLetters(word.charset, run.charset)) {
                run.raw += blanks;
                run.raw += word.raw;
                run.words.push_back(std::move(word.bytes));
            } else {
                if (afterWord) {
                    flush();
                    run.gapBefore = blanks;
                } else {
                    out += blanks;
                    lastRunFailed = false;
                }
                run.active = true;
                run.charset = word.charset;
                run.words.push_back(std::move(word.bytes));
                run.raw = std::string(word.raw);
            }
            blanks.clear();
            afterWord = true;
            i += word.raw.size();
            continue;
        }
        if (IsBlank(value[i])) {
            blanks += value[i++];
            continue;
        }
        flush();
        out += blanks;
        blanks.clear();
        afterWord = false;
        out += value[i++];
    }
    flush();
    out += blanks;
    return out;
}

bool SameAsciiLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

MailSubject ReadMailSubject(std::string_view mail, bool whole) {
    MailSubject result;
    std::string field;
    bool inSubject = false;
    size_t pos = 0;
    bool ended = false;  // a line after the header section or after the Subject field was seen
    while (pos < mail.size()) {
        size_t end = mail.find_first_of("\r\n", pos);
        size_t next = mail.size();
        if (end == std::string_view::npos) {
            end = mail.size();
        } else {
            next = end + 1;
            if (mail[end] == '\r' && next < mail.size() && mail[next] == '\n') ++next;
        }
        const std::string_view line = mail.substr(pos, end - pos);
        pos = next;
        if (line.empty()) {
            ended = true;  // the end of the header section
            break;
        }
        if (IsBlank(line.front())) {
            // A folded line: unfolding removes only the line break before it.
            if (!inSubject) continue;
            if (field.size() + line.size() > kMaxSubjectField) {
                result.status = MailSubject::Status::TooLong;
                return result;
            }
            field += line;
            continue;
        }
        if (inSubject) {
            ended = true;  // the Subject field ended; the first one counts
            break;
        }
        const size_t colon = line.find(':');
        const std::string_view name = TrimBlanks(line.substr(0, colon == std::string_view::npos ? 0 : colon));
        bool isField = !name.empty();
        for (char c : name)
            if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) isField = false;
        if (!isField) {
            ended = true;  // no header field: the header section ended
            break;
        }
        if (!SameAsciiLetters(name, "subject")) continue;
        inSubject = true;
        const std::string_view value = line.substr(colon + 1);
        if (value.size() > kMaxSubjectField) {
            result.status = MailSubject::Status::TooLong;
            return result;
        }
        field.assign(value);
    }
    // A text cut inside its header may hold the Subject field after the cut: not read either,
    // so an earlier mail's subject is never taken for this one's.
    if (!inSubject && (whole || ended)) return result;
    if (!whole && !ended) {
        result.status = MailSubject::Status::TooLong;
        return result;
    }
    result.status = MailSubject::Status::Read;
    // Raw 8-bit text becomes UTF-8 before the encoded words are decoded (they are ASCII, so the
    // conversion leaves them as they are): the subject is one text in one encoding, whatever
    // mixture a device sent.
    result.text = DecodeEncodedWords(vg::SettingsTextToUtf8(TrimBlanks(field)), &result.unreadCharset);
    return result;
}

}  // namespace events
