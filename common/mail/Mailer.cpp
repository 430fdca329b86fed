/*
 * Sends the recorder's e-mail in one of two ways. CSmtpMailer either talks SMTP on the calling
 * thread (SendNow) or hands each message to a worker thread (SendMessage). A counter, an event and
 * two locks let the destructor and Shutdown wait for those worker threads or end them. CMapiMailer
 * starts a sendmail-compatible program and writes the message to its standard input, with a
 * deadline on both the writing and the wait. Each variant takes a temporary copy of the attachment
 * and removes it once the send is over, whether the message was delivered or not.
 */
#include "common/mail/Mailer.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/mail/MimeMessage.h"
#include "common/mail/SmtpConnection.h"
#include "platform/Socket.h"
#include "platform/Utf8Text.h"

extern char** environ;

namespace vg {
namespace {

// The folder set through SetTempFolder. It is shared by every mailer and guarded, because worker
// threads may make copies while it is being set.
std::mutex g_tempFolderLock;
std::string g_tempFolder;

// Returns a copy of the chosen folder: the folder that was set, else TMPDIR when it is set and
// non-empty, else "/tmp".
std::string TempFolder() {
    std::lock_guard<std::mutex> guard(g_tempFolderLock);
    if (!g_tempFolder.empty()) return g_tempFolder;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Copies src to a new, exclusively created "tmpXXXXXX" file; returns its path or "".
std::string CopyToTemp(const std::string& src) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return {};
    std::string tmpl = TempFolder() + "/tmpXXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file exclusively, so two copies never
    // share a path.
    int out = ::mkstemp(tmpl.data());
    if (out < 0) {
        ::close(in);
        return {};
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked for, so it is repeated from the new offset until
        // the whole buffer is out.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // An error reported by close can mean the data never reached the file, so the copy counts as
    // failed and is removed.
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return {};
    }
    return tmpl;
}

}  // namespace

CMailer::~CMailer() = default;

void CMailer::SetTempFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_tempFolderLock);
    g_tempFolder = folder;
}

// The copy is made before the earlier one is removed. A failed copy therefore leaves the message's
// earlier attachment in place.
bool CMailer::AttachFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string copy = CopyToTemp(path);
    if (copy.empty()) return false;  // a copy that failed is a failure, not a missing image
    RemoveAttachmentCopy();          // an earlier copy of this message is no longer needed
    attachment = copy;
    return true;
}

void CMailer::RemoveAttachmentCopy() {
    if (!attachment.empty()) ::unlink(attachment.c_str());
    attachment.clear();
}

// Example: "a@x;;b@y;" gives "a@x" and "b@y" and returns 2. Empty pieces are skipped, so "" and
// ";" both return 0.
int CMailer::SplitRecipients() {
    recipientList.clear();
    size_t start = 0;
    // The "<=" lets the last piece after the final ';' be read. With start one past the end, find
    // returns npos and the loop ends.
    while (start <= recipients.size()) {
        size_t end = recipients.find(';', start);
        if (end == std::string::npos) end = recipients.size();
        if (end > start) recipientList.push_back(recipients.substr(start, end - start));
        start = end + 1;
    }
    return int(recipientList.size());
}

void CMailer::FillContent(CMimeMessage& msg) const {
    // Requires a non-empty recipientList. Both callers return before this point when
    // SplitRecipients gives 0.
    msg.toName = recipientList[0];
    msg.toAddress = recipientList[0];
    for (size_t i = 1; i < recipientList.size(); ++i) msg.ccList.push_back({recipientList[i], recipientList[i]});
    // A subject is one header line: line breaks inside it would start new headers. Subject and
    // text go as UTF-8: one that is not (a settings text written on Windows) is Windows-1252.
    msg.subject = SettingsTextToUtf8(subject);
    for (char& c : msg.subject)
        if (c == '\r' || c == '\n') c = ' ';
    CMimeTextPart part;
    part.text = SettingsTextToUtf8(message);
    msg.textParts.push_back(part);
    if (!attachment.empty()) {
        CMimeAttachment att;
        att.path = attachment;
        att.name = "Image.jpg";
        att.charset = "utf-8";
        msg.attachments.push_back(att);
    }
}

int CMailer::LastError() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return lastError;
}

void CMailer::SetLastError(int code) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    lastError = code;
}

// ---------------------------------------------------------------------------------------------
CSmtpMailer::CSmtpMailer() = default;

CSmtpMailer::~CSmtpMailer() {
    while (PendingCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> guard(deliveriesLock_);
    for (auto& d : deliveries_)
        if (d.thread.joinable()) d.thread.join();
    RemoveAttachmentCopy();
}

int CSmtpMailer::PendingCount() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return pendingCount_;
}

