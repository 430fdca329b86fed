#pragma once
// Steward's start: the language library "Stewardl.dll", the program folder, the per-user
// profile, the start-up window, the single-instance guard shared with the recorder, and the run
// of the main window. Every failure shows its message and ends the program before anything
// else is touched.
#include <memory>
#include <string>

#include "common/base/CLogFile.h"
#include "platform/FileLock.h"
#include "platform/LanguageLibrary.h"
#include "platform/UserProfile.h"

namespace steward {

inline constexpr const char* kLanguageLibraryFile = "Stewardl.dll";
// The recorder holds the same name while it runs, so neither reads a file the other writes.
inline constexpr const char* kSingleInstanceName = "Vigilor running!";

class CStewardApp {
public:
    CStewardApp();
    ~CStewardApp();
    CStewardApp(const CStewardApp&) = delete;
    CStewardApp& operator=(const CStewardApp&) = delete;

    // The whole run; returns when the main window has closed or the start failed.
    void InitInstance();
    const std::string& ProgramFolder() const { return programFolder_; }
    vg::CLogFile& Log() { return log_; }

private:
    vg::CLogFile log_;
    std::string programFolder_;
    vg::LanguageLibrary language_;
    std::unique_ptr<vg::UserProfile> profile_;
    std::unique_ptr<vg::SingleInstance> instance_;
};

}  // namespace steward
