#include "monitor/events/CFtpServer.h"

#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "common/props/CPropertyList.h"
#include "monitor/events/AlarmPeers.h"
#include "monitor/events/FtpCommandReader.h"

namespace {

// One read of the control connection. Every line it holds is answered before the next read, so
// this bounds what waits for a reply (a read of line feeds alone is as many empty commands).
constexpr size_t kReadSize = 8192;
constexpr size_t kDataReadSize = 100000;   // one read of a data connection (thrown away)
// A peer that keeps sending is never silent; what it may send is bounded instead. An upload is
// thrown away, so its bound only ends one that never ends (an alarm image or clip is far smaller).
constexpr uint64_t kMaxUpload = uint64_t(256) << 20;
// A refused command line is dropped up to its line feed; one that runs on this far ends the
// connection.
constexpr size_t kMaxDroppedLine = 64 * 1024;
// Bytes of commands a control connection may send from its connect or its last upload to the
// next upload: thousands of uploads' worth (a device's login, STOR and QUIT take a hundred), so a
// device that keeps one connection for upload after upload is never cut, while a peer that sends
// other commands without end, reading each reply, is ended with 421 once it has used them up.
// Upload data does not count.
constexpr uint64_t kMaxCommandBytes = uint64_t(1) << 20;
constexpr int kBacklog = 5;                // the passive data listener

const char* const kReplyGreeting = "220 Enter Username.\r\n";
const char* const kReplyUser = "331 User name okay, need password.\r\n";
const char* const kReplyLoggedIn = "230 User logged in, proceed.\r\n";
const char* const kReplyNotLoggedIn = "530 Not logged in.\r\n";
const char* const kReplyPort = "200 Port Command Successful\r\n";
const char* const kReplyOpening = "150 File status okay; about to open data connection.\r\n";
const char* const kReplyClosingData = "226 Closing data connection.\r\n";
const char* const kReplyRest = "350 Requested file action pending further information.\r\n";
const char* const kReplyPwd = "257 \"/FtpServer\" is current directory.\r\n";
const char* const kReplyNoop = "200 Command okay.\r\n";
const char* const kReplyQuit = "221 Service closing control connection.\r\n";
const char* const kReplyCwd = "250 CWD command successful.\r\n";
const char* const kReplyNotImplemented = "502 Command not implemented\r\n";
const char* const kListLine = "---------- 1 root root 0 Jan 01 2000 no files on server\r\n";
// Replies of the safety checks and data-connection failures.
const char* const kReplyIllegalPort = "500 Illegal PORT command.\r\n";
const char* const kReplyBadArgument = "501 Syntax error in parameters or arguments.\r\n";
const char* const kReplyLineTooLong = "500 Command line too long.\r\n";
const char* const kReplyNoData = "425 Can't open data connection.\r\n";
const char* const kReplyTooBig = "552 Requested file action aborted. Exceeded storage allocation.\r\n";
const char* const kReplyTooMany = "421 Service not available, closing control connection.\r\n";

// One control connection.
class CFtpControlSocket {
public:
    CFtpControlSocket(events::Connection& connection, const events::ReceiverSettings& settings,
                      const CFtpServer::UploadHandler& handler)
        : c_(connection), settings_(settings), handler_(handler) {}

    void Run() {
        if (!c_.Send(kReplyGreeting)) return;
        std::vector<char> buffer(kReadSize + 1);
        for (;;) {
            // Every complete line is answered before reading on.
            for (;;) {
                events::FtpCommand command;
                const auto result = reader_.Next(command);
                if (result == events::CFtpCommandReader::Result::NeedMore) break;
                if (result == events::CFtpCommandReader::Result::TooLong) {
                    if (!c_.Send(kReplyLineTooLong)) return;
                    continue;
                }
                if (result == events::CFtpCommandReader::Result::BadWord) {
                    if (!c_.Send(kReplyBadArgument)) return;
                    continue;
                }
                if (!Process(command)) return;
            }
            if (reader_.Dropping() > kMaxDroppedLine) {
                Log("connection from " + c_.peer + " ended: a command line ran on past " +
                    std::to_string(kMaxDroppedLine / 1024) + " KiB");
                return;
            }
            if (commandBytes_ >= kMaxCommandBytes) {
                Log("connection from " + c_.peer + " ended: its commands went past " +
                    std::to_string(kMaxCommandBytes >> 20) + " MiB");
                c_.EndExchange();
                c_.Send(kReplyTooMany);
                return;
            }
            const long n = c_.Receive(buffer.data(), kReadSize);
            if (n == -2) Log(c_.SilenceNote());
            if (n <= 0) return;
            commandBytes_ += uint64_t(n);
            reader_.Feed(buffer.data(), size_t(n));
        }
    }

private:
    void Log(const std::string& line) { events::WriteReceiverLog(settings_, "FTP receiver: " + line); }

