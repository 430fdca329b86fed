#pragma once
// POSIX sockets behind a small RAII class. Every blocking operation takes a time-out, sends
// never raise SIGPIPE (MSG_NOSIGNAL), and a listener can be woken from another thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vg {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool IsValid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close();
    void ShutdownBoth();

    // Resolves host (dotted IPv4 first, else the first IPv4 address of the name) and connects
    // within timeoutMs. false on failure; *error (when given) says why. A connect under way gives
    // up soon after *cancel (when given) turns true from another thread.
    bool ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, std::string* error = nullptr,
                    const std::atomic<bool>* cancel = nullptr);

    // Sends everything, waiting at most timeoutMs for the socket to accept each piece.
    bool SendAll(const void* data, size_t length, int timeoutMs);
    bool SendAll(const std::string& text, int timeoutMs) { return SendAll(text.data(), text.size(), timeoutMs); }
    // Waits up to timeoutMs for data, then reads at most capacity bytes.
    // Returns the byte count, 0 when the peer closed, -1 on error, -2 on time-out.
    long Receive(void* buffer, size_t capacity, int timeoutMs);
    // True when data (or an end of stream) is waiting right now.
    bool Readable(int timeoutMs = 0) const;

    // Listening: binds address:port (port 0: any free port) and listens.
    bool Listen(const std::string& address, uint16_t port, int backlog = 16, std::string* error = nullptr);
    uint16_t LocalPort() const;
    // Waits up to timeoutMs for a connection on a listening socket, or until wakeFd (when >= 0)
    // turns readable, and accepts it. Closing a listening socket does not wake a waiting accept
    // on Linux; a wake descriptor does. An invalid socket on time-out, wake or error; *status
    // (when given) is 1 accepted, 0 time-out, -1 error, -2 woken.
    Socket Accept(int timeoutMs, int wakeFd = -1, int* status = nullptr) const;
    // Peer's IPv4 address as dotted text ("" when unknown).
    std::string PeerAddress() const;
    std::string LocalAddress() const;

private:
    int fd_ = -1;
};

// The IPv4 address (network byte order) of a dotted address or, failing that, the first IPv4
// address the name resolves to. false when there is none.
bool ResolveIPv4(const std::string& host, uint32_t* address);

// Monotonic milliseconds, for absolute deadlines.
int64_t MonotonicMs();

// The computer's host name (at most 64 characters).
std::string HostName();

}  // namespace vg
