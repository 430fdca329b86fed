/*
 * Runs a background UDP listener that answers small text requests by sending a word to a named
 * host. Open binds the listening socket, creates an eventfd and starts Run on a thread. Run polls
 * both descriptors and passes each datagram to OnReceive, which parses it with ParseRequest and
 * sends the reply from a fresh socket to replyPort_. Close signals the eventfd, joins the thread
 * and only then closes both descriptors.
 */
#include "common/mail/UdpMonitorSocket.h"

#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cctype>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vg {

bool CUdpMonitorSocket::ParseRequest(const char* data, size_t length, std::string* host, std::string* text) {
    // Input beyond 256 bytes is ignored, and the text ends at the first NUL.
    if (length > 256) length = 256;
    std::string s(data, length);
    size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    size_t dash = s.find('-');
    // The host is everything before the first '-' and must not be empty.
    if (dash == std::string::npos || dash == 0) return false;
    std::string h = s.substr(0, dash);
    size_t start = dash + 1;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
    size_t end = start;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
    // Only the first word after the dash is kept. For "cam1-  hello world" the host is "cam1" and
    // the text is "hello".
    std::string t = s.substr(start, end - start);
    if (t.empty() || h.size() > kMaxHost || t.size() > kMaxText) return false;
    for (unsigned char c : h)
        if (c < 33 || c > 126) return false;
    *host = h;
    *text = t;
    return true;
}

bool CUdpMonitorSocket::Open(const std::string& address, uint16_t listenPort, uint16_t replyPort) {
    // Reopening stops any running listener first.
    Close();
    replyPort_ = replyPort;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(listenPort);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty address keeps INADDR_ANY, which listens on every interface.
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // The thread starts only after both descriptors are valid, because Run uses them at once.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CUdpMonitorSocket::Close() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        // Writing the eventfd wakes the blocked poll, and a failed write is ignored.
        if (::write(wakeFd_, &one, sizeof(one)) < 0) {
        }
        thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    fd_ = wakeFd_ = -1;
}

uint16_t CUdpMonitorSocket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    // Returns 0 when closed; otherwise it gives the port actually bound, which matters when Open
    // was given port 0.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

void CUdpMonitorSocket::Run() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Any event on the wake descriptor ends the thread, even while a datagram is pending.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        char buf[257];
        ssize_t n = ::recv(fd_, buf, 256, MSG_DONTWAIT);
        if (n <= 0) continue;  // a failed receive answers nothing
        OnReceive(buf, size_t(n));
    }
}

void CUdpMonitorSocket::OnReceive(const char* data, size_t length) {
    std::string host, text;
    if (!ParseRequest(data, length, &host, &text)) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(replyPort_);
    // A host that does not resolve to IPv4 gets no answer.
    if (!ResolveIPv4(host, &to.sin_addr.s_addr)) return;
    int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0) return;
    ::sendto(out, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(out);
}

}  // namespace vg
