#include "platform/LanguageLibrary.h"

#include <atomic>

namespace vg {

namespace {
// One per module: the tree is built with hidden visibility, so each shared library that links
// the platform layer has its own current resource library, as each Windows module had its own
// resource handle.
std::atomic<const LanguageLibrary*> g_current{nullptr};
}  // namespace

bool LanguageLibrary::Load(const std::string& path, std::string* error) {
    lookup_ = nullptr;
    if (!library_.Load(path, error)) return false;
    lookup_ = library_.Function<Lookup>("VgResourceString");
    if (lookup_ == nullptr) {
        if (error) *error = "\"" + library_.Path() + "\" is not a language library (no VgResourceString)";
        library_.Close();
        return false;
    }
    return true;
}

std::string LanguageLibrary::String(unsigned id) const {
    if (lookup_ == nullptr) return {};
    const char* text = lookup_(id);
    return text ? std::string(text) : std::string();
}

void LanguageLibrary::SetCurrent(const LanguageLibrary* library) { g_current.store(library); }

const LanguageLibrary* LanguageLibrary::Current() { return g_current.load(); }

std::string LoadResString(unsigned id) {
    const LanguageLibrary* current = LanguageLibrary::Current();
    return current ? current->String(id) : std::string();
}

}  // namespace vg
