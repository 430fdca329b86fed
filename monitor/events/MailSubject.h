#pragma once
// The subject of a received mail, read as mail programs write it: the header field named Subject
// (never the word elsewhere in the text), its folded lines joined, its encoded words (B and Q, in
// any charset the system converts) decoded to UTF-8. Devices and mail programs encode a subject
// in other scripts and fold a line longer than 78 letters, so the raw text of one line would hold
// an alarm name only when it is short and plain.
#include <cstddef>
#include <string>
#include <string_view>

namespace events {

struct MailSubject {
    enum class Status {
        None,     // the header holds no Subject field
        Read,     // text holds the subject
        TooLong,  // the field, unfolded, is longer than kMaxSubjectField bytes, or it runs to the
                  // end of a text that was cut: not read
    };
    Status status = Status::None;
    std::string text;
    // A charset named by an encoded word that could not be converted (unknown to the system, or
    // bytes that are not of it); such words stay as they were written.
    std::string unreadCharset;
};

// The unfolded Subject field is kept up to this many bytes. The longest alarm name, 254 letters
// of four bytes, written as UTF-8 Q-encoded words of one letter each on folded lines, takes under
// 8 KiB; a field beyond the bound cannot be an alarm name, and nothing a peer sends grows
// without one.
constexpr size_t kMaxSubjectField = 16 * 1024;

// Reads the subject of a mail text (its header section: the lines up to the first empty one, or
// up to a line that is no header field). Lines may end in CR LF, LF or CR. The unfolded value is
// trimmed of blanks at both ends, read as UTF-8 text (vg::SettingsTextToUtf8: raw 8-bit bytes
// that are not UTF-8 are Windows-1252, as older devices and settings written on Windows hold
// them), then decoded, so the subject is always UTF-8. whole is false when the text is only the
// start of the mail: a field that reaches its end may go on and is not read (a cut one could
// equal a shorter alarm name).
MailSubject ReadMailSubject(std::string_view mail, bool whole = true);

// Whether two words are the same without regard to the case of ASCII letters, as mail has header
// names, charset names and SMTP command words; other bytes compare as they are.
bool SameAsciiLetters(std::string_view a, std::string_view b);

// Decodes the encoded words of an unstructured header value. Blanks between two encoded words
// are dropped; adjacent words of one charset are joined before they are converted, so a letter
// split between two words is read whole. In UTF-16 and UTF-32 (any charset whose every text starts
// with a byte-order mark) each word starts with a mark, which is no letter of the text. A word
// that cannot be converted stays as written, and its charset is kept in unreadCharset (when given).
std::string DecodeEncodedWords(std::string_view value, std::string* unreadCharset = nullptr);

}  // namespace events
