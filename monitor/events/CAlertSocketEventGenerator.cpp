/*
 * Receives alarm texts over TCP: each CAlertListener runs a CConnectionServer whose connection
 * threads read one text, echo what arrives and pass the text to OnAlertText. AddEvent enters an
 * event's name key and device addresses and, through Init and StartListener, opens the listener of
 * its port at once, but texts are only raised after Start sets m_started. The same m_peers decides
 * both whether a peer may connect at all and whether its text may raise the event it names.
 */
#include "monitor/events/CAlertSocketEventGenerator.h"

#include <ctime>
#include <string_view>

#include "common/props/CPropertyList.h"
#include "monitor/events/AlarmText.h"
#include "platform/Utf8Text.h"

CAlertListener::CAlertListener(std::string address, int port, TextHandler handler,
                               const events::ReceiverSettings& settings, events::PeerAdmission admit)
    : m_address(std::move(address)),
      m_port(port),
      m_handler(std::move(handler)),
      m_settings(settings),
      m_admit(std::move(admit)) {}

CAlertListener::~CAlertListener() { Stop(); }

bool CAlertListener::Start() {
    if (m_server.IsListening()) return true;
    // Port 0 asks the system for a free port, which only the settings may permit; a port outside
    // 0..65535 is refused before the cast to uint16_t below.
    if (m_port < 0 || m_port > 65535 || (m_port == 0 && !m_settings.allowAnyFreePort)) return false;
    events::CConnectionServer::Options options;
    options.address = m_address;
    options.port = static_cast<uint16_t>(m_port);
    options.backlog = kBacklog;
    options.maxConnections = m_settings.maxConnections;
    options.maxPerAddress = m_settings.maxConnectionsPerAddress;
    options.admit = m_admit;
    options.silenceLimitMs = m_settings.silenceLimitMs;
    options.maxAcceptFailures = kMaxAcceptRetries;
    const events::ReceiverSettings& settings = m_settings;
    std::string error;
    const bool ok = m_server.Start(
        options, [this](events::Connection& c) { HandleConnection(c); },
        // Over the limit: closed at once without reading.
        [](vg::Socket&) {},
        [&settings, port = m_port](const std::string& line) {
            events::WriteReceiverLog(settings, "Alert socket " + std::to_string(port) + ": " + line);
        },
        &error);
    if (!ok) events::WriteReceiverLog(m_settings, "Alert socket " + std::to_string(m_port) + ": " + error);
    return ok;
}

void CAlertListener::Stop() { m_server.Stop(); }

void CAlertListener::HandleConnection(events::Connection& connection) {
    std::string text;
    size_t count = 0;
    bool delivered = false;
    // deliver cuts the text at its first zero byte and skips the handler while the connection is
    // stopping; delivered keeps a failed echo after delivery from raising the text twice.
    auto deliver = [&] {
        delivered = true;
        if (!connection.Stopping() && m_handler) m_handler(text.substr(0, text.find('\0')), connection.peer);
    };
    char buffer[kMaxText];
    for (;;) {
        // count bytes have been read so far, so each read asks only for what is left of kMaxText
        // and always fits the buffer: with 1000 bytes read, at most 24 more are taken.
        const long n = connection.Receive(buffer, kMaxText - count);
        if (n == -3) break;  // stopping: nothing is delivered
        if (n <= 0) {
            // Closed by the peer, an error or a silent peer: what came is the text.
            deliver();
            break;
        }
        const std::string_view piece(buffer, size_t(n));
        count += size_t(n);
        const size_t end = events::TextLineEnd(piece);
        text.append(piece.substr(0, end));
        // A line end ends the text: raised at once, whether or not the peer closes.
        const bool ended = end != std::string_view::npos || count == kMaxText;
        if (ended) {
            deliver();
            connection.EndExchange();
        }
        // Every piece is echoed whole, line end and anything after it included; a failed echo ends
        // the connection, delivering what came if that was not done yet.
        if (!connection.Send(std::string(piece))) {
            if (!delivered) deliver();
            break;
        }
        if (ended) break;
    }
    connection.EndExchange();
    connection.CloseGracefully(kMaxAfterText);
}

CAlertSocketEventGenerator::CAlertSocketEventGenerator(events::ReceiverSettings settings)
    : m_settings(std::move(settings)) {
    SetType(events::kTypeAlertSocket);
    m_unmatched.SetSink([this](const std::string& line) { events::WriteReceiverLog(m_settings, line); });
}

CAlertSocketEventGenerator::~CAlertSocketEventGenerator() {
    // Listeners are stopped, ending their threads, before the map drops them; the flush then
    // writes any unmatched lines still held.
    for (auto& [port, listener] : m_listeners) listener->Stop();
    m_listeners.clear();
    m_unmatched.Flush();
}

