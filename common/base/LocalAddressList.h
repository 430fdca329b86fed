#pragma once
// The machine's own IPv4 addresses with their masks, and the choice of the one on a device's
// subnet, so a device can be told where to deliver its alarms.
#include <cstdint>
#include <string>
#include <vector>

namespace vg {

class CLocalAddressList {
public:
    struct Entry {
        uint32_t address;  // network byte order
        uint32_t mask;     // network byte order
    };

    // Lists the interfaces' addresses (loopback left out).
    CLocalAddressList();
    // For tests: a given list.
    explicit CLocalAddressList(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    virtual ~CLocalAddressList() = default;

    // The local address on the subnet of the device at deviceAddress (dotted text, possibly
    // followed by ":ports"); when several match the last wins. false when none does, when the
    // list is empty or when the device address is not dotted IPv4.
    bool FindAddressFor(const std::string& deviceAddress, std::string* out) const;
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace vg