void CSmtpMailer::BeginMessage() {
    recipients.clear();
    subject.clear();
    message.clear();
    attachment.clear();  // the copy now belongs to the delivery that sent it
}

// On success the status is 0. On failure it is the code the failed step recorded.
bool CSmtpMailer::SendWithStatus(int* status) {
    bool ok = Send();
    if (status) *status = ok ? 0 : LastError();
    return ok;
}

bool CSmtpMailer::Send() { return sendInline ? SendNow() : SendMessage(); }

bool CSmtpMailer::FillMessage(CMimeMessage& msg) {
    // Fills only the parts that need checking first. -2 means the sender is empty or unusable; -4
    // means there is no recipient or one is unusable. The caller removes the attachment copy on
    // failure.
    if (sender.empty() || !IsSafeMailAddress(sender)) {
        SetLastError(-2);
        return false;
    }
    msg.fromName = sender;
    msg.fromAddress = sender;
    if (SplitRecipients() == 0) {
        SetLastError(-4);
        return false;
    }
    for (const auto& r : recipientList) {
        if (!IsSafeMailAddress(r)) {  // a recipient that would change the SMTP command
            SetLastError(-4);
            return false;
        }
    }
    FillContent(msg);
    return true;
}

namespace {

// The body as this server may take it (8bit only where it announced 8BITMIME), written before
// MAIL FROM, which says whether it holds 8bit parts.
bool WriteBodyFor(const CSmtpConnection& smtp, const CMimeMessage& message, std::string* body, bool* is8bit) {
    // WriteBody sets headers on the message it writes, so it works on a copy and the caller's
    // message stays unchanged. Without 8BITMIME, 8bit parts fall back to quoted-printable.
    CMimeMessage copy = message;
    *is8bit = copy.WriteBody(*body, smtp.eightBitMime);
    return true;
}

}  // namespace

bool CSmtpMailer::SendNow() {
    // A message still being handed to a worker thread owns the pending slot, so an inline send is
    // refused while it is there.
    if (pendingMessage_) return false;
    CMimeMessage msg;
    if (!FillMessage(msg)) {
        RemoveAttachmentCopy();  // removed after every send, even one that never left
        return false;
    }
    const std::string copy = attachment;
    std::string body;
    bool is8bit = false;
    CSmtpConnection smtp;
    smtp.user = user;
    smtp.password = password;
    smtp.replyTimeout = replyTimeout_;
    if (port_) smtp.port = port_;
    bool ok = false;
    // Codes: -13 when login failed and no credentials were given, -18 when the credentials were
    // refused, and -11 for any other connection failure.
    if (!smtp.Connect(server)) {
        if (smtp.authFailed) SetLastError(user.empty() && password.empty() ? -13 : -18);
        else SetLastError(-11);
    } else if (!WriteBodyFor(smtp, msg, &body, &is8bit) || smtp.MailFrom(msg.fromAddress, is8bit) != 0) {
        SetLastError(-1);
    } else {
        int accepted = 0;
        bool refused = false;
        // Stops at the first refused recipient. That refusal gives -3. -4 is given only when
        // nothing was refused and nothing was accepted.
        auto rcpt = [&](const std::string& a) {
            if (refused) return;
            if (smtp.RcptTo(a) == 0) ++accepted;
            else refused = true;
        };
        if (!msg.toAddress.empty()) rcpt(msg.toAddress);
        for (const auto& r : msg.ccList) rcpt(r.address);
        for (const auto& r : msg.bccList) rcpt(r.address);
        if (refused) SetLastError(-3);
        else if (accepted == 0) SetLastError(-4);
        else if (smtp.SendDataText(body) != 0) SetLastError(-15);
        else ok = true;
    }
    smtp.Disconnect();
    // The temporary copy is removed after every send, delivered or not.
    if (!copy.empty()) ::unlink(copy.c_str());
    attachment.clear();
    return ok;
}

// The done flag is the last thing a worker sets, so joining a thread whose flag is set returns
// almost at once.
void CSmtpMailer::ReapFinished() {
    std::lock_guard<std::mutex> guard(deliveriesLock_);
    for (auto it = deliveries_.begin(); it != deliveries_.end();) {
        if (it->done->load()) {
            if (it->thread.joinable()) it->thread.join();
            it = deliveries_.erase(it);
        } else {
            ++it;
        }
    }
}

