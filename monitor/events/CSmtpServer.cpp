#include "monitor/events/CSmtpServer.h"

#include <ctime>
#include <vector>

#include "common/props/CPropertyList.h"
#include "monitor/events/AlarmText.h"
#include "monitor/events/CSmtpSession.h"
#include "platform/Utf8Text.h"

namespace {
constexpr size_t kReadSize = 100000;
}  // namespace

CSmtpServer::CSmtpServer(events::ReceiverSettings settings)
    : CReceiverServer(std::move(settings), "SMTP receiver", CSmtpSession::ReplyText(421)) {}

CSmtpServer::~CSmtpServer() { Stop(); }

bool CSmtpServer::Start(MailHandler handler, int port, events::PeerAdmission admit) {
    if (IsListening()) return false;
    m_handler = std::move(handler);
    return Listen(port, std::move(admit));
}

bool CSmtpServer::Stop() {
    CReceiverServer::Stop();
    return true;
}

void CSmtpServer::HandleConnection(events::Connection& connection) {
    CSmtpSession session;
    if (!connection.Send(CSmtpSession::ReplyText(220))) return;
    std::vector<char> buffer(kReadSize);
    std::vector<CSmtpSession::AcceptedMail> mails;
    std::vector<std::string> refusals;
    for (;;) {
        const long n = connection.Receive(buffer.data(), buffer.size());
        if (n == -2) Log(connection.SilenceNote());
        if (n <= 0) return;  // closed, failed, silent or stopping: the mails taken are raised already
        std::string replies;
        mails.clear();
        refusals.clear();
        const bool more = session.Feed(buffer.data(), size_t(n), replies, mails, &refusals);
        for (const std::string& refusal : refusals) Log("connection from " + connection.peer + ": " + refusal);
        // Each mail is raised as it is taken, before its "250" goes out: the client may be gone
        // by then, and nothing it does after the mail takes the mail back.
        for (const CSmtpSession::AcceptedMail& mail : mails) {
            if (!mail.note.empty()) Log("mail from " + connection.peer + ": " + mail.note);
            if (mail.subject && m_handler) m_handler(*mail.subject, mail.sender, connection.peer);
        }
        // After QUIT the client may connect again as soon as it has the "221": this connection
        // no longer takes a place by then.
        if (!more) connection.EndExchange();
        const bool sent = replies.empty() || connection.Send(replies);
        if (!more || !sent) return;
    }
}

int32_t CSmtpEventGenerator::AddEvent(EventListener* listener, std::string description, EventModule) {
    CPropertyList list;
    if (list.Parse(description, true) != 0) return 0;
    std::string subject;
    int32_t id = 0;
    if (!list.GetString(events::kSubject, subject) || !list.GetInt(events::kEventId, id)) return 0;
    if (events::AlarmTextKey(subject).empty()) {
        SetErrorText("SMTP Server: an event whose name is blank cannot be raised by a mail");
        return 0;
    }
    if (!AcceptSender(list)) return 0;
    if (!Init(description)) return 0;
    AddListener(listener);
    // Keyed as every receiver compares names (OnMail reads the subject the same way): a name
    // written on Windows in its code page equals the subject a mail program sends in UTF-8.
    AddKey(events::AlarmTextKey(subject), id);
    return id;
}

void CSmtpEventGenerator::Dump(std::ostream& out) {
    out << "SMTP EventGenerator" << std::endl;
    EventGenerator::Dump(out);
}

CSmtpWrapper::CSmtpWrapper(events::ReceiverSettings settings) : m_settings(std::move(settings)) {
    m_unmatched.SetSink([this](const std::string& line) { events::WriteReceiverLog(m_settings, line); });
}

CSmtpWrapper::~CSmtpWrapper() {
    m_servers.StopAll();
    m_unmatched.Flush();
}

bool CSmtpWrapper::AcceptSender(const CPropertyList& description) {
    std::string subject, host;
    description.GetString(events::kSubject, subject);
    const bool hasHost = description.GetString(events::kIpAddress, host);
    // Only checked here: the device is allowed once the event is accepted (Init).
    if (hasHost && !events::ResolveIPv4(host).empty()) return true;
    if (m_settings.acceptAnyPeer) return true;
    SetErrorText("SMTP Server: the event \"" + vg::PrintableText(vg::SettingsTextToUtf8(subject)) + "\" names no device address to accept mail from");
    return false;
}

bool CSmtpWrapper::Init(const std::string& description) {
    CPropertyList list;
    list.Parse(description, true);
    int32_t port = 0;
    if (!list.GetInt(events::kSmtpPort, port)) return false;
    if (!m_servers.Find(port)) {
        auto server = std::make_unique<CSmtpServer>(m_settings);
        if (!server->Start([this](const std::string& subject, const std::string& sender,
                                  const std::string& peer) { OnMail(subject, sender, peer); },
                           port,
                           [this](const std::string& peer) {
                               return m_settings.acceptAnyPeer || m_peers.IsKnown(peer);
                           })) {
            SetErrorText(events::PortProblemText("The SMTP alarm receiver", port, server->StartError()));
            if (m_settings.portProblem) m_settings.portProblem(GetErrorText());
            return false;
        }
        m_servers.Add(port, std::move(server));
    }
    std::string subject, host;
    if (list.GetString(events::kSubject, subject) && list.GetString(events::kIpAddress, host))
        m_peers.Allow(events::AlarmTextKey(subject), host);
    return true;
}

bool CSmtpWrapper::Start(std::string) {
    m_started.store(true);
    return true;
}

bool CSmtpWrapper::Stop() {
    m_servers.StopAll();
    m_started.store(false);
    m_unmatched.Flush();
    return true;
}

void CSmtpWrapper::OnMail(const std::string& received, const std::string&, const std::string& peer) {
    // Mails before Start are passed on too; the manager drops them while it is not started.
    const std::string subject = events::AlarmTextKey(received);
    const int32_t id = subject.empty() ? 0 : FindEvent(subject);
    if (id == 0) {
        m_unmatched.Write("SMTP receiver: the subject \"" + vg::PrintableText(received) + "\" of a mail from " + peer +
                          " names no event, ignored");
        return;
    }
    if (!m_settings.acceptAnyPeer && !m_peers.IsAllowed(subject, peer)) {
        events::WriteReceiverLog(m_settings, "SMTP receiver: alarm mail from " + peer +
                                                 ", which is no device of that event, ignored");
        return;
    }
    Notify(id, std::time(nullptr));
}

