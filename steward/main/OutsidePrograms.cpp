/*
 * Posts the shutdown message to a server window over the message bus, and launches a program by
 * its full path, checking the file first so that a missing or non-executable program gives false
 * and no child is made.
 */
#include "steward/main/OutsidePrograms.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/MessageBus.h"

extern char** environ;

namespace steward {

bool PostShutdown(const std::string& title) { return vg::BusPost(title, kShutdownMessage, 0, 0, kStewardTitle); }

bool StartProgram(const std::string& programFolder, const std::string& file) {
    const std::string path = programFolder + file;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return false;
    // posix_spawn takes argv as non-const char*, so the path is copied into a string whose buffer
    // can serve as argv[0].
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    // The program outlives Steward, which ends right after; init reaps it.
    return ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace steward
