#pragma once
// Language resource libraries ("Dozadeda.dll", "Stewardl.dll", "Browserl.dll", one per driver):
// shared libraries of the project's own that hold a deliverable's user-visible texts by
// string-table id. Each exports
//     extern "C" const char* VgResourceString(unsigned id);   // null when the id is unknown
// and nothing else is required of them.
#include <string>

#include "platform/DynamicLibrary.h"

namespace vg {

class LanguageLibrary {
public:
    bool Load(const std::string& path, std::string* error = nullptr);
    bool IsLoaded() const { return lookup_ != nullptr; }
    // The text of an id; empty when the library is not loaded or has no such id.
    std::string String(unsigned id) const;

    // The module's current resource library (each shared library of the tree has its own,
    // since the tree is built with hidden visibility). Null until set.
    static void SetCurrent(const LanguageLibrary* library);
    static const LanguageLibrary* Current();

private:
    using Lookup = const char* (*)(unsigned);
    DynamicLibrary library_;
    Lookup lookup_ = nullptr;
};

// The text of an id in the current module's resource library ("" when none is set).
std::string LoadResString(unsigned id);

}  // namespace vg
