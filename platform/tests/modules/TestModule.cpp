// A shared library for the loader tests: it links its own copy of the platform layer, as the
// drivers and the playback library do.
#include <cstring>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/Event.h"
#include "platform/Export.h"
#include "platform/LanguageLibrary.h"

namespace {
void CopyOut(const std::string& text, char* buffer, int size) {
    if (size <= 0) return;
    std::strncpy(buffer, text.c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
}
}  // namespace

VG_EXPORT int TestModuleAnswer() { return 42; }

VG_EXPORT void TestModuleFolder(char* buffer, int size) { CopyOut(vg::ModuleFolder(reinterpret_cast<const void*>(&TestModuleAnswer)), buffer, size); }

VG_EXPORT void TestModuleProgramFolder(char* buffer, int size) { CopyOut(vg::ProgramFolder(), buffer, size); }

// Sets the named event, which must have been created by the loading program.
VG_EXPORT int TestModuleSetEvent(const char* name) {
    std::shared_ptr<vg::Event> e = vg::NamedEvents::Open(name);
    if (!e) return 0;
    e->Set();
    return 1;
}

// This module's current language library (never set here).
VG_EXPORT int TestModuleHasLanguage() { return vg::LanguageLibrary::Current() != nullptr ? 1 : 0; }
