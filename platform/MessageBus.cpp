/*
 * Gives processes of one user named message endpoints as Unix datagram sockets in the private
 * "bus" folder of the runtime folder, with a file name derived from each endpoint name. BusPost
 * sends one encoded datagram and does not wait. BusSend opens a temporary "reply-" endpoint, puts
 * its name in the datagram's from field, and waits for an answer datagram that carries the same
 * serial. On the receiving side, Receive keeps only well-formed datagrams from the same user, and
 * Answer sends the result back to the from name. RegisterWindowMessage gives message names numbers
 * that agree in every module of the process.
 */
#include "platform/MessageBus.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/FileLock.h"

namespace vg {

namespace {

// Wire format of one datagram (little-endian host order; both ends are this machine):
//   "VGB1", kind (1 post, 2 send, 3 answer), serial u32, wParam i64, lParam i64,
//   name length u16, name bytes, from length u16, from bytes.
constexpr char kMagic[4] = {'V', 'G', 'B', '1'};
enum Kind : uint8_t { kPost = 1, kSend = 2, kAnswer = 3 };
constexpr size_t kMaxText = 1024;
// 4+1+4+8+8+2+1024+2+1024 = 2077 bytes, the largest frame Encode can produce from validated text.
constexpr size_t kMaxDatagram = 4 + 1 + 4 + 8 + 8 + 2 + kMaxText + 2 + kMaxText;

// byName and byId always change together under mu, so each is the inverse of the other.
struct Registry {
    std::mutex mu;
    std::map<std::string, uint32_t> byName;
    std::map<uint32_t, std::string> byId;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

void PutRaw(std::string& out, const void* data, size_t n) { out.append(static_cast<const char*>(data), n); }

// Integers are copied in host byte order. The u16 lengths are correct only because callers limit
// each text to kMaxText first.
std::string Encode(Kind kind, uint32_t serial, const std::string& name, int64_t w, int64_t l,
                   const std::string& from) {
    std::string out;
    out.reserve(32 + name.size() + from.size());
    PutRaw(out, kMagic, 4);
    out.push_back(static_cast<char>(kind));
    PutRaw(out, &serial, 4);
    PutRaw(out, &w, 8);
    PutRaw(out, &l, 8);
    uint16_t n = static_cast<uint16_t>(name.size());
    PutRaw(out, &n, 2);
    out += name;
    uint16_t f = static_cast<uint16_t>(from.size());
    PutRaw(out, &f, 2);
    out += from;
    return out;
}

// Fills m only on a frame that is exactly complete. Any missing byte, bad magic, unknown kind,
// empty or oversized name, or trailing byte gives false.
bool Decode(const char* data, size_t size, Kind* kind, BusMessage* m) {
    size_t pos = 0;
    // pos never exceeds size, so size - pos cannot wrap.
    auto take = [&](void* dst, size_t n) {
        if (size - pos < n) return false;
        std::memcpy(dst, data + pos, n);
        pos += n;
        return true;
    };
    char magic[4];
    uint8_t k = 0;
    uint16_t len = 0;
    if (!take(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
    if (!take(&k, 1) || k < kPost || k > kAnswer) return false;
    if (!take(&m->serial, 4) || !take(&m->wParam, 8) || !take(&m->lParam, 8)) return false;
    // A message has a name (no sender sends one without); the sender's may be empty.
    if (!take(&len, 2) || len == 0 || len > kMaxText || size - pos < len) return false;
    m->name.assign(data + pos, len);
    pos += len;
    if (!take(&len, 2) || len > kMaxText || size - pos < len) return false;
    m->from.assign(data + pos, len);
    pos += len;
    if (pos != size) return false;
    *kind = static_cast<Kind>(k);
    // Only a kSend frame asks for an answer. Posts and answers never do.
    m->wantsAnswer = (k == kSend);
    return true;
}

bool ValidText(const std::string& s) { return !s.empty() && s.size() <= kMaxText; }

// Keeps the same byte set as RuntimeFilePath and writes uppercase %XX, which is the only form
// DecodeName accepts. An empty name gives an empty string.
std::string EncodeName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (!out.empty() && out[0] == '.') out = "%2E" + out.substr(1);  // never a hidden or "." name
    return out;
}

// Reverses EncodeName. A '%' without two uppercase hex digits after it makes the whole file name
// undecodable.
std::optional<std::string> DecodeName(const std::string& file) {
    std::string out;
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] != '%') {
            out.push_back(file[i]);
            continue;
        }
        if (i + 2 >= file.size()) return std::nullopt;
        auto hexval = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = hexval(file[i + 1]), lo = hexval(file[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool MakeAddress(const std::string& path, sockaddr_un* addr, socklen_t* len) {
    if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.data(), path.size());
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Sends one datagram without blocking through a throw-away socket.
bool SendDatagram(const std::string& toName, const std::string& bytes) {
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(BusEndpointPath(toName), &addr, &len)) return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ssize_t n;
    do {
        n = ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&addr), len);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // The socket is non-blocking, so a receiver whose queue is full, or a socket file with nobody
    // bound to it, makes the send fail instead of wait. Only a datagram accepted whole counts as
    // sent.
    return n == static_cast<ssize_t>(bytes.size());
}

std::atomic<uint32_t> g_serial{1};
std::atomic<uint32_t> g_replyCounter{0};

}  // namespace

uint32_t RegisterWindowMessage(const std::string& name) {
    if (name.empty()) return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.byName.find(name);
    if (it != r.byName.end()) return it->second;
    // Every shared library of the tree has its own copy of this registry, so the number is
    // derived from the name (FNV-1a) and comes out the same in every module of the process.
    // Only a collision between two names moves the later one on to the next free number.
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    // h % 0x4000 is 0..0x3FFF, so the id lies in 0xC000..0xFFFF. Probing wraps from 0xFFFF to
    // 0xC000 and gives 0 once all 16384 numbers are taken.
    uint32_t id = 0xC000 + h % 0x4000;
    for (int probes = 0; r.byId.count(id) != 0; ++probes) {
        if (probes >= 0x4000) return 0;
        id = (id == 0xFFFF) ? 0xC000 : id + 1;
    }
    r.byName.emplace(name, id);
    r.byId.emplace(id, name);
    return id;
}

std::string RegisteredMessageName(uint32_t id) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.byId.find(id);
    return it == r.byId.end() ? std::string() : it->second;
}

// Once the runtime folder is known, returns the path whether or not mkdir succeeded. Open checks
// ownership and mode itself before it binds.
std::string BusFolder() {
    const std::string runtime = RuntimeFolder();
    if (runtime.empty()) return {};
    std::string folder = runtime + "bus/";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return folder;
    // The folder must be ours and private: a folder others can enter would let them talk to us.
    struct stat st;
    // Only a real folder owned by this user has its group and other bits removed. Anything else is
    // left as it is.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 0077) != 0) {
        ::chmod(folder.c_str(), 0700);
    }
    return folder;
}

