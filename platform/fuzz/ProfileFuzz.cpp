// Profile text from disk is outside input: parsing must never crash, and whatever was read must
// survive a write and a second read unchanged (the per-user store rewrites files this way):
// every section, key and comment, and a second write gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vg::ProfileFile first = vg::ProfileFile::Parse(text);
    const vg::ProfileFile second = vg::ProfileFile::Parse(first.ToText());
    if (first.Sections() != second.Sections()) std::abort();
    if (second.ToText() != first.ToText()) std::abort();
    if (first.LeadingComments() != second.LeadingComments() || first.TrailingComments() != second.TrailingComments())
        std::abort();
    if (first.SectionCount() != second.SectionCount()) std::abort();
    for (size_t s = 0; s < first.SectionCount(); ++s)
        if (first.HeaderComments(s) != second.HeaderComments(s) || first.AfterHeader(s) != second.AfterHeader(s))
            std::abort();
    for (const std::string& section : first.Sections()) {
        if (first.Keys(section) != second.Keys(section)) std::abort();
        for (const std::string& key : first.Keys(section)) {
            if (first.Find(section, key) != second.Find(section, key)) std::abort();
            (void)first.GetInt(section, key, 0);
            (void)first.GetString(section, key, "", 7);
        }
    }
    return 0;
}
