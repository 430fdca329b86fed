#pragma once
// The product's two server programs (the HTTP server and the real-time feed server) lie outside
// this system: Steward asks them to shut down while the administrator works, by posting the
// registered message "Strata Application Shutdown" to the window of their title over the local
// message bus, and starts them again from the program folder when its main window goes away.
#include <string>

namespace steward {

inline constexpr const char* kShutdownMessage = "Strata Application Shutdown";
inline constexpr const char* kFeedServerTitle = "Kivo Realtimefeed Server";
inline constexpr const char* kHttpServerTitle = "Kivo HTTP Server";
inline constexpr const char* kFeedServerProgram = "server.exe";
inline constexpr const char* kHttpServerProgram = "Webporter.exe";
inline constexpr const char* kStewardTitle = "Orn Administrator";

// Posts the shutdown message (both parameters 0) to the window of that title; true when such a
// window exists and took the message.
bool PostShutdown(const std::string& title);

// Starts programFolder + file with posix_spawn (no shell, no search path) when it is an
// executable regular file; false (and nothing started) otherwise.
bool StartProgram(const std::string& programFolder, const std::string& file);

}  // namespace steward
