#include "monitor/events/ConnectionServer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace events {

namespace {

// Waits for events on fd until the deadline, or for the wake descriptor. 1 ready, 0 deadline,
// -1 error, -3 woken. Once the deadline has passed, what is ready already still counts: a peer
// whose bytes are waiting was not silent.
int WaitFor(int fd, short events, int64_t deadline, int wakeFd) {
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int64_t left = std::max<int64_t>(0, deadline - vg::MonotonicMs());
        int r = ::poll(p, count, int(std::min<int64_t>(left, INT32_MAX)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (count == 2 && p[1].revents != 0) return -3;
        if (r == 0) return 0;
        return 1;
    }
}

}  // namespace

WakeFd::WakeFd() { fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

WakeFd::~WakeFd() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeFd::Signal() {
    if (fd_ < 0) return;
    uint64_t one = 1;
    ssize_t r = ::write(fd_, &one, sizeof(one));
    (void)r;
}

void WakeFd::Reset() {
    if (fd_ < 0) return;
    uint64_t value = 0;
    ssize_t r = ::read(fd_, &value, sizeof(value));
    (void)r;
}

int Connection::Remaining() const {
    if (hasty) return 0;
    const int64_t left = lastHeard + silenceLimitMs - vg::MonotonicMs();
    return left > 0 ? int(std::min<int64_t>(left, INT32_MAX)) : 0;
}

long Connection::ReceiveOn(vg::Socket& from, void* buffer, size_t capacity) {
    if (!from.IsValid()) return -1;
    for (;;) {
        const int w = WaitFor(from.Fd(), POLLIN, vg::MonotonicMs() + Remaining(), wakeFd);
        if (w == -3 || Stopping()) return -3;
        if (w == 0) return -2;
        if (w < 0) return -1;
        const ssize_t n = ::recv(from.Fd(), buffer, capacity, MSG_DONTWAIT);
        if (n > 0) lastHeard = vg::MonotonicMs();
        if (n >= 0) return long(n);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (Remaining() > 0) continue;
            return -2;
        }
        return -1;
    }
}

bool Connection::SendOn(vg::Socket& to, const std::string& text) const {
    if (Stopping()) return false;
    const int left = Remaining();
    if (left <= 0 && !hasty) return false;
    return to.SendAll(text, left);
}

bool Connection::Connect(vg::Socket& out, const std::string& host, uint16_t port) const {
    out.Close();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    vg::Socket socket(fd);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (r != 0 && errno != EINPROGRESS) return false;
    if (r != 0) {
        if (WaitFor(fd, POLLOUT, vg::MonotonicMs() + Remaining(), wakeFd) != 1) return false;
        int soerr = 0;
        socklen_t len = sizeof(soerr);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) return false;
    }
    out = std::move(socket);
    return true;
}

vg::Socket Connection::Accept(const vg::Socket& listener) const {
    for (;;) {
        if (Stopping()) return vg::Socket();
        int left = Remaining();
        if (left <= 0) return vg::Socket();
        int status = 0;
        vg::Socket s = listener.Accept(left, wakeFd, &status);
        if (status == 1) return s;
        if (status < 0) return vg::Socket();
    }
}

