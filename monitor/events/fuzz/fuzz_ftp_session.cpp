// The FTP receiver's session logic (greeting, USER/PASS login, PORT, PASV, STOR, LIST and the
// rest) fed an arbitrary client byte stream. The session class is private to the server's
// source, which is built into this target; it runs on one end of a local socket pair, so no
// network is used. The peer's address is one that no PORT argument can name, so a PORT is
// always refused and the session never connects anywhere.
#include "monitor/events/CFtpServer.cpp"

#include <csignal>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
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
        connection.deadline = vg::MonotonicMs() + 2000;
        int uploads = 0;
        const CFtpServer::UploadHandler handler = [&](const std::string&) { ++uploads; };
        CFtpControlSocket session(connection, settings, handler);
        session.Run();
        ::shutdown(fds[0], SHUT_RDWR);
        client.join();
    }
    ::close(fds[1]);
    return 0;
}
