/*
 * Runs the network diagnostics: a one-shot ICMP ping over a datagram or raw socket, forward and
 * reverse IPv4 look-ups, a TCP port probe, the time protocol, and socket error texts. Ping and
 * DecodeReply share the echo identifier and the replaceable clock, and both store the round-trip
 * time that LastRoundTrip reports. Each text shown to the user comes from the language library
 * through ResText, by string id.
 */
#include "steward/network/NetTools.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/Socket.h"
#include "steward/network/IcmpEcho.h"
#include "steward/network/ResText.h"

namespace steward {

namespace {

// One row maps both a Windows Sockets code and its matching errno to the same string id.
struct ErrorRow {
    int winsock;
    int posix;  // -1: no errno stands for it
    unsigned text;
};
// The Windows Sockets codes are the ones the stored texts were written for; the errno column
// lets the same texts describe what a Linux socket call reports.
constexpr ErrorRow kErrorTexts[] = {
    {10004, EINTR, 161},        {10013, EACCES, 175},      {10014, EFAULT, 167},       {10022, EINVAL, 168},
    {10035, EWOULDBLOCK, 174},  {10036, EINPROGRESS, 162}, {10037, EALREADY, 163},     {10038, ENOTSOCK, 172},
    {10047, EAFNOSUPPORT, 165}, {10048, EADDRINUSE, 160},  {10049, EADDRNOTAVAIL, 164}, {10050, ENETDOWN, 159},
    {10051, ENETUNREACH, 170},  {10055, ENOBUFS, 171},     {10056, EISCONN, 169},      {10060, ETIMEDOUT, 173},
    {10061, ECONNREFUSED, 166}, {10093, -1, 158},
};
constexpr unsigned kUnknownErrorText = 176;

std::string Dotted(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// Echo sequence numbers of this process, so that two pings running at once never take each
// other's answers on a raw socket.
std::atomic<uint16_t> gSequence{0};

// Opens an ICMP socket: the unprivileged datagram kind first, a raw one when the system allows
// no datagram ICMP for this user; -1 when neither may be opened.
int OpenIcmpSocket(bool* raw) {
    // The datagram kind needs no raw-socket privilege, so it is tried first. The flag tells Ping
    // whether replies carry an IP header and whether the kernel chose the identifier.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    *raw = false;
    if (fd >= 0) return fd;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    *raw = fd >= 0;
    return fd;
}

}  // namespace

// The clock defaults to EchoClockMs, the same base the stamps in requests use, so the round trips
// of Ping and DecodeReply agree unless a test swaps it.
CNetTools::CNetTools() : echoId(ProcessEchoId()), clockMs(EchoClockMs) {}

PingResult CNetTools::Ping(const std::string& host, int timeoutMs) {
    // Reset first so that every early return, including a host that is not dotted IPv4, leaves -1.
    roundTrip_ = -1;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1) return PingResult::NoAnswer;
    bool raw = false;
    const int fd = OpenIcmpSocket(&raw);
    if (fd < 0) return PingResult::CannotPing;

    // The counter is shared by every CNetTools in the process, so concurrent pings get distinct
    // sequences until it wraps at 65536.
    const uint16_t sequence = gSequence.fetch_add(1);
    uint8_t request[32];
    const uint32_t sent = clockMs();
    BuildEchoRequest(request, sizeof request, echoId, sequence, sent);
    PingResult result = PingResult::NoAnswer;
    uint16_t expectedId = echoId;
    if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) ==
        static_cast<ssize_t>(sizeof request)) {
        if (!raw) {
            // A datagram socket's requests carry the identifier the kernel gave the socket.
            sockaddr_in local{};
            socklen_t length = sizeof local;
            // getsockname reports that identifier as the local port, in network order. If the call
            // fails, echoId is kept.
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) expectedId = ntohs(local.sin_port);
        }
        // A deadline, rather than a fixed poll timeout, keeps the total wait within timeoutMs even
        // when unrelated packets wake the loop.
        const int64_t deadline = vg::MonotonicMs() + timeoutMs;
        for (;;) {
            const int64_t left = deadline - vg::MonotonicMs();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            // An interrupted poll is retried with the time left. A timeout (0) or any other error
            // ends the wait with NoAnswer.
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            uint8_t reply[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                break;
            }
            // A raw socket sees other ICMP traffic too, such as its own request on loopback or
            // another process's reply. Packets from another sender, or with the wrong type,
            // identifier or sequence, are skipped until the deadline.
            if (from.sin_addr.s_addr != target.sin_addr.s_addr) continue;
            const EchoReply r = ParseEchoReply(reply, static_cast<size_t>(n), expectedId);
            if (r.status != EchoReply::Ok || r.sequence != sequence) continue;
            // Unsigned subtraction gives the right difference even if the 32-bit clock wrapped
            // between sending and receiving.
            roundTrip_ = static_cast<int>(clockMs() - sent);
            result = PingResult::Answered;
            break;
        }
    }
    ::close(fd);
    return result;
}

