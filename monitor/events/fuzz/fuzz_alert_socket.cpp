// The alert-socket receiver fed arbitrary texts by a peer on the loopback network: the
// connection's reading, echo, cut at the first line end, at 1024 bytes and at a zero byte, and
// the match against the registered event texts. One listener on a free port serves every input.
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "monitor/events/CAlertSocketEventGenerator.h"

namespace {

class CountingListener : public EventListener {
public:
    void OnEvent(int32_t, std::time_t) override { ++events; }
    std::atomic<int> events{0};
};

struct Receiver {
    Receiver() {
        std::signal(SIGPIPE, SIG_IGN);
        events::ReceiverSettings s;
        s.bindAddress = "127.0.0.1";
        s.allowAnyFreePort = true;
        s.acceptAnyPeer = true;
        s.log = [](const std::string&) {};
        generator = std::make_unique<CAlertSocketEventGenerator>(s);
        for (const char* text : {"door", "Door ", "alarm\r\n", "gate"}) {
            const std::string d = std::string("ALERTSOCKETPORT=0;EVENTID=") + std::to_string(++ids) +
                                  ";EVENTSTRING=" + text + ";EVENTTYPE=2";
            generator->AddEvent(&listener, d, nullptr);
        }
        generator->Start("");
        port = generator->ListeningPort(0);
    }
    CountingListener listener;
    std::unique_ptr<CAlertSocketEventGenerator> generator;
    uint16_t port = 0;
    int ids = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Receiver receiver;
    if (receiver.port == 0) return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(receiver.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        // The echo, until the receiver closes the connection (it has then delivered the text).
        char sink[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
        }
    }
    ::close(fd);
    return 0;
}