    // False ends the connection.
    bool Process(const events::FtpCommand& command) {
        using events::SameCommand;
        const std::string& word = command.word;
        const std::string& arg = command.argument;
        if (SameCommand(word, "USER")) {
            user_ = command.text;
            loggedIn_ = false;
            return c_.Send(kReplyUser);
        }
        if (SameCommand(word, "PASS")) {
            if (events::FtpLoginMatches(settings_, user_, command.text)) {
                loggedIn_ = true;
                return c_.Send(kReplyLoggedIn);
            }
            Log("failed login from " + c_.peer);
            c_.Send(kReplyNotLoggedIn);
            return false;
        }
        if (SameCommand(word, "TYPE")) return c_.Send("200 Type set to " + arg + "\r\n");
        if (SameCommand(word, "REST")) return c_.Send(kReplyRest);
        if (SameCommand(word, "PWD")) return c_.Send(kReplyPwd);
        if (SameCommand(word, "NOOP")) return c_.Send(kReplyNoop);
        if (SameCommand(word, "CWD")) return c_.Send(kReplyCwd);
        if (SameCommand(word, "QUIT")) {
            // The client may connect again as soon as it has the "221".
            c_.EndExchange();
            c_.Send(kReplyQuit);
            return false;
        }
        const bool port = SameCommand(word, "PORT"), pasv = SameCommand(word, "PASV");
        const bool stor = SameCommand(word, "STOR"), list = SameCommand(word, "LIST");
        if (!port && !pasv && !stor && !list) return c_.Send(kReplyNotImplemented);
        // Data connections and uploads only after the login.
        if (!loggedIn_) return c_.Send(kReplyNotLoggedIn);
        if (port) return Port(arg);
        if (pasv) return Pasv();
        if (stor) return Stor();
        return List();
    }

    bool Port(const std::string& arg) {
        std::string address;
        uint16_t dataPort = 0;
        if (!events::ParsePortArgument(arg, address, dataPort)) return c_.Send(kReplyBadArgument);
        // A client may only have data sent to itself, and not to a privileged port.
        if (address != c_.peer || dataPort <= 1023) {
            Log("PORT " + address + ":" + std::to_string(dataPort) + " refused for " + c_.peer);
            return c_.Send(kReplyIllegalPort);
        }
        dataAddress_ = address;
        dataPort_ = dataPort;
        passive_ = false;
        pasvListener_.Close();
        return c_.Send(kReplyPort);
    }

    bool Pasv() {
        // The address the client reached this server on is the one it can connect back to.
        const std::string local = c_.socket.LocalAddress();
        std::string error;
        if (local.empty() || !pasvListener_.Listen(local, 0, kBacklog, &error)) {
            Log("cannot open a passive data port: " + error);
            return c_.Send(kReplyNoData);
        }
        passive_ = true;
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(local.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
        const unsigned p = pasvListener_.LocalPort();
        char reply[96];
        std::snprintf(reply, sizeof(reply), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)\r\n", a, b, c, d, p / 256,
                      p % 256);
        return c_.Send(reply);
    }

    // Opens the data connection of the mode chosen: connects to the PORT address, or accepts the
    // client's connection (from its own address only) on the passive port.
    bool OpenData(vg::Socket& data) {
        if (passive_) {
            if (!pasvListener_.IsValid()) return false;
            for (;;) {
                data = c_.Accept(pasvListener_);
                if (!data.IsValid()) return false;
                if (data.PeerAddress() == c_.peer) break;
                Log("data connection from " + data.PeerAddress() + " refused for " + c_.peer);
                data.Close();
            }
            pasvListener_.Close();  // one transfer per PASV
            return true;
        }
        if (dataAddress_.empty()) return false;
        return c_.Connect(data, dataAddress_, dataPort_);
    }

    bool Stor() {
        const bool opened = passive_ || c_.Send(kReplyOpening);
        // The alarm is the announcement of the upload; its bytes do not matter, nor whether the
        // client is still there to read the reply.
        if (handler_) handler_(c_.peer);
        commandBytes_ = 0;  // an upload taken: the peer's commands served an alarm
        if (!opened) return false;
        if (passive_ && !c_.Send(kReplyOpening)) return false;
        vg::Socket data;
        if (!OpenData(data)) return !c_.Stopping() && c_.Send(kReplyNoData);
        std::vector<char> sink(kDataReadSize);
        uint64_t received = 0;
        for (;;) {
            const long n = c_.ReceiveOn(data, sink.data(), sink.size());
            if (n == -3) return false;
            if (n <= 0) break;
            received += uint64_t(n);
            if (received > kMaxUpload) {
                Log("upload from " + c_.peer + " stopped after " + std::to_string(kMaxUpload >> 20) + " MiB");
                ResetAndClose(data);
                return c_.Send(kReplyTooBig);
            }
        }
        data.Close();
        return c_.Send(kReplyClosingData);
    }

