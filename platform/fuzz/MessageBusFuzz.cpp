// Datagrams of arbitrary content reaching a bus endpoint, as another process of the same user
// could send them: each is sent to the endpoint's socket and everything that arrives is taken;
// a message that wants an answer is answered. Input: up to eight datagrams as length-prefixed
// parts (the wire form "VGB1", kind, serial, two integers, name and sender with their lengths).
// The last part also names a file in the bus folder, read back as an endpoint name.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/MessageBus.h"
#include "platform/fuzz/FuzzFolder.h"

namespace {

// One private runtime folder for the whole run, so the bus folder is the fuzzer's own.
struct Bus {
    vg::fuzz::FuzzFolder runtime;
    vg::BusEndpoint endpoint;
    int sender = -1;
    sockaddr_un address{};
    Bus() {
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        if (!endpoint.Open("Kivo Camera Recorder")) std::abort();
        const std::string path = vg::BusEndpointPath(endpoint.Name());
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
};

Bus& TheBus() {
    static Bus bus;
    return bus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bus& bus = TheBus();
    vg::fuzz::InputParts parts(data, size);
    std::string last;
    for (int i = 0; i < 8; ++i) {
        const std::string datagram = parts.Next();
        if (datagram.empty()) break;
        last = datagram;
        ::sendto(bus.sender, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&bus.address),
                 sizeof bus.address);
        while (auto message = bus.endpoint.Receive(0)) {
            if (message->name.empty() || message->name.size() > 1024 || message->from.size() > 1024) __builtin_trap();
            bus.endpoint.Answer(*message, 1);
        }
    }
    // A socket file of any name in the folder: listing the endpoints decodes its name.
    if (!last.empty() && last.size() < 100 && last.find('/') == std::string::npos && last.find('\0') == std::string::npos &&
        last != "." && last != "..") {
        const std::string file = vg::BusFolder() + last;
        if (::access(file.c_str(), F_OK) != 0) {
            if (FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
            vg::BusEndpoints();
            ::unlink(file.c_str());
        }
    }
    return 0;
}
