// Feeds arbitrary text to the description parser and checks what every caller relies on: no pair
// ever holds a separator, and the text form of whatever was read parses back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/props/CPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    CPropertyList list;
    int rc = list.Parse(text, true);
    if (rc != CPropertyList::kParseOk && rc != CPropertyList::kParseMissingEquals &&
        rc != CPropertyList::kParseRefused)
        std::abort();
    for (const auto& [key, value] : list.Pairs())
        if (!CPropertyList::IsStorable(key) || !CPropertyList::IsStorable(value)) std::abort();

    std::string formatted = list.Format();
    CPropertyList again;
    if (again.Parse(formatted, true) != CPropertyList::kParseOk) std::abort();
    if (again.Pairs() != list.Pairs()) std::abort();
    if (again.Format() != formatted) std::abort();

    int32_t n = 0;
    for (const auto& entry : list.Pairs()) list.GetInt(entry.first, n);
    return 0;
}
