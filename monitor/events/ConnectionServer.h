#pragma once
// A TCP listener with one thread per connection, as the alarm receivers need it:
// - the accept thread waits on the listening socket and a wake descriptor, so Stop ends it at
//   once (closing a listening socket does not wake accept on Linux);
// - whether a peer may raise alarms at all is decided at accept: a peer that may not is refused
//   there and never takes one of the limited connection threads;
// - at most maxConnections connections are in their exchange with a peer, and at most
//   maxPerAddress for one peer address, so idle peers of one address never shut out a device; a
//   further connection waits without a thread for a place (connections of one address in the
//   order they came), since a device that sends several alarm texts at once has them in the
//   kernel already and a socket closed unread loses its alarm silently. At most maxConnections
//   wait, shared between addresses (an address holding most of that room gives up its latest
//   waiting connection to an address holding less); one beyond that, one that finds no place
//   within the silence limit, or one still waiting when the server stops, is handed to the
//   refusal callback on the accept thread and closed. A
//   connection whose exchange has ended (the protocol's last reply is on its way, or the peer is
//   gone) no longer counts, so a device that sends one alarm a connection, one connection after
//   the other, is never refused;
// - lines a peer can provoke (refusals) are written once per minute with a count;
// - a peer may stay silent for at most the silence limit: every wait of a connection ends when
//   nothing came from the peer for that long (each byte received renews it), and also watches
//   the wake descriptor, so Stop ends all connection threads within moments. A peer that keeps
//   sending is bounded by what its protocol takes (a text, a line, a mail, an upload), never by
//   the time it takes.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/events/RepeatLimitedLog.h"
#include "platform/Socket.h"

namespace events {

// Owns an eventfd that stays readable once signalled; every wait of the server polls it.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    void Signal();
    void Reset();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// What a connection thread works with. The handler never closes the socket (it may shut it
// down); the server closes it once the thread has been joined.
struct Connection {
    vg::Socket socket;
    std::string peer;         // dotted IPv4 of the peer
    int silenceLimitMs = 30000;
    int64_t lastHeard = 0;    // monotonic ms of the last byte received from the peer (or of the accept)
    int wakeFd = -1;          // readable once the server stops
    const std::atomic<bool>* stopping = nullptr;
    // The exchange has ended while as many connections as may wait are finishing theirs: what is
    // left to send goes out only as far as the socket takes it at once.
    bool hasty = false;
    // Called once by EndExchange (the server gives the connection's places back).
    std::function<void()> exchangeEnded;

    bool Stopping() const { return stopping && stopping->load(); }
    // Milliseconds the peer may still stay silent (0 when its silence reached the limit, or hasty).
    int Remaining() const;
    // Receives into buffer, waiting until data arrives, the peer was silent for the limit or the
    // server stops; each byte received renews the limit. The byte count, 0 when the peer closed,
    // -1 on error, -2 when the peer was silent for the limit, -3 when stopping.
    long Receive(void* buffer, size_t capacity) { return ReceiveOn(socket, buffer, capacity); }
    long ReceiveOn(vg::Socket& from, void* buffer, size_t capacity);
    // Sends all of text while the peer's silence is within the limit; false when the peer is gone
    // or takes nothing for that long.
    bool Send(const std::string& text) { return SendOn(socket, text); }
    bool SendOn(vg::Socket& to, const std::string& text) const;
    // Connects a new socket to host:port within the silence limit (and stops when the server stops).
    bool Connect(vg::Socket& out, const std::string& host, uint16_t port) const;
    // Accepts one connection on a listening socket within the silence limit.
    vg::Socket Accept(const vg::Socket& listener) const;
    // Lets what was sent on s reach a peer that reads, within the silence limit; a peer that
    // stopped reading gets the socket reset instead, so its close does not keep the connection in
    // the kernel for minutes behind unsent bytes. Call before closing or shutting down s.
    void FinishSending(vg::Socket& s) const;
    // The exchange with the peer is over: the connection no longer counts against its address or
    // the server's limit. A handler calls it just before the protocol's last reply, so a client
    // that connects again as soon as it has that reply finds its place free; the server calls it
    // after the handler in any case. Only the first call counts.
    void EndExchange();
    // Ends the connection politely: shuts the sending direction, then discards what the peer still
    // sends until it closes, stays silent for the limit or has sent more than maxDiscard bytes,
    // then shuts the socket down. False when a step failed or the peer did not close.
    bool CloseGracefully(size_t maxDiscard);
    // The log line of a connection that ended because its peer stayed silent for the limit.
    std::string SilenceNote() const;
};

class CConnectionServer {
public:
    struct Options {
        std::string address;  // local address to bind; empty: every local address
        uint16_t port = 0;    // 0: any free port
        int backlog = 5;
        int maxConnections = 20;
        // Connection threads one peer address may hold at once.
        int maxPerAddress = 4;
        // How long a peer may stay silent before its connection ends.
        int silenceLimitMs = 30000;
        // The listener ends after this many failed accepts in a row (0: never).
        int maxAcceptFailures = 0;
        // Whether a peer (dotted IPv4) may raise alarms here; empty: every peer may.
        std::function<bool(const std::string& peer)> admit;
    };
    using Handler = std::function<void(Connection& connection)>;
    // Called on the accept thread for a connection over the limit; the socket is closed after.
    using Refuser = std::function<void(vg::Socket& socket)>;
    using Log = std::function<void(const std::string& line)>;

