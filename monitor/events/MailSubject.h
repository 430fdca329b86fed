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
// trimmed of blanks at both ends, read as UTF-8 text (TextFromWindows1252: raw 8-bit bytes
// that are not UTF-8 are Windows-1252), then decoded, so the subject is always UTF-8. whole is false when the text is only the
// start of the mail: a field that reaches its end may go on and is not read (a cut one could
// equal a shorter alarm name).
MailSubject ReadMailSubject(std::string_view mail, bool whole = true);

// A mail subject or an alarm name as UTF-8 text, for comparing the two: a text that is
// well-formed UTF-8 is taken as it is; any other is read byte by byte as Windows-1252, the code
// page of settings files written on Windows and of older devices (the five bytes it leaves
// undefined, 0x81 0x8D 0x8F 0x90 0x9D, stand for the control characters of the same number).
// So a name written on Windows as "Caf\xE9" equals the subject "Caf\xC3\xA9" that a mail
// program encodes, and two texts that were equal byte for byte stay equal: identical bytes read
// alike, and every byte of a text that is not UTF-8 becomes a letter of its own.
std::string TextFromWindows1252(std::string_view text);

// Decodes the encoded words of an unstructured header value. Blanks between two encoded words
// are dropped; adjacent words of one charset are joined before they are converted, so a letter
// split between two words is read whole. A word that cannot be converted stays as written, and
// its charset is kept in unreadCharset (when given).
std::string DecodeEncodedWords(std::string_view value, std::string* unreadCharset = nullptr);

}  // namespace events
