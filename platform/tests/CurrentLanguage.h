#pragma once
// A language library made the module's current one for a test's scope, and none again after it,
// so that the texts a test reads are the shipped ones and no later test sees a library unloaded.
#include <string>

#include "platform/LanguageLibrary.h"

namespace vg::test {

class CurrentLanguage {
public:
    explicit CurrentLanguage(const std::string& path) {
        if (library_.Load(path)) LanguageLibrary::SetCurrent(&library_);
    }
    ~CurrentLanguage() { LanguageLibrary::SetCurrent(nullptr); }
    CurrentLanguage(const CurrentLanguage&) = delete;
    CurrentLanguage& operator=(const CurrentLanguage&) = delete;

    bool ok() const { return library_.IsLoaded(); }

private:
    LanguageLibrary library_;
};

}  // namespace vg::test