    CConnectionServer() = default;
    ~CConnectionServer();
    CConnectionServer(const CConnectionServer&) = delete;
    CConnectionServer& operator=(const CConnectionServer&) = delete;

    // Binds and listens, then starts the accept thread. False (and *error) when it cannot listen
    // or already runs.
    bool Start(const Options& options, Handler handler, Refuser refuser, Log log, std::string* error = nullptr);
    // Ends the accept thread and every connection thread; returns when all have ended.
    void Stop();

    bool IsListening() const { return listening_.load(); }
    // Why the last Start failed (the system's reason).
    const std::string& StartError() const { return startError_; }
    uint16_t Port() const { return port_; }
    // Connections in their exchange with a peer (the ones the limits count).
    int ActiveConnections() const { return active_.load(); }
    // Connection threads not yet joined (ended ones are joined by the accept thread soon after).
    size_t ThreadCount() const;

private:
    struct Record {
        Connection connection;
        std::thread thread;
        std::atomic<bool> done{false};
        bool finishing = false;  // counted in finishing_ (under mu_)
    };
    // A connection accepted over a limit, waiting (without a thread) for a place.
    struct Waiting {
        vg::Socket socket;
        std::string peer;
        int64_t since = 0;  // monotonic ms of its accept
    };
    void AcceptLoop();
    // Counts a connection of peer against the limits when they leave room; false when not.
    bool TakePlace(const std::string& peer);
    // Starts the thread of a connection that took its place.
    void StartConnection(vg::Socket socket, const std::string& peer);
    // The room where connections wait is full and one of peer comes: the address holding most of
    // the room gives up its latest waiting connection when it still holds at least as many as
    // peer after, so one address that fills the room never shuts out another's connections.
    // False when none gives one up.
    bool MakeRoomFor(const std::string& peer);
    // Starts the waiting connections that now find a place, in the order they came; one that
    // waited for the silence limit is refused.
    void StartWaiting();
    // A connection's exchange ended: its places go back; it waits for its last bytes to leave
    // only while fewer than maxConnections others do, so ended connections stay bounded too.
    void ExchangeEnded(Record& record);
    void Reap(bool all);
    void WriteLog(const std::string& line) const;
    // A refusal: logged through the repeat filter, handed to the refuser, closed.
    void Refuse(vg::Socket& socket, const std::string& line);

    Options options_;
    Handler handler_;
    Refuser refuser_;
    Log log_;
    vg::Socket listener_;
    uint16_t port_ = 0;
    std::string startError_;
    WakeFd wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listening_{false};
    std::atomic<int> active_{0};
    std::thread acceptThread_;
    mutable std::mutex mu_;
    std::list<std::unique_ptr<Record>> records_;
    std::map<std::string, int> perPeer_;  // connections in their exchange per peer address
    std::deque<Waiting> waiting_;         // accept thread only; at most maxConnections
    int finishing_ = 0;                   // ended exchanges still waiting for their last bytes to leave
    RepeatLimitedLog refusals_;
    std::mutex stopMu_;
};

// Why a receiver could not open its port, for the operator: the system's reason, and for a
// port below 1024 that only root (or a program given the bind capability) may open it.
std::string PortProblemText(const std::string& receiver, int port, const std::string& reason);

// The servers of one receiver kind, one per configured port, as the FTP and SMTP receivers
// keep them. The owner calls StopAll in its destructor, before its own members go.
template <class Server>
class ServerPorts {
public:
    Server* Find(int port) const {
        auto it = servers_.find(port);
        return it == servers_.end() ? nullptr : it->second.get();
    }
    void Add(int port, std::unique_ptr<Server> server) { servers_.emplace(port, std::move(server)); }
    void StopAll() {
        for (auto& [port, server] : servers_) server->Stop();
    }
    // The port the server of a configured port really listens on (0 when there is none).
    uint16_t ListeningPort(int port) const {
        const Server* server = Find(port);
        return server ? server->Port() : 0;
    }

private:
    std::map<int, std::unique_ptr<Server>> servers_;
};

}  // namespace events
