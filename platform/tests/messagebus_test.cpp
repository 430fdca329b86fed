/*
 * Tests for the message bus: registered message numbers, named endpoints that are datagram socket
 * files in a per-user bus folder, and post, send, answer and broadcast between them. Each fixture
 * test points XDG_RUNTIME_DIR at a fresh temporary folder, so BusFolder and BusEndpointPath
 * resolve inside it. A message reaches an endpoint only after it is opened and is taken by Receive
 * with a time-out in milliseconds. The last test writes raw datagrams straight to an endpoint's
 * socket to check that malformed ones and those of another user are counted as rejected, never
 * delivered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/MessageBus.h"
#include "platform/tests/TempFolder.h"

namespace {

using vg::test::ScopedEnv;
using vg::test::TempFolder;

// Every test gets its own runtime folder, so parallel tests never see each other's endpoints.
class MessageBusTest : public ::testing::Test {
protected:
    // Declared before env, so the folder exists when env reads its path and is removed only after
    // env has put the variable back.
    TempFolder runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
};

// Registered numbers lie in 0xC000-0xFFFF, the same name always maps to the same number, and the
// number maps back to its name.
TEST(RegisteredMessages, SameNameSameNumberDistinctNamesDistinctNumbers) {
    const char* names[] = {"Fernstead New Image Registration", "Fernstead New Image Notification",
                           "Fernstead Ptz Notification",       "Strata Release Database",
                           "Strata Reconnect Database",        "Orn Doduduv Closing",
                           "Strata Application Shutdown",      "Pv_AudioQueue_Status"};
    std::set<uint32_t> ids;
    for (const char* name : names) {
        uint32_t id = vg::RegisterWindowMessage(name);
        EXPECT_GE(id, 0xC000u);
        EXPECT_LE(id, 0xFFFFu);
        EXPECT_EQ(id, vg::RegisterWindowMessage(name));
        EXPECT_EQ(vg::RegisteredMessageName(id), name);
        ids.insert(id);
    }
    // Eight distinct names must yield eight distinct numbers in the set.
    EXPECT_EQ(ids.size(), std::size(names));
    // An empty name registers nothing and gives 0.
    EXPECT_EQ(vg::RegisterWindowMessage(""), 0u);
}

TEST_F(MessageBusTest, PostReachesTheNamedEndpointWithSenderAndCredentials) {
    vg::BusEndpoint server;
    ASSERT_TRUE(server.Open("Kivo HTTP Server"));
    struct stat st;
    // The bus folder exists once an endpoint is open and is closed to every user but its owner
    // (mode 0700).
    ASSERT_EQ(::stat(vg::BusFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(vg::BusPost("Kivo HTTP Server", "Strata Release Database", 7, -3, "Kivo Camera Recorder"));
    auto m = server.Receive(1000);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "Strata Release Database");
    EXPECT_EQ(m->wParam, 7);
    EXPECT_EQ(m->lParam, -3);
    EXPECT_EQ(m->from, "Kivo Camera Recorder");
    // A post asks for no answer; the sender's process and user come with the datagram and must
    // match this process.
    EXPECT_FALSE(m->wantsAnswer);
    EXPECT_EQ(m->senderPid, ::getpid());
    EXPECT_EQ(m->senderUid, ::getuid());
    // One post is delivered once: the queue is empty afterwards.
    EXPECT_FALSE(server.Receive(0));

    auto names = vg::BusEndpoints();
    EXPECT_NE(std::find(names.begin(), names.end(), "Kivo HTTP Server"), names.end());
}

TEST_F(MessageBusTest, PostToAMissingEndpointFailsAndSecondOpenOfALiveNameFails) {
    EXPECT_FALSE(vg::BusPost("nobody", "Strata Release Database", 0, 0));
    vg::BusEndpoint a, b;
    ASSERT_TRUE(a.Open("viewer"));
    std::string error;
    // A name held by a live endpoint cannot be opened twice, and the reason comes back in the
    // error text.
    EXPECT_FALSE(b.Open("viewer", &error));
    EXPECT_NE(error.find("already open"), std::string::npos);
    a.Close();
    EXPECT_TRUE(b.Open("viewer"));  // the name is free again after a close
}

TEST_F(MessageBusTest, StaleSocketFileOfADeadProcessIsReplaced) {
    std::string path = vg::BusEndpointPath("stale");
    ASSERT_FALSE(path.empty());
    {
        // A socket bound and closed without unlinking, as a crashed process leaves it.
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    // The file exists but nothing reads from it, so the post fails.
    EXPECT_FALSE(vg::BusPost("stale", "x", 0, 0));
    vg::BusEndpoint endpoint;
    // Opening replaces the dead socket file instead of failing as for a live name.
    ASSERT_TRUE(endpoint.Open("stale"));
    EXPECT_TRUE(vg::BusPost("stale", "x", 1, 2));
    EXPECT_TRUE(endpoint.Receive(1000));
}

TEST_F(MessageBusTest, ClosingAnEndpointWhoseFileWasReplacedLeavesTheNewOwnerReachable) {
    vg::BusEndpoint first;
    ASSERT_TRUE(first.Open("viewer"));
    // The file is taken over (as when two processes replaced a stale file at the same moment).
    ASSERT_EQ(::unlink(vg::BusEndpointPath("viewer").c_str()), 0);
    vg::BusEndpoint second;
    ASSERT_TRUE(second.Open("viewer"));
    // Closing the first endpoint must not unlink the file that now belongs to the second.
    first.Close();
    EXPECT_TRUE(vg::BusPost("viewer", "Fernstead New Image Registration", 1, 0));
    EXPECT_TRUE(second.Receive(1000));
}

TEST_F(MessageBusTest, EndpointNamesNeverLeaveTheBusFolder) {
    const std::string folder = vg::BusFolder();
    for (const std::string name : {"../escape", "a/b", ".", "..", ".hidden", "/abs", "x%2Fy"}) {
        const std::string path = vg::BusEndpointPath(name);
        // Each path starts with the bus folder, and the part after it holds no '/' and never
        // starts with a dot, so it can name neither a subfolder, a parent nor a hidden file.
        ASSERT_EQ(path.rfind(folder, 0), 0u) << name;
        const std::string file = path.substr(folder.size());
        EXPECT_EQ(file.find('/'), std::string::npos) << name;
        EXPECT_NE(file[0], '.') << name;
        vg::BusEndpoint e;
        ASSERT_TRUE(e.Open(name)) << name;
        EXPECT_TRUE(vg::BusPost(name, "Fernstead New Image Registration", 0, 0));
        EXPECT_TRUE(e.Receive(1000)) << name;
    }
    // Distinct names stay distinct files; a name too long for a socket address has no path.
    EXPECT_NE(vg::BusEndpointPath("a/b"), vg::BusEndpointPath("a%2Fb"));
    // A socket address holds about a hundred bytes, so a 2000-letter name cannot be bound and has
    // no path.
    EXPECT_TRUE(vg::BusEndpointPath(std::string(2000, 'n')).empty());
}

TEST_F(MessageBusTest, SendReturnsTheAnswerOrTimesOut) {
    vg::BusEndpoint server;
    ASSERT_TRUE(server.Open("Kivo HTTP Server"));
    std::thread answerer([&] {
        auto m = server.Receive(3000);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->wantsAnswer);
        EXPECT_EQ(m->name, "Strata Release Database");
        // The answer 1 is what BusSend returns to the waiting caller.
        EXPECT_TRUE(server.Answer(*m, 1));
    });
    auto result = vg::BusSend("Kivo HTTP Server", "Strata Release Database", 0, 0, 3000);
    answerer.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 1);

    // Nobody answers: the send gives up after its time-out.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(vg::BusSend("Kivo HTTP Server", "Strata Reconnect Database", 0, 0, 200));
    auto took = std::chrono::steady_clock::now() - start;
    // A 10 ms margin below the 200 ms time-out allows for clock rounding; the 2 s bound shows the
    // send does not wait far longer.
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::seconds(2));
    // No such window: fails at once.
    EXPECT_FALSE(vg::BusSend("Kivo Realtimefeed Server", "Strata Application Shutdown", 0, 0, 5000));
}

TEST_F(MessageBusTest, PostNeverBlocksWhenTheReceiverDoesNotRead) {
    vg::BusEndpoint sleepy;
    ASSERT_TRUE(sleepy.Open("sleepy"));
    auto start = std::chrono::steady_clock::now();
    int accepted = 0, refused = 0;
    // The ternary picks which counter to increment for each post.
    for (int i = 0; i < 5000; ++i) (vg::BusPost("sleepy", "Fernstead New Image Notification", i, 0) ? accepted : refused)++;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_GT(accepted, 0);
    // A failed post is simply refused, so 5000 posts finish well inside three seconds.
    EXPECT_GT(refused, 0);  // the queue filled up and further posts were dropped, not waited on
}

TEST_F(MessageBusTest, BroadcastSkipsTheSender) {
    vg::BusEndpoint self, v1, v2;
    ASSERT_TRUE(self.Open("Kivo Camera Recorder"));
    ASSERT_TRUE(v1.Open("viewer one"));
    ASSERT_TRUE(v2.Open("viewer two"));
    // Three endpoints are open; the sender's own is skipped, so two are reached.
    EXPECT_EQ(vg::BusBroadcast("Fernstead New Image Registration", 2, 0, "Kivo Camera Recorder"), 2);
    EXPECT_TRUE(v1.Receive(1000));
    EXPECT_TRUE(v2.Receive(1000));
    EXPECT_FALSE(self.Receive(100));
}

TEST_F(MessageBusTest, DatagramsOfAnotherUserAndMalformedOnesAreDropped) {
    vg::BusEndpoint endpoint;
    ASSERT_TRUE(endpoint.Open("guarded"));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, vg::BusEndpointPath("guarded").c_str(), sizeof(addr.sun_path) - 1);

    // Garbage from this user, and a post without a message name, which no sender can make.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(::sendto(fd, "junk", 4, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 4);
    // Layout: 4-byte magic, 1-byte kind, 4-byte serial, two 8-byte parameters, then a 2-byte
    // length before the name and before the sender; 4+1+20+4 makes the 29 bytes checked below.
    std::string nameless = "VGB1";
    nameless += '\x01';                         // a post
    nameless.append(4 + 8 + 8, '\0');           // serial, wParam, lParam
    nameless.append(2 + 2, '\0');               // an empty name, an empty sender
    ASSERT_EQ(::sendto(fd, nameless.data(), nameless.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 29);
    EXPECT_FALSE(endpoint.Receive(100));
    // Both datagrams are dropped and counted, the first as garbage, the second for its empty
    // message name.
    EXPECT_EQ(endpoint.RejectedCount(), 2u);

    // Only root can give the child another user id.
    if (::getuid() != 0) {
        ::close(fd);
        GTEST_SKIP() << "the foreign-user case needs root to change the user of a child";
    }
    // A well-formed post sent by another user through a socket connected before the change.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // Exit code 2 marks a failed change of user, telling it apart from a failed send.
        if (::setresuid(65534, 65534, 65534) != 0) _exit(2);
        // Same bytes a post would carry; the receiver must drop it for the sender's user alone.
        const char magic[] = "VGB1";
        std::string bytes(magic, 4);
        bytes.push_back(1);
        uint32_t serial = 1;
        int64_t w = 0, l = 0;
        bytes.append(reinterpret_cast<char*>(&serial), 4);
        bytes.append(reinterpret_cast<char*>(&w), 8);
        bytes.append(reinterpret_cast<char*>(&l), 8);
        uint16_t n = 1;
        // A name of one letter, "x", and an empty sender: 30 bytes of a well-formed post in this
        // machine's byte order.
        bytes.append(reinterpret_cast<char*>(&n), 2);
        bytes += "x";
        uint16_t f = 0;
        bytes.append(reinterpret_cast<char*>(&f), 2);
        // _exit keeps the forked copy from running the fixture's teardown and the test framework's
        // exit handlers; its code is 0 only if the whole datagram went out.
        _exit(::send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(endpoint.Receive(200));
    // The datagram arrived well-formed, so the third rejection can rest on the sender's user
    // alone.
    EXPECT_EQ(endpoint.RejectedCount(), 3u);
}

}  // namespace
