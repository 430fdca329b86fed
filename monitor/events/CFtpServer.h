#pragma once
// The FTP event receiver: a minimal FTP server that devices upload alarm images to. Nothing is
// stored; the moment a logged-in client sends STOR, the client's IPv4 address is reported, and
// the generator raises the event registered for that address.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "monitor/events/EventGenerator.h"
#include "monitor/events/ReceiverServer.h"

class CFtpServer : public events::CReceiverServer {
public:
    // Receives the dotted IPv4 address of a client that announced an upload, on its thread.
    using UploadHandler = std::function<void(const std::string& peer)>;

    explicit CFtpServer(events::ReceiverSettings settings = {});
    ~CFtpServer() override;

    // Listens on port (0 only when the settings allow any free port); non-zero on success.
    // admit (when given) decides at connect whether a client may upload alarms at all.
    int Start(UploadHandler handler, int port, events::PeerAdmission admit = {});
    // Ends the listener and every connection thread; returns 1.
    int Stop();

private:
    void HandleConnection(events::Connection& connection) override;

    UploadHandler m_handler;
};

// The generator of FTP upload events: its key table maps an uploader's address to an event id.
// On its own it cannot start; CFtpWrapper supplies the servers.
class CFtpEventGenerator : public EventGenerator {
public:
    CFtpEventGenerator() { SetType(events::kTypeFtpUpload); }
    int32_t AddEvent(EventListener* listener, std::string description, EventModule module) override;
    bool Stop() override { return false; }
    bool Start(std::string) override { return false; }
    void Dump(std::ostream& out) override;
    virtual bool Init(const std::string&) { return false; }
};

class CFtpWrapper : public CFtpEventGenerator {
public:
    explicit CFtpWrapper(events::ReceiverSettings settings = {});
    ~CFtpWrapper() override;

    bool Stop() override;
    bool Start(std::string parameters) override;
    bool Init(const std::string& description) override;

    // An upload announced by a client: notifies the event of that address while started.
    void OnUpload(const std::string& peer);

    // The port the server of a configured port really listens on (0 when there is none).
    uint16_t ListeningPort(int port) const { return m_servers.ListeningPort(port); }
    const CFtpServer* Server(int port) const { return m_servers.Find(port); }

private:
    events::ReceiverSettings m_settings;
    events::ServerPorts<CFtpServer> m_servers;
    std::atomic<bool> m_started{false};
};
