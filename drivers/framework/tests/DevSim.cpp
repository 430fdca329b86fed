/*
 * Runs the Python device simulator as a child process for one test and reaches it over HTTP on the
 * ports it reports. The constructor forks and execs the simulator with a fresh port-file path,
 * then polls that file until the ports and the FTP root appear; only then does ok() hold. Control
 * is the single path to the simulator's pages, and the log, state, fault and parameter helpers all
 * go through it. The destructor ends the child and removes the port file and the FTP tree.
 */
#include "drivers/framework/tests/DevSim.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "drivers/framework/CurlUtil.h"

namespace vg::test {

namespace {
int NumberAfter(const std::string& s, const std::string& key) {
    size_t pos = s.find(key);
    // A missing key reads as 0, which leaves ok() false for the HTTP port.
    return pos == std::string::npos ? 0 : std::atoi(s.c_str() + pos + key.size());
}
std::string TextAfter(const std::string& s, const std::string& key) {
    size_t pos = s.find(key);
    if (pos == std::string::npos) return {};
    size_t end = s.find('"', pos + key.size());
    return s.substr(pos + key.size(), end == std::string::npos ? std::string::npos : end - pos - key.size());
}
}  // namespace

DevSim::DevSim(std::vector<std::string> args) {
    char tmpl[] = "/tmp/devsim-ports-XXXXXX";
    // mkstemp only picks a unique name. The file is then removed, so its later appearance means
    // the simulator wrote it.
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    portFile_ = tmpl;
    std::remove(portFile_.c_str());
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VIGIL_SOURCE_DIR) + "/tools/devsim/devsim.py",
                                     "--port-file", portFile_};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
        // The simulator ends with the test even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        // The simulator's standard output is discarded; standard error still reaches the test's
        // output.
        if (devnull >= 0) dup2(devnull, 1);
        execv(raw[0], raw.data());
        // Reached only when execv fails.
        _exit(127);
    }
    // Polls up to 200 times at 50 ms, about 10 seconds. A failed fork (pid_ -1) skips the loop,
    // the ports stay 0 and ok() is false.
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
        std::ifstream in(portFile_);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        if (s.find('}') != std::string::npos) {  // written whole (renamed into place)
            httpPort_ = NumberAfter(s, "\"http\": ");
            ftpPort_ = NumberAfter(s, "\"ftp\": ");
            ftpRoot_ = TextAfter(s, "\"ftp_root\": \"");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

DevSim::~DevSim() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Up to 40 polls at 50 ms, about 2 seconds, before SIGKILL and a blocking wait.
        for (int i = 0; i < 40; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    std::remove(portFile_.c_str());
    // Only a folder whose path starts with the simulator's temporary prefix is deleted.
    if (!ftpRoot_.empty() && ftpRoot_.rfind("/tmp/devsim-ftp-", 0) == 0) {
        std::string cmd = "rm -rf '" + ftpRoot_ + "'";
        (void)std::system(cmd.c_str());
    }
}

std::string DevSim::address() const {
    return "127.0.0.1:" + std::to_string(ftpPort_) + ":" + std::to_string(httpPort_);
}

std::string DevSim::Control(const std::string& pathAndQuery) const {
    auto easy = drv::NewEasy();
    drv::TransferOptions options;
    options.timeoutMs = 5000;
    std::string body;
    drv::Perform(easy.get(), "http://127.0.0.1:" + std::to_string(httpPort_) + pathAndQuery, options, &body);
    return body;
}

void DevSim::Fault(const std::string& name, const std::string& value) const {
    Control("/devsim/fault?" + name + "=" + drv::UrlEscape(value));
}

std::vector<std::string> DevSim::LogLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    std::istringstream in(LogText());
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
}

bool DevSim::ReadFtpFile(const std::string& relative, std::string* text) const {
    if (ftpRoot_.empty()) return false;
    std::ifstream in(ftpRoot_ + "/" + relative, std::ios::binary);
    if (!in) return false;
    std::stringstream data;
    data << in.rdbuf();
    *text = data.str();
    return true;
}

int DevSim::Count(const std::string& path) const {
    const std::string log = Log();
    const std::string needle = "\"path\": \"" + path + "\"";
    int count = 0;
    // Each match is counted, and the search resumes one byte after it.
    for (size_t pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++count;
    return count;
}

}  // namespace vg::test
