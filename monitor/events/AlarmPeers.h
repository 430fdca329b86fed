#pragma once
// Which peer addresses may raise the events of a receiver: for each key (an alert text, a mail
// subject) the IPv4 addresses of the devices whose events carry that key.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace events {

class AlarmPeers {
public:
    // Allows the addresses of host (dotted IPv4, or a name resolved now) to raise key.
    // False when the host gives no IPv4 address.
    bool Allow(const std::string& key, const std::string& host);
    bool IsAllowed(const std::string& key, const std::string& peer) const;
    // Whether the peer may raise any key.
    bool IsKnown(const std::string& peer) const;

private:
    mutable std::mutex mu_;
    std::map<std::string, std::set<std::string>> peers_;
};

// The IPv4 addresses of a host in dotted form: the host itself when it is a dotted address
// (written without leading zeros), else what the resolver returns; empty when none.
std::vector<std::string> ResolveIPv4(const std::string& host);

}  // namespace events
