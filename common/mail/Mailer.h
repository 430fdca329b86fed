#pragma once
// The e-mail sender of the recorder. The caller fills one message between BeginMessage and
// EndMessage and sends it with Send(); the variant decides how and on which thread it leaves:
// CSmtpMailer talks SMTP itself (on a worker thread per mail by default), CMapiMailer hands the
// message to the system's local mail program.
#include <atomic>
#include <chrono>
#include <sys/types.h>
#include <memory>
#include <mutex>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "platform/Event.h"

namespace vg {

class CMimeMessage;
class CSmtpConnection;

class CMailer {
public:
    CMailer() = default;
    virtual ~CMailer();
    CMailer(const CMailer&) = delete;
    CMailer& operator=(const CMailer&) = delete;

    virtual void EndMessage() = 0;
    virtual void BeginMessage() = 0;
    virtual bool Init() = 0;
    virtual bool SendWithStatus(int* status) = 0;
    virtual bool Send() = 0;
    virtual void Close() = 0;
    // At shutdown: lets messages still on their way leave until the deadline, then gives up on
    // the rest and closes. The number of messages given up; what sends in line gives up none.
    virtual int Shutdown(std::chrono::steady_clock::time_point deadline) {
        (void)deadline;
        Close();
        return 0;
    }
    // A send that runs in line and is still under way at this moment ends as failed, so it
    // cannot hold its thread past a shutdown deadline. Safe from any thread; nothing to do for
    // a variant whose sending the deadline of Shutdown already bounds.
    virtual void GiveUpAt(std::chrono::steady_clock::time_point when) { (void)when; }

    void SetRecipients(std::string text) { recipients = std::move(text); }
    void SetSender(std::string text) { sender = std::move(text); }
    // Subject and text are sent as UTF-8; one that is not is read as Windows-1252.
    void SetSubject(std::string text) { subject = std::move(text); }
    void SetMessage(std::string text) { message = std::move(text); }
    void SetUser(std::string text) { user = std::move(text); }
    void SetPassword(std::string text) { password = std::move(text); }
    void SetServer(std::string text) { server = std::move(text); }
    // Copies the file to a new temporary file that the sending variant removes after the send.
    // false when the file does not exist or cannot be copied (attachment then unchanged).
    bool AttachFile(const std::string& path);
    int SplitRecipients();

    int LastError() const;
    const std::vector<std::string>& RecipientList() const { return recipientList; }
    const std::string& Attachment() const { return attachment; }

    // Where temporary attachment copies are made (default: the system's temporary folder).
    static void SetTempFolder(const std::string& folder);

protected:
    void SetLastError(int code);
    // Recipients (the first as To, the rest as Cc), subject, body and the attachment copy
    // ("Image.jpg") of the current message. Call after SplitRecipients.
    void FillContent(CMimeMessage& msg) const;
    void RemoveAttachmentCopy();

    int lastError = 0;
    bool sendInline = false;
    std::string recipients, subject, message, sender, attachment, user, password, server;
    // Recursive like a critical section: the MAPI variant holds it from BeginMessage to
    // EndMessage, and LastError() in between must not deadlock.
    mutable std::recursive_mutex lock;
    std::vector<std::string> recipientList;

    friend class CMailerTestAccess;
};

class CSmtpMailer : public CMailer {
public:
    CSmtpMailer();
    ~CSmtpMailer() override;

    void EndMessage() override {}
    void BeginMessage() override;
    bool Init() override { return true; }
    bool SendWithStatus(int* status) override;
    bool Send() override;
    void Close() override {}
    // Waits for the deliveries in progress until the deadline, then ends the rest (their
    // connections are closed) and takes no more messages. The number of messages not delivered.
    int Shutdown(std::chrono::steady_clock::time_point deadline) override;

    bool SendNow();
    bool SendMessage();
    bool FillMessage(CMimeMessage& msg);

    void SetSendInline(bool on) { sendInline = on; }
    // The server's port (default: the "smtp" service, else 25); tests use their own server's.
    void SetPort(uint16_t port) { port_ = port; }
    void SetReplyTimeout(int seconds) { replyTimeout_ = seconds; }
    int PendingCount() const;

    static constexpr int kMaxPending = 20;

private:
    struct Delivery {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void SmtpSendThread(std::shared_ptr<std::atomic<bool>> done);
    bool Deliver(std::unique_ptr<CMimeMessage> msg, const std::string& server, const std::string& user,
                 const std::string& password, const std::string& attachmentCopy);
    void ReapFinished();

    Event handedOver_{false, false};
    std::unique_ptr<CMimeMessage> pendingMessage_;
    std::string pendingAttachment_;
    int pendingCount_ = 0;
    uint16_t port_ = 0;
    int replyTimeout_ = 30;
    std::mutex deliveriesLock_;
    std::vector<Delivery> deliveries_;
    // The connections of the deliveries under way, so that a shutdown can end them.
    std::mutex activeLock_;
    std::set<CSmtpConnection*> active_;
    bool shuttingDown_ = false;  // under activeLock_
    int givenUp_ = 0;            // under activeLock_: deliveries ended by the shutdown
};

// Hands the message to a sendmail-compatible program (started without a shell, message on
// standard input), the way Linux programs pass mail to the local mail transfer agent.
class CMapiMailer : public CMailer {
public:
    explicit CMapiMailer(std::string program = "/usr/sbin/sendmail");
    ~CMapiMailer() override;

    void EndMessage() override;
    void BeginMessage() override;
    bool Init() override;
    bool SendWithStatus(int* status) override;
    bool Send() override;
    void Close() override;

    bool IsLoaded() const { return loaded_; }
    bool IsLoggedOn() const { return loggedOn_; }

    // A mail program that has not taken its message by then is ended, so a hung local mail
    // system can hold neither the sending thread nor shutdown.
    void GiveUpAt(std::chrono::steady_clock::time_point when) override {
        giveUpAt_.store(when.time_since_epoch().count());
    }
    // The longest one hand-off may take: a local mail system only queues the message.
    void SetRunLimit(std::chrono::milliseconds limit) { runLimit_ = limit; }

private:
    // Writes the message and waits for the program, both bounded by the run limit and the
    // give-up time; false (program killed) when either passes.
    bool FeedAndWait(pid_t pid, int fd, const std::string& body);
    std::chrono::steady_clock::time_point Deadline(std::chrono::steady_clock::time_point started) const;

    std::string program_;
    std::atomic<std::chrono::steady_clock::rep> giveUpAt_{std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
    std::chrono::milliseconds runLimit_{60000};
    bool loaded_ = false;
    bool loggedOn_ = false;
    bool messageLocked_ = false;
};

}  // namespace vg
