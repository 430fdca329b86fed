/*
 * Validators return false rather than altering text; only ShellDoubleQuoteBody rewrites, and only
 * after its text passes the printable check.
 */
#include "drivers/framework/DeviceText.h"

namespace vg::drv {

bool IsHostText(std::string_view text) {
    if (text.empty() || text.size() > 255 || text[0] == '-') return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsPortText(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // At most five digits, so value stays at or below 99999 and cannot overflow. "00080" is
        // accepted as 80, while "0" and "70000" are refused.
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool IsPrintableText(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool ShellDoubleQuoteBody(std::string_view text, std::string* out) {
    if (!IsPrintableText(text)) return false;
    std::string quoted;
    quoted.reserve(text.size() + 8);
    for (char c : text) {
        // Example: a"$b becomes a\"\$b inside the double quotes.
        if (c == '\\' || c == '"' || c == '$' || c == '`') quoted += '\\';
        quoted += c;
    }
    *out = std::move(quoted);
    return true;
}

}  // namespace vg::drv