int CSmtpMailer::Shutdown(std::chrono::steady_clock::time_point deadline) {
    // Polls the pending count every 20 ms. Deliveries still running at the deadline are ended by
    // aborting their connections.
    while (PendingCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        // Setting shuttingDown_ under the same lock that Deliver uses to register connections
        // means a delivery starting now either is aborted here or never connects.
        std::lock_guard<std::mutex> guard(activeLock_);
        shuttingDown_ = true;
        for (CSmtpConnection* connection : active_) connection->Abort();
    }
    {
        std::lock_guard<std::mutex> guard(deliveriesLock_);
        for (auto& d : deliveries_)
            if (d.thread.joinable()) d.thread.join();
        deliveries_.clear();
    }
    std::lock_guard<std::mutex> guard(activeLock_);
    // The count is returned once and then reset.
    const int givenUp = givenUp_;
    givenUp_ = 0;
    return givenUp;
}

// Order matters: finished threads are reaped, then shutdown and the queue limit are checked, then
// the message is built. Every refusal before the hand-over removes the copy.
bool CSmtpMailer::SendMessage() {
    ReapFinished();
    {
        std::lock_guard<std::mutex> guard(activeLock_);
        if (shuttingDown_) {
            SetLastError(-14);
            RemoveAttachmentCopy();
            return false;
        }
    }
    // Until the hand-over the temporary copy is ours: every failure before it removes it.
    if (PendingCount() > kMaxPending) {
        SetLastError(-14);
        RemoveAttachmentCopy();
        return false;
    }
    if (pendingMessage_) return false;
    auto msg = std::make_unique<CMimeMessage>();
    if (!FillMessage(*msg)) {
        RemoveAttachmentCopy();
        return false;
    }
    pendingMessage_ = std::move(msg);
    pendingAttachment_ = attachment;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ++pendingCount_;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // Thread creation throws std::system_error on failure. That case undoes the count and the
        // pending message and returns -17.
        std::thread t(&CSmtpMailer::SmtpSendThread, this, done);
        std::lock_guard<std::mutex> guard(deliveriesLock_);
        deliveries_.push_back(Delivery{std::move(t), done});
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            --pendingCount_;
            lastError = -17;
        }
        pendingMessage_.reset();
        RemoveAttachmentCopy();
        return false;
    }
    // Blocks until the worker has taken its own copies of server, user, password, message and
    // attachment path. Only then may the caller change them for the next message.
    handedOver_.Wait();
    attachment.clear();  // the delivery owns the copy now
    return true;
}

void CSmtpMailer::SmtpSendThread(std::shared_ptr<std::atomic<bool>> done) {
    // These reads come before handedOver_.Set(). After that the caller's thread may overwrite the
    // fields.
    const std::string srv = server, usr = user, pwd = password;
    std::unique_ptr<CMimeMessage> msg = std::move(pendingMessage_);
    const std::string copy = pendingAttachment_;
    handedOver_.Set();
    Deliver(std::move(msg), srv, usr, pwd, copy);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        --pendingCount_;
    }
    // Set last, after the count is decremented, so ReapFinished joins only threads that have
    // nothing left to do.
    done->store(true);
}

bool CSmtpMailer::Deliver(std::unique_ptr<CMimeMessage> msg, const std::string& srv, const std::string& usr,
                          const std::string& pwd, const std::string& copy) {
    CSmtpConnection smtp;
    smtp.user = usr;
    smtp.password = pwd;
    smtp.replyTimeout = replyTimeout_;
    if (port_) smtp.port = port_;
    bool ok = false;
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(activeLock_);
        if (!shuttingDown_) {
            active_.insert(&smtp);
            started = true;
        }
    }
    if (!started) SetLastError(-11);
    else if (!smtp.Connect(srv)) SetLastError(-11);
    else if (smtp.SendMail(*msg) != 0) SetLastError(-15);
    else ok = true;
    smtp.Disconnect();
    {
        // Unregistered before the connection goes out of scope. A failure that happened after
        // shutdown began counts as given up.
        std::lock_guard<std::mutex> guard(activeLock_);
        active_.erase(&smtp);
        if (!ok && shuttingDown_) ++givenUp_;
    }
    if (!copy.empty()) ::unlink(copy.c_str());
    return ok;
}

// ---------------------------------------------------------------------------------------------
CMapiMailer::CMapiMailer(std::string program) : program_(std::move(program)) {}

CMapiMailer::~CMapiMailer() {
    // Releases the message lock if the object dies between BeginMessage and EndMessage.
    Close();
    if (messageLocked_) EndMessage();
}

void CMapiMailer::BeginMessage() {
    // Held until EndMessage, so only one message is built at a time. Because std::recursive_mutex
    // must be unlocked by the thread that locked it, EndMessage must run on that thread.
    lock.lock();
    messageLocked_ = true;
    recipients.clear();
    subject.clear();
    message.clear();
    RemoveAttachmentCopy();
    sender.clear();
    user.clear();
    password.clear();
    server.clear();
}

void CMapiMailer::EndMessage() {
    // Calling EndMessage without a matching BeginMessage does nothing, so a lock that is not held
    // is never unlocked.
    if (!messageLocked_) return;
    messageLocked_ = false;
    lock.unlock();
}