    // Ends a data connection the peer still sends on: reset, so nothing waits for its bytes.
    static void ResetAndClose(vg::Socket& data) {
        linger abortive{1, 0};
        ::setsockopt(data.Fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        data.Close();
    }

    bool List() {
        if (!c_.Send(kReplyOpening)) return false;
        vg::Socket data;
        if (!OpenData(data)) return !c_.Stopping() && c_.Send(kReplyNoData);
        const bool sent = c_.SendOn(data, kListLine);
        c_.FinishSending(data);
        data.Close();
        return c_.Send(sent ? kReplyClosingData : kReplyNoData);
    }

    events::Connection& c_;
    const events::ReceiverSettings& settings_;
    const CFtpServer::UploadHandler& handler_;
    events::CFtpCommandReader reader_;
    uint64_t commandBytes_ = 0;  // read from the control connection since its last upload
    std::string user_;
    bool loggedIn_ = false;
    std::string dataAddress_;
    uint16_t dataPort_ = 0;
    bool passive_ = false;
    vg::Socket pasvListener_;
};

}  // namespace

CFtpServer::CFtpServer(events::ReceiverSettings settings)
    : CReceiverServer(std::move(settings), "FTP receiver", kReplyTooMany) {}

CFtpServer::~CFtpServer() { Stop(); }

int CFtpServer::Start(UploadHandler handler, int port, events::PeerAdmission admit) {
    if (IsListening()) return 0;
    m_handler = std::move(handler);
    return Listen(port, std::move(admit)) ? 1 : 0;
}

int CFtpServer::Stop() {
    CReceiverServer::Stop();
    return 1;
}

void CFtpServer::HandleConnection(events::Connection& connection) {
    CFtpControlSocket session(connection, Settings(), m_handler);
    session.Run();
}

int32_t CFtpEventGenerator::AddEvent(EventListener* listener, std::string description, EventModule) {
    CPropertyList list;
    if (list.Parse(description, true) != 0) return 0;
    std::string address;
    int32_t id = 0;
    if (!list.GetString(events::kIpAddress, address) || !list.GetInt(events::kEventId, id)) return 0;
    if (!Init(description)) return 0;
    AddListener(listener);
    AddKey(address, id);
    // Uploads are matched by the peer's dotted address: a device configured by name gets the
    // addresses its name has now.
    for (const std::string& resolved : events::ResolveIPv4(address))
        if (resolved != address) AddKey(resolved, id);
    return id;
}

void CFtpEventGenerator::Dump(std::ostream& out) {
    out << "FTP EventGenerator" << std::endl;
    EventGenerator::Dump(out);
}

CFtpWrapper::CFtpWrapper(events::ReceiverSettings settings) : m_settings(std::move(settings)) {}

CFtpWrapper::~CFtpWrapper() { m_servers.StopAll(); }

bool CFtpWrapper::Init(const std::string& description) {
    CPropertyList list;
    list.Parse(description, true);
    int32_t port = 0;
    if (!list.GetInt(events::kFtpPort, port)) return false;
    if (m_servers.Find(port)) return true;
    auto server = std::make_unique<CFtpServer>(m_settings);
    // An upload raises the event of the uploader's address: other addresses are refused at once.
    if (!server->Start([this](const std::string& peer) { OnUpload(peer); }, port,
                       [this](const std::string& peer) { return FindEvent(peer) != 0; })) {
        SetErrorText(events::PortProblemText("The FTP alarm receiver", port, server->StartError()));
        if (m_settings.portProblem) m_settings.portProblem(GetErrorText());
        return false;
    }
    m_servers.Add(port, std::move(server));
    return true;
}

bool CFtpWrapper::Start(std::string) {
    m_started.store(true);
    return true;
}

bool CFtpWrapper::Stop() {
    m_servers.StopAll();
    m_started.store(false);
    return true;
}

void CFtpWrapper::OnUpload(const std::string& peer) {
    if (!m_started.load()) return;
    const int32_t id = FindEvent(peer);
    if (id == 0) {
        events::WriteReceiverLog(m_settings, "FTP receiver: upload from " + peer + ", which is no device, ignored");
        return;
    }
    Notify(id, std::time(nullptr));
}

