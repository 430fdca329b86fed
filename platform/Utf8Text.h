#pragma once
// Texts of this system are UTF-8. A limit on a text counts characters, and a text is never cut
// inside one: a cut inside a letter leaves bytes that every reader shows as U+FFFD, and a writer
// would store that damage back.
//
// A character is one well-formed UTF-8 sequence (no overlong form, no surrogate, at most
// U+10FFFF); a byte that starts none counts as one character of its own, so a damaged text is
// still counted and cut the same way every time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vg {

struct Utf8Char {
    char32_t code = 0;  // U+FFFD for a byte that starts no well-formed sequence
    size_t length = 0;  // bytes taken: 1 to 4 (1 for such a byte)
    bool valid = false;
};

// The character that starts at byte `at` (which must be inside text).
Utf8Char DecodeUtf8(std::string_view text, size_t at);

// How many characters the text holds.
size_t Utf8Length(std::string_view text);

// The text's first maxChars characters (the whole text when it holds no more).
std::string_view Utf8Prefix(std::string_view text, size_t maxChars);

// The longest start of the text that fits in maxBytes without ending inside a character: for
// buffers and fields whose size is given in bytes.
std::string_view Utf8PrefixBytes(std::string_view text, size_t maxBytes);

// Whether the whole text is well-formed UTF-8 (every character one well-formed sequence).
bool IsUtf8(std::string_view text);

// A text of a settings file or of the per-user store as UTF-8, to be shown, sent or compared as
// a text. Such files written on Windows hold their texts in its code page, Windows-1252 ("\xE9"
// for "é"), and so do older devices in a raw mail subject: a text that is well-formed UTF-8 is
// taken as it is; any other is read byte by byte as Windows-1252 (the five bytes that code page
// leaves undefined, 0x81 0x8D 0x8F 0x90 0x9D, become the control characters of the same number,
// as Windows reads them). Every byte is then one letter, so no letter is lost, a text converts
// the same way every time, and two texts equal byte for byte stay equal. Apply it to each text
// on its own before joining it to others: a joined text that is not UTF-8 as a whole would be
// read as Windows-1252 as a whole. Keys, section names and paths on disk are used as stored,
// never converted. Where a name is matched against a text a peer sends, both sides go through
// this function (the SMTP receiver keys event names and reads subjects alike), so "Caf\xE9"
// written on Windows matches the "Café" a mail program sends in UTF-8.
std::string SettingsTextToUtf8(std::string_view text);

// Names that tie entries of the settings files to each other (an event and the presets, outputs,
// time-out entries and cameras that name it; a preset and the patrol positions naming it) are the
// same name when they hold the same letters: each read as SettingsTextToUtf8 reads it, letter case
// counting. One file may have been written on Windows and the other here, so "T\xFCr" in one and
// "Tür" in the other name the same event, as the administration program shows them. Both programs
// match such names through these two functions only; a map of names is keyed by SettingsNameKey.
std::string SettingsNameKey(std::string_view name);
bool SameSettingsName(std::string_view a, std::string_view b);

// An event name without the blanks at either end (space, tab, vertical tab, form feed). Mail
// reads a subject without them, so blanks at the ends of a name could never arrive by mail: the
// recorder compares every text a device sends with its event names without them, and the
// administration program tells names apart the same way.
std::string_view WithoutEndBlanks(std::string_view name);

// The other way: the text's Windows-1252 bytes, as a program on Windows holds the same letters;
// nullopt when the text is not well-formed UTF-8 or holds a letter that code page cannot write.
std::optional<std::string> Utf8ToWindows1252(std::string_view text);

// A text read from a file, fit to stand in a message or a log line: printable characters of
// well-formed UTF-8 are kept, every other byte (control characters, line breaks, bytes of no
// well-formed sequence) is shown as "\xNN", so a damaged name can neither garble nor break the
// lines around it. Cut after maxChars characters of the text, with "..." where it was cut.
std::string PrintableText(std::string_view text, size_t maxChars = 80);

// Copies into a caller's buffer of bufferSize bytes (a C buffer crossing a library boundary) the
// longest start of the text of at most maxChars characters that fits with its terminating zero,
// never ending inside a character. Returns the bytes copied, zero not counted; nothing is written
// when buffer is null or bufferSize is 0.
size_t CopyUtf8(char* buffer, size_t bufferSize, std::string_view text, size_t maxChars = SIZE_MAX);

}  // namespace vg
