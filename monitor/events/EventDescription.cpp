/*
 * Produces log text of event descriptions by copying each pair into a fresh list, masking the
 * value of every key that names a password, then formatting that list.
 */
#include "monitor/events/EventDescription.h"

namespace events {

namespace {
constexpr const char* kMask = "********";

bool NamesSecret(const std::string& key) {
    std::string upper = key;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper.find("PASSWORD") != std::string::npos;
}
}  // namespace

std::string RedactedText(const CPropertyList& description) {
    CPropertyList shown;
    for (const auto& [key, value] : description.Pairs())
        shown.SetString(key, NamesSecret(key) ? kMask : value);
    return shown.Format();
}

std::string RedactedText(const std::string& description) {
    CPropertyList list;
    if (list.Parse(description, true) != CPropertyList::kParseOk) return "(unreadable description)";
    return RedactedText(list);
}

}  // namespace events
