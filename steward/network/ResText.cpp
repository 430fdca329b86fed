/*
 * Fills printf-style placeholders in language-library texts by copying prepared argument strings
 * in order, without formatting them.
 */
#include "steward/network/ResText.h"

#include "platform/LanguageLibrary.h"

namespace steward {

std::string FillIn(const std::string& format, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // A '%' in the last position has nothing after it and is copied as it stands.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // Length and precision characters are skipped, so "%ld" or "%5s" each take one argument. A
        // placeholder beyond the last argument becomes empty.
        while (j < format.size() && (format[j] == 'l' || (format[j] >= '0' && format[j] <= '9') || format[j] == '.'))
            ++j;
        if (j < format.size() && (format[j] == 's' || format[j] == 'd' || format[j] == 'u')) {
            if (next != args.end()) out += *next++;
            i = j;
            continue;
        }
        // For an unknown conversion such as "%x", only the '%' is copied here; the following
        // characters are copied on later passes, so the text stays literal.
        out += format[i];
    }
    return out;
}

std::string ResText(unsigned id, std::initializer_list<std::string> args) { return FillIn(vg::LoadResString(id), args); }

}  // namespace steward
