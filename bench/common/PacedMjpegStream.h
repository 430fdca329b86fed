#pragma once
// A local MJPEG stream paced as a network camera sends it: every connection gets one picture
// every 1/fps seconds (on an absolute schedule, so a slow reader meets a backlog like a real
// camera's, never an endless burst), at the size its request asks for ("resolution=WxH" in the
// query, else 640x480). The pictures are camera-like (a noisy textured scene with a moving
// disc, so every frame has motion), made once per size with TurboJPEG and sent in a loop.
//
// The server's own threads count their CPU time, so a benchmark can leave it out of the
// process's figure (ServerCpuSeconds).
#include <arpa/inet.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vg::bench {

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// `count` camera-like JPEGs of width x height (quality 80, 4:2:0 as cameras send them).
inline std::vector<std::string> CameraPictures(int width, int height, int count) {
    std::vector<std::string> out;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    std::mt19937 rng(uint32_t(width * 7 + height));
    tjhandle tj = tjInitCompress();
    for (int i = 0; i < count; ++i) {
        const double t = i * 0.08;
        const int cx = int(width / 2 + width / 3 * std::cos(t)), cy = int(height / 2 + height / 4 * std::sin(t * 1.3));
        const int r = std::max(8, width / 10);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
                const int n = int(rng() % 12);
                const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
                p[0] = uint8_t(disc ? 230 : (x * 160 / width + ((x / 24 + y / 24) % 2) * 40 + n));
                p[1] = uint8_t(disc ? 200 : (y * 150 / height + 40 + n));
                p[2] = uint8_t(disc ? 40 : (((x ^ y) & 63) + 60 + n));
            }
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, TJFLAG_FASTDCT) == 0)
            out.emplace_back(reinterpret_cast<char*>(jpeg), size);
        tjFree(jpeg);
    }
    tjDestroy(tj);
    return out;
}

class PacedMjpegStream {
public:
    // The name of the server's threads (so a benchmark can tell them from its own).
    static constexpr const char* kThreadName = "BenchStream";
    explicit PacedMjpegStream(int fps = 25, int picturesPerSize = 50) : fps_(fps), perSize_(picturesPerSize) {}
    ~PacedMjpegStream() { Stop(); }

    bool Start() {
        listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        socklen_t len = sizeof addr;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (listen(listenFd_, 16) != 0) return false;
        acceptor_ = std::thread([this] { Accept(); });
        return true;
    }

    void Stop() {
        if (stop_.exchange(true)) return;
        if (listenFd_ >= 0) {
            shutdown(listenFd_, SHUT_RDWR);
            close(listenFd_);
        }
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> clients;
        {
            std::lock_guard<std::mutex> lock(mu_);
            clients.swap(clients_);
        }
        for (auto& t : clients) t.join();
    }

    int Port() const { return port_; }
    // The pictures sent at one size (made on first use).
    const std::vector<std::string>& Pictures(int width, int height) {
        std::lock_guard<std::mutex> lock(mu_);
        auto& p = pictures_[{width, height}];
        if (p.empty()) p = CameraPictures(width, height, perSize_);
        return p;
    }
    // CPU time of the server's threads so far.
    double ServerCpuSeconds() const { return double(serverCpuNs_.load()) * 1e-9; }
    uint64_t PartsSent() const { return parts_.load(); }

private:
    void Accept() {
        pthread_setname_np(pthread_self(), kThreadName);
        const double c0 = ThreadCpuSeconds();
        while (!stop_.load()) {
            const int client = accept(listenFd_, nullptr, nullptr);
            if (client < 0) continue;
            std::lock_guard<std::mutex> lock(mu_);
            clients_.emplace_back([this, client] { Serve(client); });
        }
        serverCpuNs_ += uint64_t((ThreadCpuSeconds() - c0) * 1e9);
    }

    void Serve(int client) {
        pthread_setname_np(pthread_self(), kThreadName);
        double c0 = ThreadCpuSeconds();
        std::string request;
        char buf[2048];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        int width = 640, height = 480;
        const size_t at = request.find("resolution=");
        if (at != std::string::npos) std::sscanf(request.c_str() + at + 11, "%dx%d", &width, &height);
        const std::vector<std::string>& pictures = Pictures(width, height);
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=bench\r\n\r\n";
        bool ok = !pictures.empty() && send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        const auto period = std::chrono::microseconds(1000000 / std::max(fps_, 1));
        auto next = std::chrono::steady_clock::now();
        std::string part;
        for (size_t i = 0; ok && !stop_.load(); ++i) {
            const std::string& jpeg = pictures[i % pictures.size()];
            part = "--bench\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n";
            part += jpeg;
            part += "\r\n";
            ok = send(client, part.data(), part.size(), MSG_NOSIGNAL) == ssize_t(part.size());
            ++parts_;
            const double c1 = ThreadCpuSeconds();
            serverCpuNs_ += uint64_t((c1 - c0) * 1e9);
            next += period;
            while (!stop_.load() && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    next - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
            c0 = ThreadCpuSeconds();
        }
        close(client);
        serverCpuNs_ += uint64_t((ThreadCpuSeconds() - c0) * 1e9);
    }

    const int fps_, perSize_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> serverCpuNs_{0}, parts_{0};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> clients_;
    std::map<std::pair<int, int>, std::vector<std::string>> pictures_;
};

}  // namespace vg::bench
