#pragma once
// A fixed entry of the system's neighbour (ARP) table, so that a new device whose adapter
// address is known receives the packets sent to the IP address it is to take. The entry is made
// with the "ip" program, started directly (no shell), every argument built from checked values:
//     <program> neigh replace <address> lladdr <mac> dev <interface> nud permanent
//     <program> neigh del <address> dev <interface>
// Each run has a deadline; a program that does not end in time is killed.
#include <string>
#include <vector>

#include "steward/device/DeviceIdentifier.h"

namespace vg {
class UserProfile;
}

namespace steward {

// The settings of the command (per-user profile, section "General").
struct NeighbourSettings {
    std::string program = "/sbin/ip";  // "NeighbourProgram", a full path
    int deadlineMs = 10000;
};
// profile may be null (the defaults).
NeighbourSettings ReadNeighbourSettings(const vg::UserProfile* profile);

enum class CommandResult { Done, CannotStart, Failed, TimedOut };

// Runs argv[0] with argv and waits at most deadlineMs for it to end. Failed: it ended with a
// status other than 0 (for "ip" without the right to change the table: "Operation not
// permitted").
CommandResult RunCommand(const std::vector<std::string>& argv, int deadlineMs);

// The interface the kernel would send packets to address (dotted IPv4) through; "" when no
// route leads there.
std::string InterfaceFor(const std::string& address);

class NeighbourTable {
public:
    explicit NeighbourTable(NeighbourSettings settings) : settings_(std::move(settings)) {}
    // address: dotted IPv4; interfaceName as InterfaceFor gives it.
    CommandResult Replace(const std::string& address, const HardwareAddress& mac, const std::string& interfaceName) const;
    CommandResult Remove(const std::string& address, const std::string& interfaceName) const;

private:
    NeighbourSettings settings_;
};

}  // namespace steward
