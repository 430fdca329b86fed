/*
 * Runs the "ip" program to add or remove a fixed neighbour entry, and finds the interface for an
 * address. NeighbourTable checks the address, the interface name and the program path before it
 * builds the argument list. RunCommand starts the program directly and polls it until it ends or
 * its deadline passes. InterfaceFor asks the kernel's routing for the source address and maps that
 * address to an interface name.
 */
#include "steward/device/NeighbourTable.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/config/RegistryProfile.h"
#include "platform/Socket.h"

extern char** environ;

namespace steward {

NeighbourSettings ReadNeighbourSettings(const vg::UserProfile* profile) {
    NeighbourSettings s;
    // Only the program path comes from the profile. deadlineMs keeps its default, and an absent
    // key leaves the default path.
    if (profile) s.program = profile->GetString(vg::config::kGeneralSection, "NeighbourProgram", s.program);
    return s;
}

CommandResult RunCommand(const std::vector<std::string>& args, int deadlineMs) {
    if (args.empty() || args[0].empty()) return CommandResult::CannotStart;
    // posix_spawn needs non-const char pointers. The copy owns the strings, so the pointers stay
    // valid through the spawn call.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The child starts with default signal handling, whatever this program set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // A group of its own, so that a deadline ends whatever the program started as well.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    // posix_spawn does not search PATH, so argv[0] must be a path. The child gets this process's
    // environment.
    const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return CommandResult::CannotStart;

    // The deadline uses the monotonic clock. With a 10 ms poll, a deadline of 300 ms gives about
    // 30 checks before the kill.
    const int64_t deadline = vg::MonotonicMs() + deadlineMs;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return CommandResult::Failed;
        if (vg::MonotonicMs() >= deadline) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return CommandResult::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // posix_spawn reports a program that cannot be executed as exit status 127.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return CommandResult::CannotStart;
    // Done only for a normal exit with status 0; death by a signal counts as Failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CommandResult::Done : CommandResult::Failed;
}

std::string InterfaceFor(const std::string& address) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return {};
    // Connecting a datagram socket sends nothing; it only makes the kernel choose the route,
    // whose source address names the interface.
    vg::Socket probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // If there is no route, connect fails and the result is "".
    if (!probe.IsValid() || ::connect(probe.Fd(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) return {};
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(probe.Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return {};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string name;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
        if (reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == local.sin_addr.s_addr) {
            name = i->ifa_name;
            break;
        }
    }
    ::freeifaddrs(list);
    return name;
}

namespace {
bool IsDotted(const std::string& address) {
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1;
}
// The program is named by its full path: a relative one would depend on the working folder.
bool IsAbsolute(const std::string& program) { return !program.empty() && program[0] == '/'; }
bool IsInterfaceName(const std::string& name) {
    // The size must leave room for the terminator within IFNAMSIZ. A leading '-' would be read by
    // "ip" as an option, as with "-f".
    if (name.empty() || name.size() >= IFNAMSIZ || name[0] == '-') return false;
    for (char c : name)
        if (c <= ' ' || c == '/' || c == ':' || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}
}  // namespace

CommandResult NeighbourTable::Replace(const std::string& address, const HardwareAddress& mac,
                                      const std::string& interfaceName) const {
    // If any check fails, nothing is started, so the caller gets CannotStart.
    if (!IsDotted(address) || !IsInterfaceName(interfaceName) || !IsAbsolute(settings_.program))
        return CommandResult::CannotStart;
    // Each value is its own argv entry. The adapter address goes out in colon form, as in
    // "00:40:8c:12:34:56".
    return RunCommand({settings_.program, "neigh", "replace", address, "lladdr", LinkLayerText(mac), "dev",
                       interfaceName, "nud", "permanent"},
                      settings_.deadlineMs);
}

CommandResult NeighbourTable::Remove(const std::string& address, const std::string& interfaceName) const {
    if (!IsDotted(address) || !IsInterfaceName(interfaceName) || !IsAbsolute(settings_.program))
        return CommandResult::CannotStart;
    // Removal uses the same three checks as Replace.
    return RunCommand({settings_.program, "neigh", "del", address, "dev", interfaceName}, settings_.deadlineMs);
}

}  // namespace steward
