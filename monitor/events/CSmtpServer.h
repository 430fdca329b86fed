#pragma once
// The SMTP receiver: a minimal SMTP server that devices send alarm mails to. Nothing is stored
// or relayed; each mail is reported with its subject and sender when it is taken (the "250" after
// its data), and the generator raises the event whose subject that is.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "monitor/events/AlarmPeers.h"
#include "monitor/events/EventGenerator.h"
#include "monitor/events/ReceiverServer.h"
#include "monitor/events/RepeatLimitedLog.h"

class CSmtpServer : public events::CReceiverServer {
public:
    // Receives subject, sender address and the client's dotted address, on the connection thread.
    using MailHandler =
        std::function<void(const std::string& subject, const std::string& sender, const std::string& peer)>;

    explicit CSmtpServer(events::ReceiverSettings settings = {});
    ~CSmtpServer() override;

    // Listens on port (0 only when the settings allow any free port).
    // admit (when given) decides at connect whether a client may send alarm mail at all.
    bool Start(MailHandler handler, int port, events::PeerAdmission admit = {});
    bool Stop();

private:
    void HandleConnection(events::Connection& connection) override;

    MailHandler m_handler;
};

// The generator of e-mail events: its key table maps a mail subject (events::AlarmTextKey) to an event id. On its own it
// cannot start; CSmtpWrapper supplies the servers.
class CSmtpEventGenerator : public EventGenerator {
public:
    CSmtpEventGenerator() { SetType(events::kTypeEmail); }
    int32_t AddEvent(EventListener* listener, std::string description, EventModule module) override;
    bool Stop() override { return false; }
    bool Start(std::string) override { return false; }
    void Dump(std::ostream& out) override;
    virtual bool Init(const std::string&) { return false; }

protected:
    // Whether a description may be accepted; the wrapper checks the device address there.
    virtual bool AcceptSender(const CPropertyList&) { return true; }
};

class CSmtpWrapper : public CSmtpEventGenerator {
public:
    explicit CSmtpWrapper(events::ReceiverSettings settings = {});
    ~CSmtpWrapper() override;

    bool Stop() override;
    bool Start(std::string parameters) override;
    bool Init(const std::string& description) override;

    // A mail taken by a session: notifies the event whose subject it is, when the client is a
    // device of that event (or any client is allowed). Subject and names are compared as every
    // receiver compares them (events::AlarmTextKey: as letters, without end blanks). A subject
    // that names no event is logged (repeat-limited), as the alert socket logs its texts. The
    // sender address is not used.
    void OnMail(const std::string& subject, const std::string& sender, const std::string& peer);

    uint16_t ListeningPort(int port) const { return m_servers.ListeningPort(port); }
    const CSmtpServer* Server(int port) const { return m_servers.Find(port); }

protected:
    bool AcceptSender(const CPropertyList& description) override;

private:
    events::ReceiverSettings m_settings;
    events::ServerPorts<CSmtpServer> m_servers;
    events::AlarmPeers m_peers;
    std::atomic<bool> m_started{false};
    events::RepeatLimitedLog m_unmatched;  // subjects that name no event: a peer can send many
};