bool CMapiMailer::Init() {
    // The hand-off is available when the mail program exists and can be run.
    loaded_ = ::access(program_.c_str(), X_OK) == 0;
    loggedOn_ = loaded_;
    return loggedOn_;
}

void CMapiMailer::Close() { loggedOn_ = false; }

bool CMapiMailer::SendWithStatus(int* status) {
    // The status is always 0 here. Only the return value reports failure.
    if (status) *status = 0;
    return Send();
}

bool CMapiMailer::Send() {
    const std::string copy = attachment;
    // Every return goes through finish, so the attachment copy is removed whatever the outcome.
    auto finish = [&](bool ok) {
        if (!copy.empty()) ::unlink(copy.c_str());
        attachment.clear();
        return ok;
    };
    if (!loggedOn_) return finish(false);
    if (SplitRecipients() == 0) return finish(false);
    for (const auto& r : recipientList)
        if (!IsSafeMailAddress(r) || r[0] == '-') return finish(false);

    CMimeMessage msg;
    FillContent(msg);
    std::string stuffed;
    msg.WriteBody(stuffed);
    // The composer dot-stuffs for SMTP; started with -i the mail program takes every line as it
    // is, so the stuffing is undone here or the recipient would see doubled dots. Every "\r\n.."
    // in the written message comes from stuffing: no header line can begin with a dot.
    std::string body;
    body.reserve(stuffed.size());
    // Example: "\r\n..x" becomes "\r\n.x". Each pair that stuffing made loses one dot; text in no
    // other place is changed.
    for (size_t i = 0; i < stuffed.size(); ++i) {
        body += stuffed[i];
        if (stuffed[i] == '\n' && i >= 1 && stuffed[i - 1] == '\r' && stuffed.compare(i + 1, 2, "..") == 0) ++i;
    }

    // argv: program -i -- recipients...; no shell is involved.
    std::vector<std::string> args = {program_, "-i", "--"};
    for (const auto& r : recipientList) args.push_back(r);
    std::vector<char*> argv;
    // posix_spawn needs mutable char pointers. They point into args, which outlives the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Both ends are close-on-exec. The child's duplicate on descriptor 0 loses that flag through
    // dup2, so the child keeps only its standard input, and end-of-file comes when this process
    // closes the write end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return finish(false);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (rc != 0) {
        ::close(pipeFds[1]);
        return finish(false);
    }
    return finish(FeedAndWait(pid, pipeFds[1], body));
}

std::chrono::steady_clock::time_point CMapiMailer::Deadline(std::chrono::steady_clock::time_point started) const {
    // The give-up time is stored as a raw tick count and rebuilt here. The earlier of the two
    // limits applies.
    const std::chrono::steady_clock::time_point giveUp{std::chrono::steady_clock::duration(giveUpAt_.load())};
    return std::min(started + runLimit_, giveUp);
}

bool CMapiMailer::FeedAndWait(pid_t pid, int fd, const std::string& body) {
    const auto started = std::chrono::steady_clock::now();
    // Example: with 250 ms left the slice is 100 ms. With 0.4 ms left the cast gives 0 and the +1
    // makes it 1, so poll never gets a zero wait while time remains.
    auto timeLeftMs = [&]() -> int {
        const auto left = Deadline(started) - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return 0;
        // Short slices, so a give-up time set from another thread is seen soon.
        return int(std::min<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 100));
    };
    // A program that ends before reading everything must not kill us with SIGPIPE: block it on
    // this thread while writing and swallow a pending one.
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool written = true, timedOut = false;
    const char* p = body.data();
    size_t left = body.size();
    while (left > 0) {
        const int wait = timeLeftMs();
        if (wait == 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, wait) <= 0) continue;  // time-out slice or EINTR: check the deadline again
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            written = false;  // EPIPE: the program ended early
            break;
        }
        p += n;
        left -= size_t(n);
    }
    ::close(fd);
    if (!written) {
        timespec zero{0, 0};
        // Takes a SIGPIPE raised by the failed write while it is still blocked, so restoring the
        // old mask cannot deliver it.
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    // Hung while reading: end it now; the wait below then reaps it, so no zombie stays behind.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    for (;;) {
        // Polls without blocking while time remains. After a kill it waits in blocking mode,
        // because the program is sure to end.
        const pid_t r = ::waitpid(pid, &status, timedOut ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const int wait = timeLeftMs();
        if (wait == 0) {
            ::kill(pid, SIGKILL);
            timedOut = true;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 20)));
    }
    // A timed-out send fails even if the program exited cleanly afterwards. Otherwise success
    // needs all bytes written and an exit status of 0.
    if (timedOut) return false;
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


}  // namespace vg
