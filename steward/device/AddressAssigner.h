#pragma once
// The work of giving a new device its IP address: the device takes the address of the first
// packet that reaches its adapter address, so a fixed neighbour entry pairs the two, one ping
// delivers the packet, and the entry is removed again. Each step blocks (a ping waits up to
// 5 s, the command up to its deadline): the address dialog runs them on a worker thread.
#include <functional>
#include <string>

#include "steward/device/NeighbourTable.h"
#include "steward/network/NetTools.h"

namespace steward {

class AddressAssigner {
public:
    using PingFn = std::function<PingResult(const std::string& address)>;
    // ping: null pings with CNetTools.
    explicit AddressAssigner(NeighbourSettings settings, PingFn ping = nullptr);

    // Does something already answer at the address?
    PingResult Probe(const std::string& address) const;
    // Enters the pair, pings the address, removes the entry. 0 when the entry was made (the
    // device then had its packet), else the message id 182 (no route to the address, the
    // command could not be started, failed, or did not end in time).
    unsigned Assign(const std::string& address, const HardwareAddress& mac) const;

    // Overrides the interface that InterfaceFor would choose (tests).
    std::string interfaceOverride;

private:
    NeighbourSettings settings_;
    PingFn ping_;
};

}  // namespace steward
