#pragma once
// Settings text as an editor or an old tool may leave it: the CR LF line ends of a written file
// replaced by others, taken in turn from a list (LF, CR alone, or several mixed).
#include <string>
#include <vector>

namespace vg::test {

inline std::string WithLineEnds(const std::string& text, const std::vector<const char*>& ends) {
    std::string out;
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return out + text.substr(at);
        out.append(text, at, end - at).append(ends[line++ % ends.size()]);
        at = end + 2;
    }
    return out;
}

// LF, CR alone, and CR LF, LF and CR in turn.
inline const std::vector<std::vector<const char*>> kOtherLineEnds = {{"\n"}, {"\r"}, {"\r\n", "\n", "\r"}};

}  // namespace vg::test
