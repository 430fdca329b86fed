// Network utilities: echo packets, error texts, the time protocol against a local server, and a
// real ping of the loopback address where the machine allows an ICMP socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "steward/network/IcmpEcho.h"
#include "steward/network/IpixLoader.h"
#include "steward/network/NetTools.h"
#include "steward/network/ResText.h"
#include "steward/device/tests/DeviceTestSupport.h"

namespace steward {
namespace {

sockaddr_in Loopback() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

TEST(IcmpEcho, ChecksumOfKnownWordsAndOddLength) {
    // The worked example of the Internet checksum: words 0001 f203 f4f5 f6f7 sum to 0xddf2.
    const uint8_t words[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(Checksum(words, sizeof words), 0x220d);
    // An odd last byte counts as the high byte of a word.
    const uint8_t odd[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(Checksum(odd, sizeof odd), static_cast<uint16_t>(~(0x1234 + 0x5600)));
    // A packet carrying its own checksum sums to zero.
    uint8_t request[33];
    BuildEchoRequest(request, sizeof request, 0xBEEF, 7, 1234);
    EXPECT_EQ(Checksum(request, sizeof request), 0);
}

TEST(IcmpEcho, RequestLayout) {
    uint8_t request[20];
    FillEchoRequest(request, sizeof request, 0x1234, 0x0102, 0);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[2] | request[3], 0);  // checksum left 0
    EXPECT_EQ(request[4], 0x12);
    EXPECT_EQ(request[5], 0x34);
    EXPECT_EQ(request[6], 0x01);
    EXPECT_EQ(request[7], 0x02);
    for (size_t i = 12; i < sizeof request; ++i) EXPECT_EQ(request[i], 0x45) << i;
}

// A reply as a raw socket delivers it (20-byte IP header first) or as a datagram socket does.
std::vector<uint8_t> Reply(bool withIpHeader, uint8_t type, uint16_t id, uint16_t sequence, uint32_t stamp) {
    std::vector<uint8_t> icmp(32);
    BuildEchoRequest(icmp.data(), icmp.size(), id, sequence, stamp);
    icmp[0] = type;
    if (!withIpHeader) return icmp;
    std::vector<uint8_t> packet(20, 0);
    packet[0] = 0x45;
    packet[9] = 1;  // protocol ICMP
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

TEST(IcmpEcho, DecodeReplyWithAndWithoutIpHeader) {
    test::StewardTexts texts;
    for (bool withHeader : {true, false}) {
        SCOPED_TRACE(withHeader ? "with IP header" : "without IP header");
        CNetTools tools;
        tools.echoId = 0x4242;
        tools.clockMs = [] { return 5040u; };
        std::string text;
        auto ok = Reply(withHeader, 0, 0x4242, 3, 5000);
        EXPECT_TRUE(tools.DecodeReply(text, ok.data(), ok.size(), Loopback()));
        EXPECT_EQ(tools.LastRoundTrip(), 40);
        if (texts.Loaded()) {
            EXPECT_EQ(text, std::to_string(ok.size()) + " bytes from 127.0.0.1: sequence 3, time 40 ms");
        }

        const EchoReply parsed = ParseEchoReply(ok.data(), ok.size(), 0x4242);
        EXPECT_EQ(parsed.status, EchoReply::Ok);
        EXPECT_EQ(parsed.sequence, 3);
        EXPECT_EQ(parsed.headerLength, withHeader ? 20u : 0u);

        auto request = Reply(withHeader, 8, 0x4242, 3, 5000);  // our own request seen on a raw socket
        EXPECT_FALSE(tools.DecodeReply(text, request.data(), request.size(), Loopback()));
        EXPECT_EQ(ParseEchoReply(request.data(), request.size(), 0x4242).status, EchoReply::NotEchoReply);

        auto other = Reply(withHeader, 0, 0x4243, 3, 5000);
        EXPECT_FALSE(tools.DecodeReply(text, other.data(), other.size(), Loopback()));
        EXPECT_EQ(ParseEchoReply(other.data(), other.size(), 0x4242).status, EchoReply::OtherIdentifier);

        // Cut inside the ICMP header: too short, whatever the bytes say.
        const size_t cut = (withHeader ? 20 : 0) + 7;
        EXPECT_FALSE(tools.DecodeReply(text, ok.data(), cut, Loopback()));
        EXPECT_EQ(ParseEchoReply(ok.data(), cut, 0x4242).status, EchoReply::TooShort);
    }
    // An IP header length larger than the packet is too short, not a read past its end.
    uint8_t lying[12] = {0x4F};
    EXPECT_EQ(ParseEchoReply(lying, sizeof lying, 1).status, EchoReply::TooShort);
    EXPECT_EQ(ParseEchoReply(lying, 0, 1).status, EchoReply::TooShort);
}

TEST(NetTools, ErrorTextTable) {
    const struct {
        int code;
        unsigned id;
    } rows[] = {
        {10004, 161}, {10013, 175}, {10014, 167}, {10022, 168}, {10035, 174}, {10036, 162}, {10037, 163},
        {10038, 172}, {10047, 165}, {10048, 160}, {10049, 164}, {10050, 159}, {10051, 170}, {10055, 171},
        {10056, 169}, {10060, 173}, {10061, 166}, {10093, 158}, {10000, 176}, {0, 176},     {-1, 176},
        // The errno values of the same conditions.
        {ECONNREFUSED, 166}, {ETIMEDOUT, 173}, {ENETUNREACH, 170}, {EACCES, 175}, {EADDRINUSE, 160},
    };
    for (const auto& row : rows) EXPECT_EQ(CNetTools::ErrorTextId(row.code), row.id) << row.code;
}

TEST(NetTools, FillInTakesArgumentsInOrderAndNeverMore) {
    EXPECT_EQ(FillIn("%d bytes from %s: %u", {"32", "10.0.0.1", "7"}), "32 bytes from 10.0.0.1: 7");
    EXPECT_EQ(FillIn("%s and %s", {"one"}), "one and ");
    EXPECT_EQ(FillIn("100%% %ld", {"5"}), "100% 5");
    EXPECT_EQ(FillIn("%x stays", {"a"}), "%x stays");
}

// A one-shot time server on 127.0.0.1: sends bytes and closes.
class TimeServer {
public:
    explicit TimeServer(std::vector<uint8_t> bytes) {
        EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
        thread_ = std::thread([this, bytes] {
            vg::Socket peer = listener_.Accept(10000);
            if (peer.IsValid() && !bytes.empty()) peer.SendAll(bytes.data(), bytes.size(), 5000);
        });
    }
    ~TimeServer() { thread_.join(); }
    uint16_t Port() const { return listener_.LocalPort(); }

private:
    vg::Socket listener_;
    std::thread thread_;
};

TEST(NetTools, QueryTimeFromLocalServer) {
    CNetTools tools;
    unsigned error = 1;
    {
        TimeServer server({0xBC, 0x17, 0xC2, 0x00});  // 3155673600 s after 1900: 2000-01-01
        EXPECT_EQ(tools.QueryTime("127.0.0.1", server.Port(), 5000, &error), "Sat Jan  1 00:00:00 2000\n");
        EXPECT_EQ(error, 0u);
    }
    {
        TimeServer server({0xBC, 0x17});  // two bytes, then closed
        EXPECT_EQ(tools.QueryTime("127.0.0.1", server.Port(), 5000, &error), ResText(179));
        EXPECT_EQ(error, 179u);
    }
}

TEST(NetTools, QueryTimeFailuresNameTheirStep) {
    test::StewardTexts texts;
    ASSERT_TRUE(texts.Loaded());
    CNetTools tools;
    // A port nobody listens on: bind one, learn it, close it.
    uint16_t closedPort = 0;
    {
        vg::Socket s;
        ASSERT_TRUE(s.Listen("127.0.0.1", 0));
        closedPort = s.LocalPort();
    }
    unsigned error = 0;
    EXPECT_EQ(tools.QueryTime("127.0.0.1", closedPort, 2000, &error), "Cannot connect to the time server");
    EXPECT_EQ(error, 178u);
    EXPECT_EQ(tools.QueryTime("", 37, 2000, &error), "The time server's name cannot be resolved");
    EXPECT_EQ(error, 177u);
    EXPECT_EQ(CNetTools::ErrorText(10061), "The connection was refused");
}

TEST(NetTools, ProbePortAndLookups) {
    CNetTools tools;
    vg::Socket listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    ServiceInfo info;
    EXPECT_TRUE(tools.ProbePort("127.0.0.1", info, listener.LocalPort()));
    EXPECT_EQ(info.port, listener.LocalPort());
    EXPECT_FALSE(tools.ProbePort("", info, 80));
    EXPECT_EQ(tools.ResolveName("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(tools.ResolveName(""), ResText(152, {""}));
}

TEST(NetTools, PingLoopback) {
    CNetTools tools;
    const PingResult result = tools.Ping("127.0.0.1", 5000);
    if (result == PingResult::CannotPing) {
        GTEST_SKIP() << "this machine allows this user no ICMP socket (neither datagram nor raw): ping not tested";
    }
    EXPECT_EQ(result, PingResult::Answered);
    EXPECT_GE(tools.LastRoundTrip(), 0);
    EXPECT_LT(tools.LastRoundTrip(), 5000);
    // A text that is no dotted address gets no answer, and the time is -1 again.
    EXPECT_EQ(tools.Ping("not-an-address", 200), PingResult::NoAnswer);
    EXPECT_EQ(tools.LastRoundTrip(), -1);
}

TEST(IpixLoader, WithoutTheLibraryNothingIsBound) {
    CIpixLoader loader;
    EXPECT_FALSE(loader.Load());
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(loader.Configuration(), nullptr);
}

}  // namespace
}  // namespace steward
