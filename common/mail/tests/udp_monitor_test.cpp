/*
 * Checks how CUdpMonitorSocket splits a datagram of the form host-text and where it sends the
 * text. The table test feeds ParseRequest accepted and refused inputs and compares the host and
 * text it fills in. The loopback test opens a relay, sends it three requests and reads what
 * reaches the reply port given to Open.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/mail/UdpMonitorSocket.h"
#include "platform/Socket.h"

using namespace vg;

TEST(UdpMonitor, ParseTable) {
    // ok says whether ParseRequest must accept the input; host and text are compared only when it
    // does.
    struct Case { const char* in; bool ok; const char* host; const char* text; };
    const Case cases[] = {
        {"10.0.0.5-ping", true, "10.0.0.5", "ping"},
        {"monitor-host-ok", true, "monitor", "host-ok"},
        {"10.0.0.5-alive and well", true, "10.0.0.5", "alive"},
        {"10.0.0.5", false, "", ""},          // no "-": nothing is sent
        {"10.0.0.5-", false, "", ""},         // nothing after it
        {"-ping", false, "", ""},
        {"10.0.0.5-abcdefghijklmnopqrstuvwxyz", false, "", ""},  // text over 19 characters
    };
    for (const auto& c : cases) {
        std::string host, text;
        EXPECT_EQ(CUdpMonitorSocket::ParseRequest(c.in, strlen(c.in), &host, &text), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(text, c.text);
        }
    }
    // A 60-character host followed by a valid text must still be refused.
    std::string longHost(60, 'h');
    longHost += "-ping";
    std::string h, t;
    EXPECT_FALSE(CUdpMonitorSocket::ParseRequest(longHost.data(), longHost.size(), &h, &t));
}

TEST(UdpMonitor, AnswersToTheNamedHostsReplyPort) {
    // The monitor's receiving socket on loopback stands in for port 9992 of the monitoring host.
    int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
    // back as the reply port.
    ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
    uint16_t replyPort = ntohs(a.sin_port);

    CUdpMonitorSocket relay;
    ASSERT_TRUE(relay.Open("127.0.0.1", 0, replyPort));
    int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The relay is reached through the port LocalPort reports, not through a fixed one.
    to.sin_port = htons(relay.LocalPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const char* req : {"127.0.0.1-nothing after", "127.0.0.1", "localhost-alive"}) {
        ::sendto(tx, req, strlen(req), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    Socket rxs(rx);
    char buf[64];
    // Replies are expected in send order: the first request yields its first word and the second
    // yields nothing, so the next datagram must come from the third request.
    long n = rxs.Receive(buf, sizeof(buf), 3000);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), "nothing");
    n = rxs.Receive(buf, sizeof(buf), 3000);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), "alive");  // the datagram without a text sent nothing
    ::close(tx);
    relay.Close();
}
