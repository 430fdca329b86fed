// Profile text from disk is outside input: parsing must never crash, and whatever was read must
// survive a write and a second read unchanged (the per-user store rewrites files this way).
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
