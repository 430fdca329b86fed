#include "monitor/alerts/AlertSenders.h"

#include <chrono>
#include <cstdio>

#include "common/base/CLogFile.h"
#include "platform/Utf8Text.h"

namespace alerts {

namespace {
constexpr unsigned kStrNoMailer = 204;
constexpr unsigned kStrMailFailed = 181;
constexpr int kKindAlert = 9;
constexpr int kModemBaud = 19200;
}  // namespace

// --- Outbox -------------------------------------------------------------------------------------

bool Outbox::Post(std::function<void()> job, bool counted) {
    std::lock_guard<std::mutex> lock(mu_);
    if (closing_ || closed_ || jobs_.size() >= kMaxQueued) return false;
    jobs_.push_back(Job{std::move(job), counted});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    cv_.notify_all();
    return true;
}

void Outbox::Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        cv_.wait(lock, [this] { return closed_ || (!jobs_.empty() && Clock::now() < drainUntil_); });
        if (closed_) break;
        std::function<void()> job = std::move(jobs_.front().run);
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
        cv_.notify_all();
    }
}

void Outbox::BeginClose() {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
}

size_t Outbox::Close(Clock::time_point drainUntil) {
    size_t dropped = 0;
    {
        std::unique_lock<std::mutex> lock(mu_);
        closing_ = true;
        drainUntil_ = drainUntil;
        cv_.wait_until(lock, drainUntil, [this] { return closed_ || (jobs_.empty() && !running_); });
        for (const Job& job : jobs_) dropped += job.counted ? 1 : 0;
        jobs_.clear();
        closed_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return dropped;
}

bool Outbox::Closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closing_ || closed_;
}

bool Outbox::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return jobs_.empty() && !running_; });
}

// --- Senders ------------------------------------------------------------------------------------

CAlertSenders::CAlertSenders(vg::CLogFile* log) : CAlertSenders(log, Seams()) {}

CAlertSenders::CAlertSenders(vg::CLogFile* log, Seams seams) : log_(log), seams_(std::move(seams)) {
    if (seams_.modemPorts) modem_.SetPortResolver(seams_.modemPorts);
    if (seams_.modemReadTimeoutMs > 0) modem_.SetReadTimeoutMs(seams_.modemReadTimeoutMs);
    if (seams_.modemRegistrationWaitMs > 0) modem_.SetRegistrationWaitMs(seams_.modemRegistrationWaitMs);
}

CAlertSenders::~CAlertSenders() { Close(); }