// Empty when the name is empty or longer than kMaxText, when there is no runtime folder, or when
// the path would not fit in sun_path.
std::string BusEndpointPath(const std::string& name) {
    const std::string folder = BusFolder();
    if (!ValidText(name) || folder.empty()) return {};
    std::string path = folder + EncodeName(name);
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
    return path;
}

BusEndpoint::~BusEndpoint() { Close(); }

// Any earlier endpoint is closed first. fail closes the half-made socket so that fd_ stays -1
// after an error.
bool BusEndpoint::Open(const std::string& name, std::string* error) {
    Close();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    };
    std::string folder = BusFolder();
    struct stat st;
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        return fail("message bus folder " + folder + " is missing, not ours or not private");
    }
    std::string path = BusEndpointPath(name);
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(path, &addr, &len)) return fail("endpoint name empty or too long: " + name);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &one, sizeof(one));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        if (errno != EADDRINUSE) return fail(std::string("bind: ") + std::strerror(errno));
        // A socket file exists: live endpoint or one left by a process that died. A datagram
        // connect succeeds only when somebody is bound there.
        int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // A refused connect means the file was left by a closed endpoint, and only then is the
        // name reclaimed.
        bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        if (probe >= 0) ::close(probe);
        if (live) return fail("an endpoint named \"" + name + "\" is already open");
        struct stat fst;
        // Only a socket file is ever unlinked here, never a regular file or link placed under that
        // name.
        if (::lstat(path.c_str(), &fst) != 0 || !S_ISSOCK(fst.st_mode)) return fail("not a socket: " + path);
        ::unlink(path.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0)
            return fail(std::string("bind: ") + std::strerror(errno));
    }
    ::chmod(path.c_str(), 0600);
    struct stat own;
    if (::lstat(path.c_str(), &own) == 0) {
        // The identity of the bound file lets Close tell its own socket file from one that a later
        // endpoint bound under the same name.
        fileDev_ = own.st_dev;
        fileIno_ = own.st_ino;
    }
    name_ = name;
    path_ = path;
    return true;
}

