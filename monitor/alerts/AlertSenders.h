#pragma once
// The recorder's alert senders, held by the main window for its whole life: the mailer (own
// SMTP client or the local sendmail program), the GSM modem behind one outbox thread, and the
// UDP monitor responder. Read once from the "Mail" and "SMS" settings and UseUDPMon.
//
// A modem exchange takes seconds (AT commands with read time-outs), so nothing here talks to
// the modem on the caller's thread: preparing the modem and every SMS are jobs of the outbox
// thread, in order. Mail leaves on the mailer's own delivery thread (SMTP) or through the local
// mail program.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/config/RegistryProfile.h"
#include "common/mail/GsmModem.h"
#include "common/mail/Mailer.h"
#include "common/mail/UdpMonitorSocket.h"

namespace vg {
class CLogFile;
}

namespace alerts {

// One worker thread running jobs in the order they were posted. Closing lets the queue drain
// until a deadline and waits for the job in progress; jobs still queued then are dropped.
class Outbox {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxQueued = 32;
    Outbox() = default;
    ~Outbox() { Close(); }
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // False when the queue is full or closing (the job is dropped). A job posted with counted
    // false (preparing the device) is not counted among the dropped.
    bool Post(std::function<void()> job, bool counted = true);
    // Takes no more jobs; those queued go on running.
    void BeginClose();
    // Closes once the queue has drained or at the deadline, whichever comes first. The number
    // of counted jobs dropped.
    size_t Close(Clock::time_point drainUntil);
    void Close() { Close(Clock::now()); }
    // Waits until nothing is queued or running (tests); false at the time-out.
    bool WaitIdle(int timeoutMs);
    bool Closed();

private:
    struct Job {
        std::function<void()> run;
        bool counted = true;
    };
    void Run();
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool running_ = false;  // a job is being run
    bool closing_ = false;  // no more jobs are taken
    bool closed_ = false;
    // Set by Close: no job is started after it (a job begun late would hold the join).
    Clock::time_point drainUntil_ = Clock::time_point::max();
    std::thread thread_;
};

struct AlertConfig {
    vg::config::MailSettings mail;
    vg::config::SmsSettings sms;
    bool udpMonitor = false;  // UseUDPMon
};

class CAlertSenders {
public:
    // What tests replace: how mailers are made, where "COMn" is, the UDP ports.
    struct Seams {
        std::function<std::unique_ptr<vg::CMailer>(bool useSmtp)> makeMailer;
        vg::CGsmModem::PortResolver modemPorts;
        int modemReadTimeoutMs = 0;     // 0: the modem's own
        int modemRegistrationWaitMs = 0;
        std::string udpAddress;
        uint16_t udpListenPort = vg::CUdpMonitorSocket::kListenPort;
        uint16_t udpReplyPort = vg::CUdpMonitorSocket::kReplyPort;
    };

    explicit CAlertSenders(vg::CLogFile* log);
    CAlertSenders(vg::CLogFile* log, Seams seams);
    ~CAlertSenders();
    CAlertSenders(const CAlertSenders&) = delete;
    CAlertSenders& operator=(const CAlertSenders&) = delete;

    // Creates and prepares the mailer, the modem (on the outbox thread) and the UDP responder.
    void Load(const AlertConfig& config);
    // E-mail with the alert text; the image is attached when attach and AttachImage are set.
    // Nothing when e-mail is off. Callable from any thread.
    void SendMailAlert(const std::string& text, bool attach, const std::string& imagePath);
    // An SMS to the configured recipient, queued on the outbox. Nothing when SMS is off.
    void SendSmsAlert(const std::string& text);
    // At shutdown: mails and SMS still queued get drainMs in all to leave (so that a dead
    // server or modem cannot hold the shutdown); what could not be sent is logged by count. Then
    // the mailer logs off, the outboxes end, the UDP responder closes.
    static constexpr int kShutdownDrainMs = 5000;
    void Close(int drainMs = kShutdownDrainMs);

    // As loaded, with the mail's subject and text and the SMS text as UTF-8.
    const AlertConfig& Config() const { return config_; }
    bool MailEnabled() const { return config_.mail.Enabled != 0; }
    bool SmsEnabled() const { return config_.sms.Enabled != 0; }
    vg::CMailer* Mailer() const { return mailer_.get(); }
    Outbox& SmsOutbox() { return outbox_; }
    Outbox& MailOutbox() { return mailOutbox_; }
    const vg::CUdpMonitorSocket* UdpMonitor() const { return udp_.get(); }

private:
    void LogText(int kind, const std::string& text);

    vg::CLogFile* log_;
    Seams seams_;
    AlertConfig config_;
    std::unique_ptr<vg::CMailer> mailer_;
    std::mutex mailMu_;  // from BeginMessage to EndMessage
    vg::CGsmModem modem_;
    std::string smsRecipient_;  // normalised; empty: refused (logged once at Load)
    std::unique_ptr<vg::CUdpMonitorSocket> udp_;
    std::atomic<bool> closed_{false};
    // Last: their threads end before the modem and the mailer they use go.
    Outbox outbox_;
    Outbox mailOutbox_;  // mails handed to the local mail program
};

}  // namespace alerts
