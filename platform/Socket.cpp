/*
 * Wraps a POSIX descriptor in a move-only owner and provides IPv4 TCP connect, listen, accept,
 * send and receive, each bounded by a millisecond time-out. Most waiting goes through WaitFd,
 * which polls against an absolute deadline from MonotonicMs, so a poll interrupted by a signal
 * resumes with only the time left. Accept has its own poll loop that also watches a wake
 * descriptor. Connecting sockets are non-blocking and reads and writes use MSG_DONTWAIT, so stale
 * readiness returns at once rather than blocking. ConnectTcp and Listen first Close the held
 * descriptor, and on failure they close what they created.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "platform/Utf8Text.h"

namespace vg {

// Converts to milliseconds: 5 s and 250000000 ns give 5250. The monotonic clock does not jump when
// the wall clock is set, so deadlines built on it stay valid.
int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string HostName() {
    char name[256] = {};
    // One byte less than the zero-filled buffer is passed, so the name stays terminated even when
    // it is truncated.
    if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
    // The name is cut to 64 characters without splitting a UTF-8 sequence.
    return std::string(Utf8Prefix(name, 64));
}

bool ResolveIPv4(const std::string& host, uint32_t* address) {
    in_addr in{};
    if (inet_pton(AF_INET, host.c_str(), &in) == 1) {
        *address = in.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    // Only the first result is used. A failed lookup or an empty list gives false.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    *address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    // The list is freed only after the address has been copied out of it.
    freeaddrinfo(res);
    return true;
}

// The self-move guard matters: without it, Close would drop the descriptor that is being moved in.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting to -1 lets repeated Close calls and the destructor run without closing twice.
        fd_ = -1;
    }
}

void Socket::ShutdownBoth() {
    // Ends both directions but keeps the descriptor owned; Close is still needed to release it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

constexpr int kCancelSliceMs = 100;

// Returns true as soon as poll reports any event on fd, including error or hang-up. A negative
// timeoutMs becomes a single immediate check. Returns false on time-out, on a poll error other
// than EINTR, or when *cancel is set.
static bool WaitFd(int fd, short events, int timeoutMs, const std::atomic<bool>* cancel = nullptr) {
    pollfd p{fd, events, 0};
    int64_t deadline = MonotonicMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (cancel && cancel->load()) return false;
        // With a cancel flag and a 250 ms time-out, the waits run as 100 ms, 100 ms, then about 50
        // ms unsliced, so only that last empty result ends the wait.
        int left = int(deadline - MonotonicMs());
        if (left < 0) left = 0;
        // With a cancel flag, short slices so that it is seen soon.
        const bool sliced = cancel && left > kCancelSliceMs;
        int r = ::poll(&p, 1, sliced ? kCancelSliceMs : left);
        if (r > 0) return true;
        if (r == 0 && !sliced) return false;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool Socket::ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string* error,
                        const std::atomic<bool>* cancel) {
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!ResolveIPv4(host, &addr.sin_addr.s_addr)) {
        if (error) *error = "cannot resolve host " + host;
        return false;
    }
    // A non-blocking socket makes connect return EINPROGRESS, so the wait below can be bounded and
    // cancelled.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (r != 0 && errno != EINPROGRESS) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (r != 0) {
        // Writability only means the attempt finished; whether it succeeded is read from SO_ERROR
        // below.
        if (!WaitFd(fd, POLLOUT, timeoutMs, cancel)) {
            // The message is chosen by rechecking the flag, because WaitFd returns false for both
            // cancel and time-out.
            if (error) *error = cancel && cancel->load() ? "connect cancelled" : "connect timed out";
            ::close(fd);
            return false;
        }
        int soerr = 0;
        socklen_t len = sizeof(soerr);
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr != 0) {
            if (error) *error = std::strerror(soerr);
            ::close(fd);
            return false;
        }
    }
    // The descriptor is stored only on success; after any failure the object stays invalid because
    // Close ran first.
    fd_ = fd;
    return true;
}

// A short send advances the pointer and sends the rest. timeoutMs bounds each wait for
// writability, not the whole call. A send that returns 0 ends the loop as a failure.
bool Socket::SendAll(const void* data, size_t length, int timeoutMs) {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::send(fd_, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            length -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFd(fd_, POLLOUT, timeoutMs)) return false;
            continue;
        }
        return false;
    }
    return true;
}

long Socket::Receive(void* buffer, size_t capacity, int timeoutMs) {
    if (fd_ < 0) return -1;
    // The wait comes first; MSG_DONTWAIT then makes data that vanished after poll return -2 rather
    // than block.
    if (!WaitFd(fd_, POLLIN, timeoutMs)) return -2;
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        return -1;
    }
}

bool Socket::Readable(int timeoutMs) const {
    if (fd_ < 0) return false;
    return WaitFd(fd_, POLLIN, timeoutMs);
}

bool Socket::Listen(const std::string& address, uint16_t port, int backlog, std::string* error) {
    Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // An empty address means every local interface. Any other address must be dotted IPv4, because
    // no name lookup is done here.
    if (address.empty()) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        if (error) *error = "bad listen address " + address;
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    int one = 1;
    // Lets a restarted listener bind a port that still has connections in TIME_WAIT. The result is
    // ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, backlog) != 0) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

uint16_t Socket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    // After Listen with port 0, this reports the port the system chose. It gives 0 when there is
    // no socket or the query fails.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

Socket Socket::Accept(int timeoutMs, int wakeFd, int* status) const {
    auto result = [status](int code) {
        if (status) *status = code;
        return Socket();
    };
    if (fd_ < 0) return result(-1);
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // With no wake descriptor, only the listener is polled and the second entry is ignored.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    const int64_t deadline = MonotonicMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int left = int(deadline - MonotonicMs());
        if (left < 0) left = 0;
        int r = ::poll(p, count, left);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return result(-1);
        if (r == 0) return result(0);
        // When both are ready, the wake wins. The wake descriptor is not read here, so it keeps
        // waking later calls until the caller drains it.
        if (count == 2 && p[1].revents != 0) return result(-2);
        break;
    }
    // Non-blocking, so that a connection the peer dropped after poll cannot block the caller.
    const int flags = ::fcntl(fd_, F_GETFL);
    // The flag stays set on the listener after return. accept4 gives the new descriptor only
    // SOCK_CLOEXEC.
    if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (status) *status = 1;
            return Socket(fd);
        }
        if (errno == EINTR) continue;
        // The peer may have given up between poll and accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return result(0);
        return result(-1);
    }
}

static std::string AddressText(const sockaddr_in& addr) {
    // INET_ADDRSTRLEN fits any dotted quad. The zero fill leaves the text empty if inet_ntop
    // fails.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    return text;
}

std::string Socket::PeerAddress() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    // Empty when there is no socket or it has no connected peer.
    if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    return AddressText(addr);
}

std::string Socket::LocalAddress() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    return AddressText(addr);
}

}  // namespace vg