void Connection::FinishSending(vg::Socket& s) const {
    if (!s.IsValid()) return;
    // There is no readiness event for "the send queue is empty": look at it a few times a second
    // (only a connection that still has unsent bytes waits here at all).
    bool watchSocket = true;
    for (;;) {
        // A connection the peer reset has ended: nothing more goes out, although the count of
        // unacknowledged bytes below stays where the reset left it.
        tcp_info info{};
        socklen_t infoLength = sizeof(info);
        if (::getsockopt(s.Fd(), IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0 && info.tcpi_state == TCP_CLOSE)
            return;
        int queued = 0;
        if (::ioctl(s.Fd(), SIOCOUTQ, &queued) != 0 || queued <= 0) return;
        if (Remaining() <= 0 || Stopping()) break;
        // The socket itself wakes the wait when the peer resets it. A hang-up that is not a reset
        // (both directions shut, bytes still unacknowledged) is not watched again, so this never
        // spins.
        pollfd p[2] = {{s.Fd(), 0, 0}, {wakeFd, POLLIN, 0}};
        pollfd* first = watchSocket ? p : p + 1;
        const int count = int(watchSocket) + (wakeFd >= 0 ? 1 : 0);
        ::poll(first, nfds_t(count), std::min(Remaining(), 20));
        if (p[0].revents & (POLLHUP | POLLERR)) watchSocket = false;
    }
    linger abortive{1, 0};
    ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
}

std::string Connection::SilenceNote() const {
    return "connection from " + peer + " ended: nothing came from it for " +
           std::to_string((silenceLimitMs + 999) / 1000) + " s";
}

void Connection::EndExchange() {
    if (!exchangeEnded) return;
    auto ended = std::move(exchangeEnded);
    exchangeEnded = nullptr;
    ended();
}

bool Connection::CloseGracefully(size_t maxDiscard) {
    if (!socket.IsValid()) return false;
    if (::shutdown(socket.Fd(), SHUT_WR) != 0) return false;
    char buffer[1024];
    size_t discarded = 0;
    bool ok = true;
    for (;;) {
        const long n = ReceiveOn(socket, buffer, sizeof(buffer));
        if (n == 0) break;
        discarded += size_t(std::max(n, 0L));
        // A peer that never stops sending is no reason to stay: the socket goes with its bytes.
        if (n < 0 || discarded > maxDiscard) {
            ok = false;
            break;
        }
    }
    // Shut down rather than closed: a connection's descriptor is closed by its server once the
    // thread has been joined, so a concurrent Stop never touches a reused descriptor.
    socket.ShutdownBoth();
    return ok;
}

std::string PortProblemText(const std::string& receiver, int port, const std::string& reason) {
    std::string text = receiver + " cannot open port " + std::to_string(port);
    if (!reason.empty()) text += " (" + reason + ")";
    if (port > 0 && port < 1024)
        text += ". Ports below 1024 may only be opened by root: set a port of 1024 or above for this receiver, "
                "or give the program the bind capability (setcap cap_net_bind_service=+ep Virered)";
    return text;
}

CConnectionServer::~CConnectionServer() { Stop(); }

void CConnectionServer::WriteLog(const std::string& line) const {
    if (log_) log_(line);
}

bool CConnectionServer::Start(const Options& options, Handler handler, Refuser refuser, Log log,
                              std::string* error) {
    std::lock_guard<std::mutex> stopLock(stopMu_);
    if (acceptThread_.joinable() || listening_.load()) {
        if (error) *error = "already listening";
        return false;
    }
    if (wake_.Fd() < 0) {
        if (error) *error = "cannot create a wake descriptor";
        return false;
    }
    options_ = options;
    if (options_.maxConnections < 1) options_.maxConnections = 1;
    handler_ = std::move(handler);
    refuser_ = std::move(refuser);
    log_ = std::move(log);
    refusals_.SetSink([this](const std::string& line) { WriteLog(line); });
    std::string why;
    if (!listener_.Listen(options_.address, options_.port, options_.backlog, &why)) {
        startError_ = why;
        if (error) *error = "bind() failed - check address and port (" + why + ")";
        return false;
    }
    port_ = listener_.LocalPort();
    wake_.Reset();
    stopping_.store(false);
    listening_.store(true);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void CConnectionServer::AcceptLoop() {
    int failures = 0;
    while (!stopping_.load()) {
        int status = 0;
        // A bounded wait, so ended connection threads are joined even while nobody connects, and
        // a short one while connections wait for a place, which the end of an exchange frees.
        vg::Socket socket = listener_.Accept(waiting_.empty() ? 200 : 10, wake_.Fd(), &status);
        if (status == -2 || stopping_.load()) break;
        Reap(false);
        StartWaiting();
        if (status == 0) continue;
        if (status < 0) {
            ++failures;
            WriteLog(std::string("accept() failed: ") + std::strerror(errno));
            if (options_.maxAcceptFailures > 0 && failures >= options_.maxAcceptFailures) {
                WriteLog("Listener socket exceeded max number of accept() retries");
                break;
            }
            // Out of descriptors, say: do not spin.
            ::poll(nullptr, 0, 10);
            continue;
        }
        failures = 0;
        const std::string peer = socket.PeerAddress();
        if (options_.admit && !options_.admit(peer)) {
            Refuse(socket, "Connection from " + peer + ", which may not raise alarms here, refused");
            continue;
        }
        // A connection over a limit waits for a place rather than being turned away: a device
        // that sends several alarm texts at once has each of them in the kernel already, and a
        // socket closed unread would lose the alarm without its sender ever knowing. Connections
        // of one address start in the order they came.
        const bool peerWaits = std::any_of(waiting_.begin(), waiting_.end(),
                                           [&](const Waiting& w) { return w.peer == peer; });
        if (!peerWaits && TakePlace(peer)) {
            StartConnection(std::move(socket), peer);
        } else if (waiting_.size() < size_t(options_.maxConnections) || MakeRoomFor(peer)) {
            waiting_.push_back(Waiting{std::move(socket), peer, vg::MonotonicMs()});
        } else {
            Refuse(socket, active_.load() >= options_.maxConnections
                               ? "Too many worker threads, closing socket. (" + peer + ")"
                               : "Too many connections from " + peer + ", closing socket.");
        }
    }
    // The server stops: a connection still waiting for a place hears the refusal (its peer
    // learns the alarm was not taken) rather than an unexplained close, and the log says so.
    for (Waiting& w : waiting_)
        Refuse(w.socket, "Connection from " + w.peer + " found no place before the receiver stopped, closing socket.");
    waiting_.clear();
    listening_.store(false);
}

bool CConnectionServer::TakePlace(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mu_);
    if (active_.load() >= options_.maxConnections) return false;
    if (options_.maxPerAddress > 0 && perPeer_[peer] >= options_.maxPerAddress) return false;
    ++perPeer_[peer];
    active_.fetch_add(1);
    return true;
}

bool CConnectionServer::MakeRoomFor(const std::string& peer) {
    std::map<std::string, int> counts;
    for (const Waiting& w : waiting_) ++counts[w.peer];
    const int mine = counts.count(peer) ? counts[peer] : 0;
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // An address gives a place up only when it still holds at least as many as this one after,
    // so the shares even out and never swap.
    if (most == counts.end() || most->second <= mine + 1) return false;
    const std::string holder = most->first;
    auto last = std::find_if(waiting_.rbegin(), waiting_.rend(), [&](const Waiting& w) { return w.peer == holder; });
    Refuse(last->socket, "Too many connections from " + holder + ", closing socket.");
    waiting_.erase(std::next(last).base());
    return true;
}

void CConnectionServer::StartWaiting() {
    const int64_t now = vg::MonotonicMs();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // An address whose first waiting connection cannot start yet keeps its later ones
        // waiting behind it.
        const bool earlierOfPeerWaits =
            std::any_of(waiting_.begin(), it, [&](const Waiting& w) { return w.peer == it->peer; });
        if (!earlierOfPeerWaits && TakePlace(it->peer)) {
            StartConnection(std::move(it->socket), it->peer);
            it = waiting_.erase(it);
        } else if (now - it->since >= options_.silenceLimitMs) {
            Refuse(it->socket, "Connection from " + it->peer + " found no place within " +
                                   std::to_string((options_.silenceLimitMs + 999) / 1000) + " s, closing socket.");
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
}

void CConnectionServer::StartConnection(vg::Socket socket, const std::string& peer) {
    auto record = std::make_unique<Record>();
    record->connection.socket = std::move(socket);
    record->connection.peer = peer;
    record->connection.silenceLimitMs = options_.silenceLimitMs;
    record->connection.lastHeard = vg::MonotonicMs();
    record->connection.wakeFd = wake_.Fd();
    record->connection.stopping = &stopping_;
    Record* raw = record.get();
    raw->connection.exchangeEnded = [this, raw] { ExchangeEnded(*raw); };
    try {
        raw->thread = std::thread([this, raw] {
            try {
                handler_(raw->connection);
            } catch (...) {
                WriteLog("connection handler failed");
            }
            raw->connection.EndExchange();
            raw->connection.FinishSending(raw->connection.socket);
            raw->connection.socket.ShutdownBoth();
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (raw->finishing) --finishing_;
            }
            raw->done.store(true);
        });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (--perPeer_[peer] <= 0) perPeer_.erase(peer);
        }
        active_.fetch_sub(1);
        WriteLog("Could not start worker thread, closing socket");
        return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    records_.push_back(std::move(record));
}

void CConnectionServer::ExchangeEnded(Record& record) {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string& peer = record.connection.peer;
    if (--perPeer_[peer] <= 0) perPeer_.erase(peer);
    active_.fetch_sub(1);
    if (finishing_ < options_.maxConnections) {
        ++finishing_;
        record.finishing = true;
    } else {
        record.connection.hasty = true;
    }
}

void CConnectionServer::Refuse(vg::Socket& socket, const std::string& line) {
    refusals_.Write(line);
    if (refuser_) refuser_(socket);
    ::shutdown(socket.Fd(), SHUT_RDWR);
    socket.Close();
}

void CConnectionServer::Reap(bool all) {
    std::list<std::unique_ptr<Record>> ended;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = records_.begin(); it != records_.end();) {
            if (all || (*it)->done.load()) {
                ended.push_back(std::move(*it));
                it = records_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& record : ended)
        if (record->thread.joinable()) record->thread.join();
}

size_t CConnectionServer::ThreadCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return records_.size();
}

void CConnectionServer::Stop() {
    std::lock_guard<std::mutex> stopLock(stopMu_);
    stopping_.store(true);
    wake_.Signal();
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        // Connection sockets stay open until their records are joined, so shutting them down
        // here cannot hit a descriptor that was reused.
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& record : records_)
            if (!record->done.load()) record->connection.socket.ShutdownBoth();
    }
    Reap(true);
    listener_.Close();
    listening_.store(false);
    refusals_.Flush();
}

}  // namespace events
