#pragma once
// How the receivers read the texts devices send to name an alarm (an alert text, a mail
// subject) and compare them with the event names: one rule for every receiver.
#include <cstddef>
#include <string>
#include <string_view>

namespace events {

// The key under which a receiver looks an event name up, and under which it looks up the text a
// peer sent: the text read as letters (vg::SettingsTextToUtf8: a text that is not UTF-8 is
// Windows-1252, as names written on Windows and older devices hold them), without the blanks at
// either end (vg::WithoutEndBlanks). "Caf\xE9" in the settings and "Caf\xC3\xA9" from a device,
// "Door " and "Door", are the same name; letter case counts. An empty key names no event.
std::string AlarmTextKey(std::string_view text);

// Where a text sent as a line ends: at its first line end, CR or LF (CR LF is one line end, read
// as CR). std::string_view::npos while none came. Names hold no line end.
size_t TextLineEnd(std::string_view text);

}  // namespace events
