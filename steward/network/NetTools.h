#pragma once
// Network diagnostics of the administration program: ping, name look-ups, a port probe, socket
// error texts and the time protocol. Every call may block for seconds (a ping waits up to 5 s
// for its answer, look-ups wait for the resolver): windows run them on a worker thread.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace steward {

// How a ping ended. CannotPing means this process may open no ICMP socket at all (neither the
// unprivileged datagram kind nor a raw one), which says nothing about the device.
enum class PingResult { Answered, NoAnswer, CannotPing };

struct ServiceInfo {
    std::string name;
    uint16_t port = 0;
    std::string protocol;
};

class CNetTools {
public:
    static constexpr int kPingTimeoutMs = 5000;

    // Sends one echo request to a dotted IPv4 address and waits up to timeoutMs for its answer.
    // The round-trip time (or -1) is kept in LastRoundTrip().
    PingResult Ping(const std::string& host, int timeoutMs = kPingTimeoutMs);
    int LastRoundTrip() const { return roundTrip_; }

    // Host name of a dotted address, or string 152 with the address.
    std::string ReverseLookup(const std::string& address) const;
    // Dotted form of the name's first IPv4 address, or string 152 with the name.
    std::string ResolveName(const std::string& name) const;
    // true when a TCP connection to host:port succeeds; info gets the service's name and
    // protocol from the services database (string 157 for both when the port is not listed).
    bool ProbePort(const std::string& host, ServiceInfo& info, uint16_t port, int timeoutMs = 5000) const;

    // The string id for a socket error: a Windows Sockets code (100xx) or the errno value of
    // the same condition; 176 for any other.
    static unsigned ErrorTextId(int code);
    static std::string ErrorText(int code);

    // The time protocol (port 37): the host's time as asctime text in UTC (ending in a line
    // feed), or string 177 (no such host), 178 (no connection) or 179 (no full answer), whose
    // id goes to *errorId (0 when the time came).
    std::string QueryTime(const std::string& host, uint16_t port = 37, int timeoutMs = 5000,
                          unsigned* errorId = nullptr) const;

    // Reads a received echo packet (with or without IP header) from sender. An answer to this
    // process gives string 156 and keeps its round-trip time; otherwise strings 153 (too short),
    // 154 (not an echo reply) or 155 (another process's answer). true for an answer.
    bool DecodeReply(std::string& text, const uint8_t* packet, size_t size, const sockaddr_in& sender);

    // The identifier DecodeReply expects (the process's unless a ping socket was given another).
    uint16_t echoId = 0;
    // Milliseconds of the round-trip clock; tests replace it.
    std::function<uint32_t()> clockMs;

    CNetTools();

private:
    int roundTrip_ = -1;
};

}  // namespace steward
