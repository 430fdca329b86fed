#pragma once
// The local message bus: registered window messages between the programs of one user.
//
// Every window that other programs may address opens a BusEndpoint named by its window title
// ("Kivo Camera Recorder", "Kivo HTTP Server") or by a registration token. An endpoint is a Unix
// datagram socket in <runtime folder>/bus/ (folder mode 0700); a message carries its registered
// name, two integers and the sender's endpoint name. Only processes of the same user may talk:
// the folder is private and the receiver checks the sender's credentials (SO_PASSCRED) on every
// datagram. A post never blocks the sender (a full receiver queue drops the message and the post
// reports false); a send that awaits an answer gives up after its time-out.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vg {

// Registered message numbers (0xC000 to 0xFFFF): the same name gives the same number in every
// module of the process (derived from the name). Numbers never travel between processes: names do.
uint32_t RegisterWindowMessage(const std::string& name);
// The name of a registered number, empty when the number is not registered.
std::string RegisteredMessageName(uint32_t id);

struct BusMessage {
    std::string name;    // registered message name
    int64_t wParam = 0;
    int64_t lParam = 0;
    std::string from;    // sender's endpoint name (a reply endpoint for sends)
    bool wantsAnswer = false;
    uint32_t serial = 0;
    pid_t senderPid = 0;
    uid_t senderUid = 0;
};

// The folder that holds the endpoints (created 0700 when missing), ending in "/".
std::string BusFolder();
// The socket path of an endpoint name: the name percent-encoded into a safe file name; empty
// when the path would not fit a Unix socket address.
std::string BusEndpointPath(const std::string& name);

class BusEndpoint {
public:
    BusEndpoint() = default;
    ~BusEndpoint();
    BusEndpoint(const BusEndpoint&) = delete;
    BusEndpoint& operator=(const BusEndpoint&) = delete;

    // Opens the endpoint. Fails when a live endpoint of that name exists; a stale socket file
    // left by a process that died is replaced.
    bool Open(const std::string& name, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }
    // Readable when a datagram waits (for QSocketNotifier or poll).
    int Fd() const { return fd_; }

    // Takes the next message, waiting up to timeoutMs (0: only what is there). Datagrams that
    // are malformed or come from another user are dropped and never returned.
    std::optional<BusMessage> Receive(int timeoutMs = 0);
    // Answers a message that wants an answer; false when it did not or the asker is gone.
    bool Answer(const BusMessage& message, int64_t result);

    // Counters for tests and the log: datagrams dropped as foreign or malformed.
    unsigned RejectedCount() const { return rejected_; }

private:
    int fd_ = -1;
    std::string name_;
    std::string path_;
    dev_t fileDev_ = 0;  // the socket file this endpoint bound (removed at Close only if still it)
    ino_t fileIno_ = 0;
    unsigned rejected_ = 0;
};

// Posts to the endpoint named `to`; never blocks. false when no such endpoint exists or its
// queue is full. `from` names the sender's endpoint (may be empty).
bool BusPost(const std::string& to, const std::string& message, int64_t wParam, int64_t lParam,
             const std::string& from = {});
// Sends and waits up to timeoutMs for the answer; nullopt on time-out or when there is no
// such endpoint. The answer comes back to a private endpoint of this call ("reply-<pid>-<n>"),
// which is what the receiver sees as the sender.
std::optional<int64_t> BusSend(const std::string& to, const std::string& message, int64_t wParam,
                               int64_t lParam, int timeoutMs);
// The names of the endpoints whose socket files exist now (a stale one makes a post fail).
std::vector<std::string> BusEndpoints();
// Posts to every endpoint except `from`; returns how many accepted the message.
int BusBroadcast(const std::string& message, int64_t wParam, int64_t lParam, const std::string& from);

}  // namespace vg
