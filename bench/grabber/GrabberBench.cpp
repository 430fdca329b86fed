// One camera connection reading a local 640x480 MJPEG stream as fast as it comes: frames per
// second and CPU per frame of the grabber (stream mode, part parsing, one malloc'd copy per
// frame) beside a plain libcurl download of the same bytes that does nothing with them.
//
// The stream comes from a small server thread of this program that repeats an ffmpeg-made
// mpjpeg file, so neither side waits on an encoder. Counters: fps = frames per wall second,
// "CPU" column = CPU time of the fetching thread per frame.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "drivers/framework/CurlUtil.h"
#include "drivers/framework/MjpegPartParser.h"
#include "drivers/framework/PvInternetMjpeg.h"

namespace {

struct StreamServer {
    int listenFd = -1;
    int port = 0;
    std::string body;  // the repeated multipart bytes
    int framesInBody = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    bool Start() {
        char path[] = "/tmp/bench-grabber-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return false;
        close(fd);
        const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v 25 ") +
                                "-q:v 4 -f mpjpeg " + path;
        if (std::system(cmd.c_str()) != 0) return false;
        std::ifstream in(path, std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        std::remove(path);
        body = data.str();
        // Count the frames with the parser itself.
        vg::drv::MjpegPartParser parser;
        parser.Append(body.data(), body.size());
        std::string frame;
        while (parser.Next(&frame) == vg::drv::MjpegPartParser::Status::Frame) ++framesInBody;
        if (framesInBody == 0) return false;
        // ffmpeg closes every part with the next boundary line; drop the last one so that the
        // repeated body reads as one continuous stream.
        const std::string tail = "--ffmpeg\r\n";
        if (body.size() > tail.size() && body.compare(body.size() - tail.size(), tail.size(), tail) == 0)
            body.resize(body.size() - tail.size());

        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        socklen_t len = sizeof addr;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        listen(listenFd, 8);
        thread = std::thread([this] { Serve(); });
        return true;
    }

    void Serve() {
        while (!stop.load()) {
            int client = accept(listenFd, nullptr, nullptr);
            if (client < 0) continue;
            std::thread([this, client] {
                char buf[4096];
                std::string request;
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = recv(client, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    request.append(buf, static_cast<size_t>(n));
                }
                const std::string head =
                    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n\r\n";
                if (send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0) {
                    while (!stop.load() && send(client, body.data(), body.size(), MSG_NOSIGNAL) > 0) {
                    }
                }
                close(client);
            }).detach();
        }
    }

    ~StreamServer() {
        stop.store(true);
        if (listenFd >= 0) {
            shutdown(listenFd, SHUT_RDWR);
            close(listenFd);
        }
        if (thread.joinable()) thread.join();
    }
};

StreamServer& Server() {
    static StreamServer* server = [] {
        auto* s = new StreamServer;
        if (!s->Start()) {
            std::fprintf(stderr, "stream server could not start\n");
            std::exit(1);
        }
        return s;
    }();
    return *server;
}

void BM_GrabberStream(benchmark::State& state) {
    StreamServer& server = Server();
    vg::drv::GrabberProfile profile;
    profile.policy = vg::drv::GrabPolicy::StreamOnly;
    profile.readCompression = false;
    profile.streamPath = [](const vg::drv::GrabberRequest&) { return std::string("/video.cgi"); };
    vg::drv::PvInternetMjpeg grabber(profile);
    grabber.SetAddress("127.0.0.1:21:" + std::to_string(server.port));
    grabber.SetPassword("pass");
    grabber.Start();
    size_t bytes = 0;
    for (auto _ : state) {
        unsigned char* jpeg = nullptr;
        int length = 0;
        if (!grabber.GetFrame(&jpeg, &length)) {
            state.SkipWithError("fetch failed");
            break;
        }
        bytes += static_cast<size_t>(length);
        std::free(jpeg);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_GrabberStream)->UseRealTime()->MinTime(2.0);

struct Count {
    size_t bytes = 0;
    size_t target = 0;
};

size_t Discard(char*, size_t size, size_t n, void* user) {
    Count* c = static_cast<Count*>(user);
    c->bytes += size * n;
    return c->bytes >= c->target ? 0 : size * n;
}

// The same bytes through libcurl alone: one request per benchmark run, reading as many bytes as
// the stream holds for the frames counted; reported per frame.
void BM_PlainCurlDownload(benchmark::State& state) {
    StreamServer& server = Server();
    const int framesPerRun = server.framesInBody * 8;
    const size_t target = (server.body.size()) * 8;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/video.cgi";
    size_t frames = 0;
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        Count count;
        count.target = target;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &count);
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        frames += static_cast<size_t>(framesPerRun);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["frames_per_run"] = framesPerRun;
    state.SetBytesProcessed(static_cast<int64_t>(target * state.iterations()));
}
BENCHMARK(BM_PlainCurlDownload)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
