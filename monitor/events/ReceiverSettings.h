#pragma once
// Settings shared by the alarm receivers (alert socket, FTP, SMTP): where they listen, whom they
// accept alarms from, the FTP receiver's login and the limits of every connection.
#include <cstdint>
#include <functional>
#include <string>

#include "common/config/ReceiverLogin.h"

namespace vg {
class ProfileFile;
}

namespace events {

// Receives the receivers' log lines (refused peers, bad input, listener failures).
using ReceiverLog = std::function<void(const std::string& line)>;
// Whether a peer (dotted IPv4) may raise alarms at a receiver; asked when it connects.
using PeerAdmission = std::function<bool(const std::string& peer)>;

struct ReceiverSettings {
    // Local IPv4 address the receivers bind; empty: every local address.
    std::string bindAddress;
    // Alarms are accepted only from the address of a device the event belongs to, unless this
    // is set (for devices behind address translation).
    bool acceptAnyPeer = false;
    // The login the devices are programmed with for the FTP receiver; typed logins are checked
    // with FtpLoginMatches.
    vg::config::ReceiverLogin ftpLogin;
    // A connection ends once its peer has sent nothing for this long (each byte it sends renews
    // the limit, so a slow peer that keeps sending is served to the end).
    int silenceLimitMs = 30000;
    // Connection threads per receiver port; further connections are refused at once.
    int maxConnections = 20;
    // Connection threads one peer address may hold at once, so that idle connections of one
    // address cannot shut out a device.
    int maxConnectionsPerAddress = 4;
    // A configured port of 0 normally refuses the receiver; with this set it listens on any free
    // port (tests ask the generator which one).
    bool allowAnyFreePort = false;
    // Where log lines go; empty: standard error.
    ReceiverLog log;
    // Told when a receiver cannot open its port (which port and why), so the operator can be
    // shown it: without the port the devices' alarms are lost.
    ReceiverLog portProblem;
};

// Reads the receiver settings from the [General] section of the main settings file:
// "ReceiverAddress", "AlarmFromAnyAddress" (0/1) and the FTP receiver's login (ReceiverLogin.h).
// Missing keys keep the defaults above.
ReceiverSettings LoadReceiverSettings(const vg::ProfileFile& mainSettings);

// Whether a client's user name and typed password are the FTP receiver's login.
bool FtpLoginMatches(const ReceiverSettings& settings, const std::string& user, const std::string& password);

// Writes one log line through the settings' log (or to standard error).
void WriteReceiverLog(const ReceiverSettings& settings, const std::string& line);

}  // namespace events
