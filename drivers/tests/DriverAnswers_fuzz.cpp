// What a device answers over HTTP, through the driver core of each model: a loopback server
// answers every request the driver makes with the next part of the input. The model (first
// byte) is identified (product number and hardware address), its grabber fetches pictures by its
// own policy (compression parameter, the multipart stream or single images) and its head's
// position and presets are asked for. Input: the model byte, then one length-prefixed part per
// request in the order the driver asks; a part beginning with '!' is refused with 404 (its other
// bytes are the body), which is how a device tells the old stream protocol from the new.
// When the parts run out, every request is refused.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/driverapi/DriverApi.h"
#include "drivers/framework/DriverCore.h"
#include "drivers/framework/VideoServerPtz.h"
#include "drivers/kivo5320/Kivo5320Model.h"
#include "drivers/kivo5340/Kivo5340Model.h"
#include "drivers/kivo5630/Kivo5630Model.h"
#include "drivers/kivo5810/Kivo5810Model.h"
#include "platform/DynamicLibrary.h"
#include "platform/fuzz/FuzzFolder.h"

namespace {

// A loopback HTTP server answering each request with the next part of the current input.
class AnswerServer {
public:
    AnswerServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port_ = ntohs(a.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    int Port() const { return port_; }
    void SetInput(vg::fuzz::InputParts* parts) {
        std::lock_guard<std::mutex> lock(mu_);
        parts_ = parts;
    }

private:
    void Serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Answer(fd);
            ::close(fd);
        }
    }
    void Answer(int fd) {
        // The request head only: no driver request here has a body worth reading.
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, size_t(n));
        }
        std::string body;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (parts_) body = parts_->Next();
        }
        const bool refused = body.empty() || body[0] == '!';
        if (!body.empty() && body[0] == '!') body.erase(0, 1);
        const bool stream = request.find("/mjpg/") != std::string::npos || request.find(".jpg?") != std::string::npos;
        std::string head = refused ? "HTTP/1.0 404 Not Found\r\n" : "HTTP/1.0 200 OK\r\n";
        head += stream ? "Content-Type: multipart/x-mixed-replace;boundary=myboundary\r\n"
                       : request.find("/jpg/") != std::string::npos ? "Content-Type: image/jpeg\r\n"
                                                                     : "Content-Type: text/plain\r\n";
        head += "Connection: close\r\n\r\n";
        const std::string reply = head + body;
        for (size_t at = 0; at < reply.size();) {
            const ssize_t n = ::send(fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += size_t(n);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mu_;
    vg::fuzz::InputParts* parts_ = nullptr;
};

struct Model {
    vg::drv::DriverCore* core;
    vg::drv::PtzScale head;  // the scale of the model's own head (the video servers: by head type)
    bool videoServer;
    int is5300;  // -1: not of the 5300/5320 family
};

// Made once and kept for the whole run (never destroyed, so the server thread never meets a
// driver core that is gone).
std::vector<Model>& Models() {
    static std::vector<Model>* models = [] {
        // The language libraries the driver cores need are built beside the programs.
        vg::SetProgramFolderOverride(DRIVER_LANGUAGE_FOLDER);
        std::vector<Model> m;
        m.push_back({new vg::drv::DriverCore(vg::kivo5810::MakeTraits(4)), {}, true, -1});
        m.push_back({new vg::drv::DriverCore(vg::kivo5810::MakeTraits(1)), {}, true, -1});
        m.push_back({new vg::drv::DriverCore(vg::kivo5320::MakeTraits(false)), {}, false, 0});
        m.push_back({new vg::drv::DriverCore(vg::kivo5320::MakeTraits(true)), {}, false, 1});
        m.push_back({new vg::drv::DriverCore(vg::kivo5340::MakeTraits()), {100, 30, true}, false, -1});
        m.push_back({new vg::drv::DriverCore(vg::kivo5630::MakeTraits()), {180, 180, true}, false, -1});
        for (const Model& one : m)
            if (!one.core->Ready()) std::abort();
        return new std::vector<Model>(std::move(m));
    }();
    return *models;
}

AnswerServer& Server() {
    static AnswerServer server;
    return server;
}

}  // namespace

// The export file of the 5300/5320 libraries says which of the two it is; this target holds both.
namespace vg::kivo5320 {
const OldModel& ThisModel() {
    static const OldModel model = Model(false);
    return model;
}
}  // namespace vg::kivo5320

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::InputParts parts(data, size);
    const Model& model = Models()[parts.Byte() % Models().size()];
    AnswerServer& server = Server();
    server.SetInput(&parts);
    const std::string address = "127.0.0.1:0:" + std::to_string(server.Port());

    char hw[13] = {};
    char type[64] = {};
    const int info = model.core->GetInfo(address.c_str(), "pass", hw, type);
    if (info == 0 && std::strlen(hw) != 12) __builtin_trap();

    // Two pictures, so the adaptive policies see a first and a following request.
    if (model.core->OpenConnection(address.c_str(), "pass", 1, 1)) {
        for (int i = 0; i < 2; ++i) {
            unsigned char* jpeg = nullptr;
            const int length = model.core->GetImage2(address.c_str(), 1, &jpeg);
            if (length > 0 && (!jpeg || size_t(length) > vg::drv::PvInternetMjpeg::kMaxImage + 1)) __builtin_trap();
            std::free(jpeg);
        }
    }
    model.core->CloseConnection2(address.c_str(), 1);

    int pan = 0, tilt = 0, zoom = 0;
    if (model.videoServer) vg::drv::PtzQueryPosition(address.c_str(), 1, 3, &pan, &tilt, &zoom);
    else vg::drv::PtzQueryPositionScaled(address.c_str(), 1, model.head, &pan, &tilt, &zoom);
    constexpr int kSlots = 4;
    // Name buffers of the size the driver interface gives them: a name of 255 letters fills one.
    std::vector<std::string> slots(kSlots, std::string(VG_PRESET_NAME_BYTES, '\0'));
    char* names[kSlots];
    for (int i = 0; i < kSlots; ++i) names[i] = slots[size_t(i)].data();
    const int presets = vg::drv::PtzQueryPresets(address.c_str(), 1, kSlots, names);
    if (presets > kSlots) __builtin_trap();
    if (model.is5300 >= 0) vg::kivo5320::IsNewFirmwareRelease(model.is5300 == 1, parts.Next());

    server.SetInput(nullptr);
    return 0;
}
