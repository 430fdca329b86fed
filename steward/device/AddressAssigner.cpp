/*
 * Carries out the assignment steps. The constructor falls back to a CNetTools ping when none is
 * given, and Probe and Assign share that one ping function. Assign picks the interface (the
 * override, else InterfaceFor), makes a fixed neighbour entry through a NeighbourTable built from
 * the stored settings, pings once and removes the entry. Only a missing interface or a failed
 * entry ends with 182; later failures are written to stderr and the result stays 0.
 */
#include "steward/device/AddressAssigner.h"

#include <cstdio>

namespace steward {

AddressAssigner::AddressAssigner(NeighbourSettings settings, PingFn ping)
    : settings_(std::move(settings)), ping_(std::move(ping)) {
    // Each default ping makes its own CNetTools, so calls share no state.
    if (!ping_) {
        ping_ = [](const std::string& address) {
            CNetTools tools;
            return tools.Ping(address);
        };
    }
}

PingResult AddressAssigner::Probe(const std::string& address) const { return ping_(address); }

unsigned AddressAssigner::Assign(const std::string& address, const HardwareAddress& mac) const {
    const std::string device = interfaceOverride.empty() ? InterfaceFor(address) : interfaceOverride;
    if (device.empty()) {
        std::fprintf(stderr, "address assignment: no route leads to %s\n", address.c_str());
        return 182;
    }
    NeighbourTable table(settings_);
    const CommandResult made = table.Replace(address, mac, device);
    if (made != CommandResult::Done) {
        std::fprintf(stderr, "address assignment: \"%s neigh replace\" %s\n", settings_.program.c_str(),
                     made == CommandResult::CannotStart ? "could not be started"
                     : made == CommandResult::TimedOut ? "did not end in time"
                                                        : "failed (changing the neighbour table needs the right to administer the network)");
        return 182;
    }
    // The device learns its address from this packet; whether it answers yet does not matter.
    if (ping_(address) == PingResult::CannotPing)
        std::fprintf(stderr, "address assignment: no ICMP socket may be opened; %s got no packet\n", address.c_str());
    if (table.Remove(address, device) != CommandResult::Done)
        std::fprintf(stderr, "address assignment: the neighbour entry of %s could not be removed\n", address.c_str());
    return 0;
}

}  // namespace steward
