// The FTP receiver's session logic (greeting, USER/PASS login, PORT, PASV, STOR, LIST and the
// rest) fed an arbitrary client byte stream. The session class is private to the server's
// source, which is built into this target; it runs on a loopback connection made here, so a
// PASV listens on 127.0.0.1 only. The peer's address is one that no PORT argument can name, so a
// PORT is always refused and the session never connects anywhere; the session's silence limit
// is short, so a PASV that nobody connects to costs little.
#include "monitor/events/CFtpServer.cpp"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// A connected pair of loopback TCP sockets: fds[0] the server's end, fds[1] the client's.
bool LoopbackPair(int fds[2]) {
    static const int listener = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0)
            return -1;
        return fd;
    }();
    if (listener < 0) return false;
    sockaddr_in at{};
    socklen_t length = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    fds[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fds[1] < 0) return false;
    if (::connect(fds[1], reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        (fds[0] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
        ::close(fds[1]);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const events::ReceiverSettings settings = [] {
        events::ReceiverSettings s;
        s.log = [](const std::string&) {};
        s.ftpLogin.user = "alarm";
        s.ftpLogin.password = "secret";
        std::signal(SIGPIPE, SIG_IGN);
        return s;
    }();
    int fds[2];
    if (!LoopbackPair(fds)) return 0;
    // Every wait of the client is bounded, and the end of the session wakes it (its socket is
    // shut down there): on a slow machine the client may be late, but it never reads as a hang.
    const timeval bound{2, 0};
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // The client: sends the input, half-closes, reads every reply until the session ends.
    std::thread client([&] {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        ::shutdown(fds[1], SHUT_WR);
        char sink[4096];
        while (::recv(fds[1], sink, sizeof sink, 0) > 0) {
        }
    });
    {
        events::Connection connection;
        connection.socket = vg::Socket(fds[0]);
        connection.peer = "fuzz-peer";
        connection.silenceLimitMs = 100;
        connection.lastHeard = vg::MonotonicMs();
        int uploads = 0;
        const CFtpServer::UploadHandler handler = [&](const std::string&) { ++uploads; };
        CFtpControlSocket session(connection, settings, handler);
        session.Run();
        ::shutdown(fds[0], SHUT_RDWR);
        ::shutdown(fds[1], SHUT_RDWR);  // the client has nothing left to wait for
        client.join();
    }
    ::close(fds[1]);
    return 0;
}
