#pragma once
// Checks and quoting for outside text that ends up in what a device runs: its generated alarm
// scripts, its task list and the shell commands in it.
#include <string>
#include <string_view>

namespace vg::drv {

// A host name or IPv4 address: 1..255 of A-Z a-z 0-9 . - _, not starting with "-" (it would
// read as an option of the device's alarm program).
bool IsHostText(std::string_view text);
// A TCP port as decimal text: 1..65535, digits only.
bool IsPortText(std::string_view text);
// No byte below 0x20 and no DEL: nothing that could end a line of a device file.
bool IsPrintableText(std::string_view text);
// text for the inside of a double-quoted shell word: \ " $ ` get a backslash, so the shell
// takes the text literally. False (and nothing written) for non-printable text.
bool ShellDoubleQuoteBody(std::string_view text, std::string* out);

}  // namespace vg::drv
