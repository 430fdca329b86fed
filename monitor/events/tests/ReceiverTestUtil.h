#pragma once
// Helpers of the receiver tests: a recording listener, a raw TCP client that can pick its source
// address on the loopback network, and a way to run real client programs with a time limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/events/EventListener.h"
#include "monitor/events/ReceiverSettings.h"
#include "platform/Socket.h"

namespace receivers_test {

class RecordingListener : public EventListener {
public:
    void OnEvent(int32_t eventId, std::time_t) override {
        std::lock_guard<std::mutex> lock(mu_);
        ids_.push_back(eventId);
        cv_.notify_all();
    }
    // Waits until count events came (or the time-out passed); returns the ids so far.
    std::vector<int32_t> WaitFor(size_t count, int timeoutMs = 3000) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ids_.size() >= count; });
        return ids_;
    }
    std::vector<int32_t> Ids() {
        std::lock_guard<std::mutex> lock(mu_);
        return ids_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<int32_t> ids_;
};

// Settings for tests: loopback only, any free port, log lines collected.
struct TestLog {
    std::mutex mu;
    std::vector<std::string> lines;
    bool Contains(const std::string& part) {
        std::lock_guard<std::mutex> lock(mu);
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

inline events::ReceiverSettings TestSettings(TestLog* log = nullptr) {
    events::ReceiverSettings s;
    s.bindAddress = "127.0.0.1";
    s.allowAnyFreePort = true;
    if (log)
        s.log = [log](const std::string& line) {
            std::lock_guard<std::mutex> lock(log->mu);
            log->lines.push_back(line);
        };
    else
        s.log = [](const std::string&) {};
    return s;
}

// Connects to 127.0.0.1:port from the given loopback source address.
inline vg::Socket ConnectFrom(const std::string& source, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return vg::Socket();
    vg::Socket s(fd);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return vg::Socket();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return vg::Socket();
    return s;
}

inline vg::Socket Connect(uint16_t port) { return ConnectFrom("127.0.0.1", port); }

// Reads until the peer closes or timeoutMs passes.
inline std::string ReadAll(vg::Socket& s, int timeoutMs = 3000) {
    std::string out;
    char buffer[4096];
    const int64_t deadline = vg::MonotonicMs() + timeoutMs;
    for (;;) {
        int left = int(deadline - vg::MonotonicMs());
        if (left <= 0) break;
        long n = s.Receive(buffer, sizeof(buffer), left);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    return out;
}

// Reads until text holds a line end (a full reply), or the time-out.
inline std::string ReadReply(vg::Socket& s, int timeoutMs = 3000) {
    std::string out;
    char c;
    const int64_t deadline = vg::MonotonicMs() + timeoutMs;
    while (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) {
        int left = int(deadline - vg::MonotonicMs());
        if (left <= 0) break;
        if (s.Receive(&c, 1, left) != 1) break;
        out += c;
    }
    return out;
}

inline void HalfClose(vg::Socket& s) { ::shutdown(s.Fd(), SHUT_WR); }

// Runs a shell command line with a time limit; returns its exit status (-1 when it could not run).
inline int RunCommand(const std::string& commandLine, int timeoutSeconds = 10) {
    const std::string line = "timeout " + std::to_string(timeoutSeconds) + " " + commandLine;
    int status = std::system(line.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline std::string TempFile(const std::string& name, const std::string& content) {
    std::string path = std::string(::testing::TempDir()) + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace receivers_test
