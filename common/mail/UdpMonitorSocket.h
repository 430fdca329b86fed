#pragma once
// A small datagram responder: a monitoring tool sends "host-text" to port 9991 and the recorder
// sends the text back to port 9992 of that host, showing that the process is alive.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace vg {

class CUdpMonitorSocket {
public:
    static constexpr uint16_t kListenPort = 9991;
    static constexpr uint16_t kReplyPort = 9992;
    static constexpr size_t kMaxHost = 51;  // longer hosts or texts are refused
    static constexpr size_t kMaxText = 19;

    CUdpMonitorSocket() = default;
    ~CUdpMonitorSocket() { Close(); }
    CUdpMonitorSocket(const CUdpMonitorSocket&) = delete;
    CUdpMonitorSocket& operator=(const CUdpMonitorSocket&) = delete;

    // Binds address:listenPort (address "" = every local address) and starts answering on a
    // thread of its own. replyPort is where answers go (9992; tests use their own).
    bool Open(const std::string& address = "", uint16_t listenPort = kListenPort, uint16_t replyPort = kReplyPort);
    void Close();
    uint16_t LocalPort() const;

    // Splits a request into host and text; false when it must not be answered.
    static bool ParseRequest(const char* data, size_t length, std::string* host, std::string* text);
    // Answers one request datagram (used by the receive loop).
    void OnReceive(const char* data, size_t length);

private:
    void Run();
    int fd_ = -1;
    int wakeFd_ = -1;
    uint16_t replyPort_ = kReplyPort;
    std::thread thread_;
};

}  // namespace vg
