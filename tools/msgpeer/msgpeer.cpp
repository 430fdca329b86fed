// msgpeer: talks on the local message bus.
//
//   msgpeer listen NAME [--count N] [--answer V] [--seconds S]
//       opens endpoint NAME, prints "ready" and then one line per message received:
//       "<message name>\t<wParam>\t<lParam>\t<from>\t<post|send>"; answers sends with V (0);
//       ends after N messages or S seconds (default 30), exit 0, or 3 when the time ran out
//       before N messages came.
//   msgpeer post TO MESSAGE WPARAM LPARAM [--from NAME]   exit 0 when delivered, 1 when not
//   msgpeer send TO MESSAGE WPARAM LPARAM [--timeout MS]  prints the answer; exit 2 on time-out
//   msgpeer broadcast MESSAGE WPARAM LPARAM [--from NAME] prints how many endpoints took it
//   msgpeer list                                          prints the endpoint names
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/MessageBus.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: msgpeer listen NAME [--count N] [--answer V] [--seconds S]\n"
                 "       msgpeer post TO MESSAGE WPARAM LPARAM [--from NAME]\n"
                 "       msgpeer send TO MESSAGE WPARAM LPARAM [--timeout MS]\n"
                 "       msgpeer broadcast MESSAGE WPARAM LPARAM [--from NAME]\n"
                 "       msgpeer list\n");
    return 64;
}

bool Number(const char* text, long long* out) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    if (errno || !end || *end || end == text) return false;
    *out = v;
    return true;
}

// Options after the positional arguments: "--key value".
const char* Option(int argc, char** argv, int from, const char* key) {
    for (int i = from; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], key) == 0) return argv[i + 1];
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "list") {
        for (const std::string& name : vg::BusEndpoints()) std::printf("%s\n", name.c_str());
        return 0;
    }
    if (command == "listen") {
        if (argc < 3) return Usage();
        long long count = -1, answer = 0, seconds = 30;
        if (const char* v = Option(argc, argv, 3, "--count"); v && !Number(v, &count)) return Usage();
        if (const char* v = Option(argc, argv, 3, "--answer"); v && !Number(v, &answer)) return Usage();
        if (const char* v = Option(argc, argv, 3, "--seconds"); v && !Number(v, &seconds)) return Usage();
        vg::BusEndpoint endpoint;
        std::string error;
        if (!endpoint.Open(argv[2], &error)) {
            std::fprintf(stderr, "msgpeer: %s\n", error.c_str());
            return 1;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        long long received = 0;
        while (count < 0 || received < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return count < 0 ? 0 : 3;
            auto m = endpoint.Receive(static_cast<int>(left.count()));
            if (!m) continue;
            ++received;
            std::printf("%s\t%lld\t%lld\t%s\t%s\n", m->name.c_str(), static_cast<long long>(m->wParam),
                        static_cast<long long>(m->lParam), m->from.c_str(), m->wantsAnswer ? "send" : "post");
            std::fflush(stdout);
            if (m->wantsAnswer) endpoint.Answer(*m, answer);
        }
        return 0;
    }
    if (command == "post" || command == "send") {
        long long w, l;
        if (argc < 6 || !Number(argv[4], &w) || !Number(argv[5], &l)) return Usage();
        if (command == "post") {
            const char* from = Option(argc, argv, 6, "--from");
            return vg::BusPost(argv[2], argv[3], w, l, from ? from : "") ? 0 : 1;
        }
        long long timeout = 2000;
        if (const char* v = Option(argc, argv, 6, "--timeout"); v && !Number(v, &timeout)) return Usage();
        auto result = vg::BusSend(argv[2], argv[3], w, l, static_cast<int>(timeout));
        if (!result) {
            std::fprintf(stderr, "msgpeer: no answer\n");
            return 2;
        }
        std::printf("%lld\n", static_cast<long long>(*result));
        return 0;
    }
    if (command == "broadcast") {
        long long w, l;
        if (argc < 5 || !Number(argv[3], &w) || !Number(argv[4], &l)) return Usage();
        const char* from = Option(argc, argv, 5, "--from");
        std::printf("%d\n", vg::BusBroadcast(argv[2], w, l, from ? from : ""));
        return 0;
    }
    return Usage();
}
