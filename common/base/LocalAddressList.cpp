/*
 * Collects the machine's IPv4 interface addresses once, at construction, and later picks the one
 * that shares a subnet with a device. The constructor fills entries_ from getifaddrs.
 * FindAddressFor parses the device text, masks it against each entry in turn and prints the last
 * match back as dotted text.
 */
#include "common/base/LocalAddressList.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace vg {

CLocalAddressList::CLocalAddressList() {
    ifaddrs* list = nullptr;
    // If getifaddrs fails, the list stays empty and every later lookup returns false.
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        uint32_t address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        uint32_t mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        if (address == htonl(INADDR_LOOPBACK)) continue;
        entries_.push_back({address, mask});
    }
    freeifaddrs(list);
}

bool CLocalAddressList::FindAddressFor(const std::string& deviceAddress, std::string* out) const {
    int a, b, c, d;
    if (std::sscanf(deviceAddress.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return false;
    for (int v : {a, b, c, d})
        if (v < 0 || v > 255) return false;
    // a in the lowest byte: the network byte order of the entries.
    const uint32_t device = uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
    const Entry* found = nullptr;
    for (const auto& e : entries_)
        if (((e.address ^ device) & e.mask) == 0) found = &e;
    if (!found) return false;
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = found->address;
    inet_ntop(AF_INET, &in, text, sizeof(text));
    *out = text;
    return true;
}

}  // namespace vg
