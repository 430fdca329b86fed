/*
 * Holds the settings, log name and busy reply for one protocol's CConnectionServer. Listen checks
 * the port, copies the settings' limits into the server options and starts the server with three
 * callbacks: one for connections, one for busy replies and one for log lines.
 */
#include "monitor/events/ReceiverServer.h"

namespace events {

namespace {
constexpr int kBacklog = 5;
// Bounds the time spent sending the busy reply to a client refused at the limit.
constexpr int kBusyReplyMs = 100;
}  // namespace

CReceiverServer::CReceiverServer(ReceiverSettings settings, std::string name, std::string busyReply)
    : m_settings(std::move(settings)), m_name(std::move(name)), m_busyReply(std::move(busyReply)) {}

CReceiverServer::~CReceiverServer() { Stop(); }

void CReceiverServer::Stop() { m_server.Stop(); }

void CReceiverServer::Log(const std::string& line) const { WriteReceiverLog(m_settings, m_name + ": " + line); }

bool CReceiverServer::Listen(int port, PeerAdmission admit) {
    if (m_server.IsListening()) return false;
    // Anything outside 0 to 65535 is refused before the cast to uint16_t could wrap it, and port 0
    // (any free port) is refused unless allowAnyFreePort is set.
    if (port < 0 || port > 65535 || (port == 0 && !m_settings.allowAnyFreePort)) return false;
    CConnectionServer::Options options;
    options.address = m_settings.bindAddress;
    options.port = static_cast<uint16_t>(port);
    options.backlog = kBacklog;
    options.maxConnections = m_settings.maxConnections;
    options.maxPerAddress = m_settings.maxConnectionsPerAddress;
    options.admit = std::move(admit);
    options.silenceLimitMs = m_settings.silenceLimitMs;
    std::string error;
    const bool ok = m_server.Start(
        options, [this](Connection& c) { HandleConnection(c); },
        [this](vg::Socket& s) { s.SendAll(m_busyReply, kBusyReplyMs); }, [this](const std::string& line) { Log(line); },
        &error);
    if (!ok) Log("port " + std::to_string(port) + ": " + error);
    return ok;
}

}  // namespace events
