#pragma once
// Starts tools/devsim on ephemeral ports for one test fixture and talks to its control pages.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vg::test {

class DevSim {
public:
    // Extra command-line arguments for the simulator (e.g. {"--fps", "25"}).
    explicit DevSim(std::vector<std::string> args = {});
    ~DevSim();
    DevSim(const DevSim&) = delete;
    DevSim& operator=(const DevSim&) = delete;

    bool ok() const { return httpPort_ > 0; }
    int httpPort() const { return httpPort_; }
    int ftpPort() const { return ftpPort_; }
    const std::string& ftpRoot() const { return ftpRoot_; }
    // The device address text "127.0.0.1:<ftp>:<http>".
    std::string address() const;

    // GET of a control page (/devsim/...), body returned ("" on failure).
    std::string Control(const std::string& pathAndQuery) const;
    void Fault(const std::string& name, const std::string& value) const;
    void ClearLog() const { Control("/devsim/clearlog"); }
    // The request log as JSON text.
    std::string Log() const { return Control("/devsim/log"); }
    // The request log as text, one request a line: "METHOD PATH[?QUERY][ BODY]".
    std::string LogText() const { return Control("/devsim/logtext"); }
    // Lines of LogText that start with prefix (e.g. "POST /this_server/ServerManager.srv").
    std::vector<std::string> LogLines(const std::string& prefix) const;
    // Device state (outputs, positions, reboots, task daemon) as JSON text.
    std::string State() const { return Control("/devsim/state"); }
    // A file of the device's FTP tree (relative to its root); false when absent.
    bool ReadFtpFile(const std::string& relative, std::string* text) const;
    // Entries of the log whose path equals path (count).
    int Count(const std::string& path) const;
    std::string Param(const std::string& name) const { return Control("/devsim/param?" + name); }

private:
    pid_t pid_ = -1;
    int httpPort_ = 0;
    int ftpPort_ = 0;
    std::string ftpRoot_;
    std::string portFile_;
};

}  // namespace vg::test
