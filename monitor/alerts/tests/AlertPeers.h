/*
 * Starts and stops real outside programs for the alert tests and reads back what they recorded.
 * Spawn and Kill run the Python SMTP server script, a socat pty pair and a scripted modem as child
 * processes. SmtpPeer and ModemPeer each wait, through WaitFor, for a file their script writes
 * before they report ready. PeerSeams then points the alert senders at them: mail to the server's
 * port, every SMS port to the host end of the pty pair. The destructors kill the children, and
 * ModemPeer kills its script before the socat pair it talks through.
 */
#pragma once
// Real peers of the alert tests: aiosmtpd (the mail tests' server script), a scripted GSM modem
// on a socat pty pair, and a recorder-side fixture folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "monitor/alerts/AlertSenders.h"

namespace alerts_test {

namespace fs = std::filesystem;

inline pid_t Spawn(std::vector<std::string> args) {
    pid_t pid = ::fork();
    // The child runs argv[0] as a full path, since execv does no PATH search; if exec fails it
    // leaves with 127. The parent gets the child's pid, or -1 when fork fails.
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

inline void Kill(pid_t& pid) {
    // The signalled child is reaped at once. Setting pid to -1 makes a second call, such as the
    // destructor after an explicit Kill, do nothing.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

inline fs::path TestFolder(const std::string& what) {
    // The pid and the running test's name make the folder unique to this process and test.
    // Removing it first means each run starts empty; it must be called while a test runs.
    fs::path dir = fs::path(::testing::TempDir()) /
                   (what + "_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Every daily log file of folder, one after another.
inline std::string DailyLogText(const fs::path& folder) {
    std::string all;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().string().find("_log.txt") != std::string::npos) {
            std::ifstream in(e.path());
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return all;
}

template <class F>
bool WaitFor(F done, int timeoutMs = 8000) {
    // `done` is checked before every 20 ms sleep, so a condition already true returns at once.
    // With the default, false comes after roughly 8 s of polling.
    for (int waited = 0; !done(); waited += 20) {
        if (waited > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct SmtpPeer {
    fs::path dir;
    pid_t pid = -1;
    int port = 0;
    bool Start(const fs::path& folder) {
        dir = folder;
        fs::create_directories(dir / "out");
        const std::string portFile = (dir / "port").string();
        pid = Spawn({"/usr/bin/python3", std::string(VIGIL_SOURCE_DIR) + "/common/mail/tests/smtp_server.py", portFile,
                     (dir / "out").string()});
        // The server script writes its port into this file. A file that exists but holds no number
        // leaves port at 0, and Start returns false.
        if (!WaitFor([&] { return fs::exists(portFile); })) return false;
        std::ifstream(portFile) >> port;
        return port > 0;
    }
    ~SmtpPeer() { Kill(pid); }
    QJsonObject Mail(int n) {
        const fs::path f = dir / "out" / (std::to_string(n) + ".json");
        // The wait's result is ignored: a mail that never arrives gives an empty object when its
        // file cannot be opened.
        WaitFor([&] { return fs::exists(f); });
        QFile file(QString::fromStdString(f.string()));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    int Count() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir / "out")) n += e.path().extension() == ".json";
        return n;
    }
};

struct ModemPeer {
    fs::path dir;
    pid_t socat = -1, script = -1;
    bool Start(const fs::path& folder) {
        dir = folder;
        socat = Spawn({"/usr/bin/socat", "pty,raw,echo=0,link=" + (dir / "modem").string(),
                       "pty,raw,echo=0,link=" + (dir / "host").string()});
        // The script is given the "modem" end of the pair, while the senders use "host". The
        // script's log file appearing is taken as its sign of readiness.
        if (!WaitFor([&] { return fs::exists(dir / "modem") && fs::exists(dir / "host"); })) return false;
        script = Spawn({"/usr/bin/python3", std::string(VIGIL_SOURCE_DIR) + "/common/mail/tests/fake_modem.py",
                        (dir / "modem").string(), (dir / "log").string(), "READY", "1"});
        return WaitFor([&] { return fs::exists(dir / "log"); });
    }
    ~ModemPeer() {
        Kill(script);
        Kill(socat);
    }
    std::string HostPath() const { return (dir / "host").string(); }
    std::vector<std::string> Lines() const {
        std::ifstream in(dir / "log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    bool Has(const std::string& line) const {
        for (const auto& l : Lines())
            if (l == line) return true;
        return false;
    }
    // What a phone would show: "TO <number>" and "SHOWN <text>" lines, whatever the character set.
    bool PhoneHas(const std::string& line) const {
        std::ifstream in(dir / "log.phone");
        for (std::string l; std::getline(in, l);)
            if (l == line) return true;
        return false;
    }
};

// Senders that reach these peers: mail to the aiosmtpd port, every SMS port to the modem, with
// short modem waits.
inline alerts::CAlertSenders::Seams PeerSeams(const SmtpPeer& smtp, const ModemPeer& modem) {
    alerts::CAlertSenders::Seams seams;
    const int port = smtp.port;
    // The bool is ignored, so every mailer goes to the peer's port.
    seams.makeMailer = [port](bool) -> std::unique_ptr<vg::CMailer> {
        auto mailer = std::make_unique<vg::CSmtpMailer>();
        mailer->SetPort(uint16_t(port));
        return mailer;
    };
    const std::string host = modem.HostPath();
    // The short read and registration waits keep the modem tests fast.
    seams.modemPorts = [host](int) { return host; };
    seams.modemReadTimeoutMs = 1000;
    seams.modemRegistrationWaitMs = 50;
    return seams;
}

// The hex of a text as the scripted modem logs a message body (ended by Ctrl-Z).
inline std::string Hex(const std::string& text) {
    // Each byte becomes two lowercase digits, high nibble first: "A" (0x41) gives "41".
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace alerts_test