void BusEndpoint::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        // Only our own file: another endpoint may have taken the name over meanwhile.
        struct stat st;
        if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == fileDev_ && st.st_ino == fileIno_)
            ::unlink(path_.c_str());
    }
    fileDev_ = 0;
    fileIno_ = 0;
    path_.clear();
    name_.clear();
}

// A negative timeout acts as 0: the queue is read once and nothing is waited for. Rejected
// datagrams are counted in rejected_ and skipped. The deadline is checked only once the queue is
// empty.
std::optional<BusMessage> BusEndpoint::Receive(int timeoutMs) {
    if (fd_ < 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        char buffer[kMaxDatagram + 1];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{buffer, sizeof(buffer)};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n >= 0) {
            const ucred* cred = nullptr;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                    c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                    cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
                }
            }
            BusMessage m;
            Kind kind;
            bool truncated = (msg.msg_flags & MSG_TRUNC) != 0;
            if (!cred || cred->uid != ::getuid() || truncated ||
                !Decode(buffer, static_cast<size_t>(n), &kind, &m) || kind == kAnswer) {
                ++rejected_;
                continue;
            }
            m.senderPid = cred->pid;
            m.senderUid = cred->uid;
            return m;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

// The answer goes to the endpoint named in message.from. It echoes the serial and name, and
// carries result in wParam.
bool BusEndpoint::Answer(const BusMessage& message, int64_t result) {
    if (!message.wantsAnswer || message.from.empty()) return false;
    return SendDatagram(message.from, Encode(kAnswer, message.serial, message.name, result, 0, name_));
}

bool BusPost(const std::string& to, const std::string& message, int64_t wParam, int64_t lParam,
             const std::string& from) {
    // from may be empty, which gives a post no receiver can answer. Its length is still capped so
    // that it fits the u16 field.
    if (!ValidText(to) || !ValidText(message) || from.size() > kMaxText) return false;
    return SendDatagram(to, Encode(kPost, g_serial++, message, wParam, lParam, from));
}

std::optional<int64_t> BusSend(const std::string& to, const std::string& message, int64_t wParam, int64_t lParam,
                               int timeoutMs) {
    if (!ValidText(to) || !ValidText(message)) return std::nullopt;
    BusEndpoint reply;
    // The pid and a per-process counter make each call's reply endpoint name unique. Destroying
    // reply on return closes it and unlinks its socket file.
    std::string token = "reply-" + std::to_string(::getpid()) + "-" + std::to_string(g_replyCounter++);
    if (!reply.Open(token)) return std::nullopt;
    uint32_t serial = g_serial++;
    if (!SendDatagram(to, Encode(kSend, serial, message, wParam, lParam, token))) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout acts as 0, so poll returns at once and the call gives up without an
        // answer.
        if (left.count() < 0) return std::nullopt;
        pollfd p{reply.Fd(), POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buffer[kMaxDatagram + 1];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{buffer, sizeof(buffer)};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t n = ::recvmsg(reply.Fd(), &msg, MSG_DONTWAIT);
        if (n < 0) continue;
        const ucred* cred = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        }
        BusMessage m;
        Kind kind;
        // Datagrams from another user or ones that fail to decode are dropped, and the wait goes
        // on until the deadline.
        if (!cred || cred->uid != ::getuid() || !Decode(buffer, static_cast<size_t>(n), &kind, &m)) continue;
        // The answer's wParam is the result. A datagram that is not the answer with this call's
        // serial is ignored.
        if (kind == kAnswer && m.serial == serial) return m.wParam;
    }
}

// Names of every socket file in the bus folder, in readdir order. Leftover sockets of closed
// endpoints and reply endpoints are included. Files whose names do not decode are skipped.
std::vector<std::string> BusEndpoints() {
    std::vector<std::string> names;
    std::string folder = BusFolder();
    if (folder.empty()) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string file = e->d_name;
        if (file == "." || file == "..") continue;
        struct stat st;
        if (::lstat((folder + file).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        if (auto name = DecodeName(file)) names.push_back(*name);
    }
    ::closedir(dir);
    return names;
}

int BusBroadcast(const std::string& message, int64_t wParam, int64_t lParam, const std::string& from) {
    int accepted = 0;
    for (const std::string& name : BusEndpoints()) {
        // The sender and the temporary reply endpoints are skipped. The count is of datagrams the
        // kernel accepted, not of messages handled.
        if (name == from || name.rfind("reply-", 0) == 0) continue;
        if (BusPost(name, message, wParam, lParam, from)) ++accepted;
    }
    return accepted;
}

}  // namespace vg
