/*
 * Keeps, for each alarm key, the set of IPv4 addresses that may raise it, behind one mutex so that
 * listener threads can check peers while events are still being added. Allow resolves a host once,
 * at registration, through ResolveIPv4 and merges its addresses into the key's set. IsAllowed
 * checks one key and IsKnown checks every key; both compare the peer's dotted text exactly.
 */
#include "monitor/events/AlarmPeers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace events {

std::vector<std::string> ResolveIPv4(const std::string& host) {
    std::vector<std::string> out;
    if (host.empty()) return out;
    in_addr addr{};
    char text[INET_ADDRSTRLEN] = {};
    // A literal dotted address is returned alone, in inet_ntop's form, without asking the
    // resolver.
    if (inet_pton(AF_INET, host.c_str(), &addr) == 1) {
        inet_ntop(AF_INET, &addr, text, sizeof(text));
        out.emplace_back(text);
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
    for (addrinfo* p = res; p; p = p->ai_next) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, text, sizeof(text));
        out.emplace_back(text);
    }
    freeaddrinfo(res);
    return out;
}

bool AlarmPeers::Allow(const std::string& key, const std::string& host) {
    const std::vector<std::string> addresses = ResolveIPv4(host);
    // A host without addresses enters nothing, so peers_[key] is never created with an empty set
    // here.
    if (addresses.empty()) return false;
    std::lock_guard<std::mutex> lock(mu_);
    peers_[key].insert(addresses.begin(), addresses.end());
    return true;
}

bool AlarmPeers::IsKnown(const std::string& peer) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [key, addresses] : peers_)
        if (addresses.count(peer)) return true;
    return false;
}

bool AlarmPeers::IsAllowed(const std::string& key, const std::string& peer) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = peers_.find(key);
    return it != peers_.end() && it->second.count(peer) != 0;
}

}  // namespace events
