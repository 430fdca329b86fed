#pragma once
// The frame every TCP alarm receiver of one protocol shares (FTP, SMTP): it listens on one port
// with the receiver settings' limits (address, connections, per-address share, silence limit), turns
// away clients beyond the limit with the protocol's "busy" reply, logs under the receiver's name
// and runs each connection on its own thread through the protocol's HandleConnection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/events/ConnectionServer.h"
#include "monitor/events/ReceiverSettings.h"

namespace events {

class CReceiverServer {
public:
    // name leads every log line ("FTP receiver"); busyReply goes to a client refused at the limit.
    CReceiverServer(ReceiverSettings settings, std::string name, std::string busyReply);
    // A protocol's destructor calls Stop first: connection threads run its HandleConnection.
    virtual ~CReceiverServer();
    CReceiverServer(const CReceiverServer&) = delete;
    CReceiverServer& operator=(const CReceiverServer&) = delete;

    // Ends the listener and every connection thread.
    void Stop();

    uint16_t Port() const { return m_server.Port(); }
    bool IsListening() const { return m_server.IsListening(); }
    const std::string& StartError() const { return m_server.StartError(); }
    size_t Threads() const { return m_server.ThreadCount(); }

protected:
    // Listens on port (0 only when the settings allow any free port); admit (when given) decides
    // at connect whether a client may raise alarms at all. False when already listening or the
    // port cannot be had (logged).
    bool Listen(int port, PeerAdmission admit);
    // One connection, on its own thread, until the protocol is done with it.
    virtual void HandleConnection(Connection& connection) = 0;
    // A log line under the receiver's name.
    void Log(const std::string& line) const;
    const ReceiverSettings& Settings() const { return m_settings; }

private:
    ReceiverSettings m_settings;
    std::string m_name;
    std::string m_busyReply;
    CConnectionServer m_server;
};

}  // namespace events