int32_t CAlertSocketEventGenerator::AddEvent(EventListener* listener, std::string description, EventModule) {
    CPropertyList list;
    if (list.Parse(description, true) != 0) return 0;
    int32_t id = 0;
    std::string text;
    if (!list.GetInt(events::kEventId, id) || !list.GetString(events::kEventString, text)) return 0;
    std::string host;
    const bool hasHost = list.GetString(events::kIpAddress, host);
    const std::string key = events::AlarmTextKey(text);
    // A blank name gives an empty key, which OnAlertText never looks up, so such an event could
    // never be raised.
    if (key.empty()) {
        SetErrorText("Alert socket: an event whose name is blank cannot be raised by a text");
        return 0;
    }
    // Without acceptAnyPeer no peer could ever raise an event that names no resolvable host, so it
    // is refused now.
    if (!m_settings.acceptAnyPeer) {
        if (!hasHost || events::ResolveIPv4(host).empty()) {
            SetErrorText("Alert socket: the event \"" + vg::PrintableText(vg::SettingsTextToUtf8(text)) + "\" names no device address to accept it from");
            return 0;
        }
    }
    // The port's listener is opened before the key and addresses are entered; if it fails, nothing
    // of the event is kept.
    if (!Init(description)) return 0;
    if (hasHost) m_peers.Allow(key, host);
    AddListener(listener);
    AddKey(key, id);
    return id;
}

bool CAlertSocketEventGenerator::Init(const std::string& description) {
    CPropertyList list;
    list.Parse(description, true);
    int32_t port = 0;
    if (!list.GetInt(events::kAlertSocketPort, port)) return false;
    return StartListener(port);
}

bool CAlertSocketEventGenerator::StartListener(int port) {
    // One listener serves every event on a port: a second event on port 8000 finds it in
    // m_listeners and opens nothing.
    if (m_listeners.count(port)) return true;
    // The admission callback runs per connection, so addresses that Allow adds after the listener
    // starts are admitted too.
    auto listener = std::make_unique<CAlertListener>(
        m_settings.bindAddress, port,
        [this](const std::string& text, const std::string& peer) { OnAlertText(text, peer); }, m_settings,
        // Only the devices of its events may hold a connection.
        [this](const std::string& peer) { return m_settings.acceptAnyPeer || m_peers.IsKnown(peer); });
    if (!listener->Start()) {
        SetErrorText(events::PortProblemText("The alert socket receiver", port, listener->StartError()));
        if (m_settings.portProblem) m_settings.portProblem(GetErrorText());
        return false;
    }
    m_listeners.emplace(port, std::move(listener));
    return true;
}

bool CAlertSocketEventGenerator::Start(std::string) {
    // Listeners already run from AddEvent; Start only lets received texts through to Notify.
    m_started.store(true);
    return true;
}

bool CAlertSocketEventGenerator::Stop() {
    for (auto& [port, listener] : m_listeners) listener->Stop();
    m_started.store(false);
    m_unmatched.Flush();
    return true;
}

void CAlertSocketEventGenerator::Dump(std::ostream& out) {
    out << "AlertSocket EventGenerator" << std::endl;
    EventGenerator::Dump(out);
}

void CAlertSocketEventGenerator::OnAlertText(const std::string& received, const std::string& peer) {
    if (!m_started.load()) return;
    // The text is cut at its first line end again, so a caller passing a whole line ending in CR
    // LF gets the same key a listener would.
    const std::string_view text = std::string_view(received).substr(0, events::TextLineEnd(received));
    const std::string key = events::AlarmTextKey(text);
    const int32_t id = key.empty() ? 0 : FindEvent(key);
    if (id == 0) {
        m_unmatched.Write("Alert socket: the text \"" + vg::PrintableText(vg::SettingsTextToUtf8(text)) + "\" from " +
                          peer + " names no event, ignored");
        return;
    }
    // A text that names an event raises it only from that event's devices: a peer allowed for
    // "Door" that sends "Gate" is logged and ignored.
    if (!m_settings.acceptAnyPeer && !m_peers.IsAllowed(key, peer)) {
        events::WriteReceiverLog(m_settings, "Alert socket: alarm text from " + peer +
                                                 ", which is no device of that event, ignored");
        return;
    }
    Notify(id, std::time(nullptr));
}

uint16_t CAlertSocketEventGenerator::ListeningPort(int port) const {
    const CAlertListener* listener = Listener(port);
    return listener ? listener->Port() : 0;
}

const CAlertListener* CAlertSocketEventGenerator::Listener(int port) const {
    auto it = m_listeners.find(port);
    return it == m_listeners.end() ? nullptr : it->second.get();
}