void CAlertSenders::LogText(int kind, const std::string& text) {
    if (log_)
        log_->Write(kind, "", text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void CAlertSenders::Load(const AlertConfig& config) {
    config_ = config;
    // The texts every alert sends, as UTF-8: a text written on Windows is read as Windows-1252.
    // Converted here, each on its own, since alerts join them to labels and the program's texts.
    for (std::string* text : {&config_.mail.Subject, &config_.mail.Message, &config_.sms.Message})
        *text = vg::SettingsTextToUtf8(*text);
    const vg::config::MailSettings& mail = config_.mail;
    // The mailer exists whether or not e-mail is on.
    if (seams_.makeMailer)
        mailer_ = seams_.makeMailer(mail.UseSMTP != 0);
    else if (mail.UseSMTP != 0)
        mailer_ = std::make_unique<vg::CSmtpMailer>();
    else
        mailer_ = std::make_unique<vg::CMapiMailer>();
    if (mail.Enabled) {
        if (!mailer_) {
            if (log_) log_->WriteById(kKindAlert, "", kStrNoMailer);
        } else {
            mailer_->Init();
            mailer_->SetSender(mail.SMTPSender);
            mailer_->SetServer(mail.SMTPServer);
            if (mail.SMTPAuth) {
                mailer_->SetUser(mail.SMTPUser);
                mailer_->SetPassword(mail.SMTPPass);
            }
        }
    }

    const vg::config::SmsSettings& sms = config_.sms;
    if (sms.Enabled) {
        // Numbers are typed with blanks, dashes and brackets; a number that is still no number
        // after those are gone is refused with a line in the log, never silently.
        smsRecipient_ = vg::CGsmModem::NormaliseNumber(sms.Recipient);
        if (smsRecipient_.empty())
            LogText(kKindAlert, "SMS recipient \"" + sms.Recipient + "\" is no telephone number: no SMS can be sent");
        std::string centre;
        if (!sms.SMSCentral.empty()) {
            centre = vg::CGsmModem::NormaliseNumber(sms.SMSCentral);
            if (centre.empty())
                LogText(kKindAlert, "SMS service centre \"" + sms.SMSCentral +
                                        "\" is no telephone number: the modem keeps its own");
        }
        const int port = vg::CGsmModem::PortNumberFor(sms.COMPort);
        // "COM1" and "COM2" are the devices the settings name (a USB modem is /dev/ttyUSB0 or
        // /dev/ttyACM0 on Linux); set before the outbox thread first uses the modem.
        if (!seams_.modemPorts) modem_.SetPortResolver([sms](int n) { return sms.DevicePath(n); });
        const std::string device = seams_.modemPorts ? seams_.modemPorts(port) : sms.DevicePath(port);
        const std::string pin = sms.SIMPin, puk = sms.SIMPuk;
        outbox_.Post([this, port, device, pin, puk, centre] {
            if (!modem_.Init(port, kModemBaud, pin, puk, centre))
                LogText(kKindAlert,
                        "GSM modem on COM" + std::to_string(port) + " (" + device + ") could not be prepared");
        }, false);
    }

    if (config_.udpMonitor) {
        udp_ = std::make_unique<vg::CUdpMonitorSocket>();
        if (!udp_->Open(seams_.udpAddress, seams_.udpListenPort, seams_.udpReplyPort)) {
            LogText(kKindAlert, "UDP monitor: cannot open port " + std::to_string(seams_.udpListenPort));
            udp_.reset();
        }
    }
}

void CAlertSenders::SendMailAlert(const std::string& text, bool attach, const std::string& imagePath) {
    if (!config_.mail.Enabled || !mailer_ || closed_) return;
    auto send = [this, text, attach, imagePath] {
        // One message at a time: capture threads and the window thread both send.
        std::lock_guard<std::mutex> lock(mailMu_);
        mailer_->BeginMessage();
        if (attach && config_.mail.AttachImage) mailer_->AttachFile(imagePath);
        mailer_->SetRecipients(config_.mail.Recipients);
        mailer_->SetSubject(config_.mail.Subject);
        mailer_->SetMessage(text);
        if (!mailer_->Send() && log_) log_->WriteById(kKindAlert, "", kStrMailFailed);
        mailer_->EndMessage();
    };
    if (config_.mail.UseSMTP != 0) {
        send();  // the SMTP mailer delivers on a thread of its own
        return;
    }
    // The local mail program is waited for until it ends, which may take as long as its own
    // delivery: never on the window or a capture thread.
    if (!mailOutbox_.Post(send) && !mailOutbox_.Closed())
        LogText(kKindAlert, "Mail dropped: the mail program is still busy with earlier messages");
}

void CAlertSenders::SendSmsAlert(const std::string& text) {
    if (!config_.sms.Enabled || smsRecipient_.empty()) return;
    const std::string recipient = smsRecipient_;
    if (!outbox_.Post([this, recipient, text] {
            if (!modem_.SendSms(recipient, text)) LogText(kKindAlert, "SMS to " + recipient + " could not be sent");
        }) &&
        !outbox_.Closed())
        LogText(kKindAlert, "SMS to " + recipient + " dropped: the modem is still busy with earlier messages");
}

void CAlertSenders::Close(int drainMs) {
    if (closed_.exchange(true)) return;
    const Outbox::Clock::time_point deadline = Outbox::Clock::now() + std::chrono::milliseconds(drainMs);
    // Both queues stop taking messages at once and drain side by side against one deadline.
    outbox_.BeginClose();
    mailOutbox_.BeginClose();
    // A local mail program still running at the deadline is ended, or its job would hold the
    // join below for as long as the program hangs. Not under mailMu_: that job holds it.
    if (mailer_) mailer_->GiveUpAt(deadline);
    const size_t sms = outbox_.Close(deadline);
    size_t mails = mailOutbox_.Close(deadline);
    {
        std::lock_guard<std::mutex> lock(mailMu_);
        if (mailer_) {
            const int givenUp = mailer_->Shutdown(deadline);
            mails += size_t(givenUp > 0 ? givenUp : 0);
        }
    }
    if (sms > 0) LogText(kKindAlert, std::to_string(sms) + " SMS not sent: the recorder was shutting down");
    if (mails > 0) LogText(kKindAlert, std::to_string(mails) + " e-mail(s) not sent: the recorder was shutting down");
    udp_.reset();
}

}  // namespace alerts