std::string CNetTools::ReverseLookup(const std::string& address) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // With NI_NAMEREQD, getnameinfo fails instead of returning the numeric form, so an address
    // without a name gets string 152.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1) {
        char name[NI_MAXHOST] = {};
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0)
            return name;
    }
    return ResText(152, {address});
}

std::string CNetTools::ResolveName(const std::string& name) const {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (!name.empty() && ::getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0 && list) {
        // Only the first IPv4 entry is converted, and the list is freed before returning.
        const std::string dotted = Dotted(*reinterpret_cast<sockaddr_in*>(list->ai_addr));
        ::freeaddrinfo(list);
        return dotted;
    }
    return ResText(152, {name});
}

bool CNetTools::ProbePort(const std::string& host, ServiceInfo& info, uint16_t port, int timeoutMs) const {
    uint32_t address = 0;
    // A host that is empty or does not resolve fails before any connection is attempted.
    if (host.empty() || !vg::ResolveIPv4(host, &address)) return false;
    vg::Socket socket;
    if (!socket.ConnectTcp(host, port, timeoutMs)) return false;
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    // The reentrant look-up takes the port in network byte order and writes into the local buffer.
    // found points into entry and buffer, so its strings are copied before these go out of scope.
    if (::getservbyport_r(htons(port), "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found) {
        info.name = found->s_name;
        info.protocol = found->s_proto;
    } else {
        info.name = info.protocol = ResText(157);
    }
    info.port = port;
    return true;
}

unsigned CNetTools::ErrorTextId(int code) {
    for (const ErrorRow& row : kErrorTexts)
        if (code == row.winsock || (row.posix >= 0 && code == row.posix)) return row.text;
    return kUnknownErrorText;
}

std::string CNetTools::ErrorText(int code) { return ResText(ErrorTextId(code)); }

std::string CNetTools::QueryTime(const std::string& host, uint16_t port, int timeoutMs, unsigned* errorId) const {
    unsigned unused = 0;
    // Writing through a reference lets every path set the id without checking errorId for null.
    unsigned& id = errorId ? *errorId : unused;
    id = 0;
    auto fail = [&id](unsigned text) {
        id = text;
        return ResText(text);
    };
    uint32_t address = 0;
    if (host.empty() || !vg::ResolveIPv4(host, &address)) return fail(177);
    vg::Socket socket;
    if (!socket.ConnectTcp(host, port, timeoutMs)) return fail(178);
    uint8_t bytes[4];
    size_t have = 0;
    const int64_t deadline = vg::MonotonicMs() + timeoutMs;
    // The four bytes may arrive in several pieces. Each Receive gets only the time left, and a
    // closed connection (0) or an error before all four arrive gives 179.
    while (have < sizeof bytes) {
        const int64_t left = deadline - vg::MonotonicMs();
        if (left <= 0) return fail(179);
        const long n = socket.Receive(bytes + have, sizeof bytes - have, static_cast<int>(left));
        if (n <= 0) return fail(179);
        have += static_cast<size_t>(n);
    }
    // Big-endian seconds since 1900. For example, BC 17 C2 00 is 3155673600; adding the constant
    // below gives 5241652096, which modulo 2^32 is 946684800, 1 January 2000 at 00:00 UTC.
    const uint32_t since1900 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // 2085978496 = 2^32 - 2208988800: the seconds from 1900 to 1970, subtracted modulo 2^32.
    const uint32_t since1970 = since1900 + 2085978496u;
    const std::time_t t = static_cast<std::time_t>(since1970);
    std::tm utc{};
    char text[64] = {};
    // The _r variants write into local storage. The asctime text, with its trailing line feed, is
    // returned as it is.
    if (!gmtime_r(&t, &utc) || !asctime_r(&utc, text)) return fail(179);
    return text;
}

bool CNetTools::DecodeReply(std::string& text, const uint8_t* packet, size_t size, const sockaddr_in& sender) {
    const EchoReply r = ParseEchoReply(packet, size, echoId);
    // Each non-answer status picks its own text and returns before the round-trip time is touched,
    // so LastRoundTrip keeps its earlier value.
    switch (r.status) {
    case EchoReply::TooShort:
        text = ResText(153, {Dotted(sender)});
        return false;
    case EchoReply::NotEchoReply:
        text = ResText(154, {std::to_string(r.type)});
        return false;
    case EchoReply::OtherIdentifier:
        text = ResText(155);
        return false;
    case EchoReply::Ok:
        break;
    }
    // The round trip comes from the stamp the reply carries back. For example, stamp 5000 with the
    // clock at 5040 gives 40.
    roundTrip_ = static_cast<int>(clockMs() - r.stampMs);
    text = ResText(156, {std::to_string(size), Dotted(sender), std::to_string(r.sequence), std::to_string(roundTrip_)});
    return true;
}

}  // namespace steward
