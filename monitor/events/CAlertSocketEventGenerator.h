#pragma once
// The alert-socket receiver: devices report an alarm by connecting to the alert port and sending
// the event's name. One listener per port, at most a fixed number of connection threads each;
// every piece received is echoed. The text of a connection ends at its first line end (or when
// the peer closes, stays silent for the limit, or at 1024 bytes) and is raised at once; it is
// compared with the event names as every receiver compares them (events::AlarmTextKey).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "monitor/events/AlarmPeers.h"
#include "monitor/events/ConnectionServer.h"
#include "monitor/events/EventGenerator.h"
#include "monitor/events/ReceiverSettings.h"
#include "monitor/events/RepeatLimitedLog.h"

// One TCP listener of the alert port.
class CAlertListener {
public:
    static constexpr size_t kMaxText = 1024;
    // What a peer may still send after its text before the connection is reset.
    static constexpr size_t kMaxAfterText = 64 * 1024;
    static constexpr int kBacklog = 5;
    static constexpr int kMaxAcceptRetries = 100;

    // Receives the text of one connection (at most kMaxText bytes, up to its first line end or
    // zero byte) and the peer's dotted address, on the connection's thread, as soon as the text
    // has ended.
    using TextHandler = std::function<void(const std::string& text, const std::string& peer)>;

    CAlertListener(std::string address, int port, TextHandler handler, const events::ReceiverSettings& settings,
                   events::PeerAdmission admit = {});
    virtual ~CAlertListener();

    // Whether the listener listens (port 0 is refused unless the settings allow any free port).
    bool Start();
    // Ends the listener thread and every connection thread.
    void Stop();

    bool IsListening() const { return m_server.IsListening(); }
    const std::string& StartError() const { return m_server.StartError(); }
    uint16_t Port() const { return m_server.Port(); }
    int Workers() const { return m_server.ActiveConnections(); }
    size_t Threads() const { return m_server.ThreadCount(); }

private:
    void HandleConnection(events::Connection& connection);

    std::string m_address;
    int m_port;
    TextHandler m_handler;
    events::ReceiverSettings m_settings;
    events::PeerAdmission m_admit;
    events::CConnectionServer m_server;
};

class CAlertSocketEventGenerator : public EventGenerator {
public:
    explicit CAlertSocketEventGenerator(events::ReceiverSettings settings = {});
    ~CAlertSocketEventGenerator() override;

    int32_t AddEvent(EventListener* listener, std::string description, EventModule module) override;
    bool Stop() override;
    bool Start(std::string parameters) override;
    void Dump(std::ostream& out) override;

    bool Init(const std::string& description);
    bool StartListener(int port);
    // A received text (up to its first line end): notifies the event it names (events::AlarmTextKey),
    // when started and the peer is a device of that event (or any peer is allowed). A text that
    // names no event is logged.
    void OnAlertText(const std::string& text, const std::string& peer);

    // The port the listener of a configured port really listens on (0 when there is none).
    uint16_t ListeningPort(int port) const;
    const CAlertListener* Listener(int port) const;

private:
    events::ReceiverSettings m_settings;
    std::map<int, std::unique_ptr<CAlertListener>> m_listeners;
    events::AlarmPeers m_peers;
    // Texts that name no event: a peer may send them at will.
    events::RepeatLimitedLog m_unmatched;
    std::atomic<bool> m_started{false};
};
