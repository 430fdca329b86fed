// The GSM modem's answers of arbitrary content, through a pseudo-terminal as a serial modem
// gives them: a responder on the terminal's other side waits for each command and answers it
// with the next part of the input followed by a final result, so no exchange waits for its
// time-out. The modem is set up (PIN, registration "+CREG", service centre) and sends an SMS,
// plain or in UCS2 (reading back "+CSCS" and "+CSMP" and restoring them with the quoted values
// it found). Input: one byte of choices (bit 0 echo the commands, bit 1 a text with letters
// outside ASCII, bit 2 end with "ERROR" instead of "OK"), then the answers as length-prefixed
// parts; when they run out, commands get the final result alone.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "common/mail/GsmModem.h"
#include "platform/fuzz/FuzzFolder.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n > 0) {
            at += size_t(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
}

// Answers every command line (ending in "\n", or Ctrl-Z for a message text) until the modem
// closes its side.
void Respond(int master, uint8_t choices, vg::fuzz::InputParts* answers) {
    const std::string final = (choices & 4) ? "\r\nERROR\r\n" : "\r\nOK\r\n";
    std::string command;
    for (;;) {
        char c;
        const ssize_t n = ::read(master, &c, 1);
        if (n <= 0) return;  // the modem closed the port
        command += c;
        if (c != '\n' && c != '\x1A') continue;
        std::string answer = (choices & 1) ? command : std::string();
        answer += answers->Next() + final;
        command.clear();
        if (!WriteAll(master, answer)) return;
    }
}

// One modem on a fresh terminal: set up when setUp (else only opened), then one SMS. Returns
// whether the set-up succeeded.
bool Round(uint8_t choices, vg::fuzz::InputParts& parts, bool setUp) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        return true;
    }
    const std::string port = ::ptsname(master);
    // The terminal's other side stays open until the modem is gone, so the responder reads the
    // end of the terminal only then.
    const int keep = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool ready = false;
    std::thread responder(Respond, master, choices, &parts);
    {
        vg::CGsmModem modem;
        modem.SetPortResolver([&](int) { return port; });
        modem.SetReadTimeoutMs(200);
        modem.SetRegistrationWaitMs(0);
        ready = setUp ? modem.Init(1, 9600, "1234", "12345678", "+491710760000") : modem.Open(1, 9600);
        if (ready)
            modem.SendSms("+491761234567", (choices & 2) ? "T\xC3\xBCr offen \xE6\x97\xA5\xE6\x9C\xAC" : "Door open");
    }
    if (keep >= 0) ::close(keep);
    responder.join();
    ::close(master);
    return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::InputParts parts(data, size);
    const uint8_t choices = parts.Byte();
    // A modem that refused the set-up still sends on a modem that is only opened.
    if (!Round(choices, parts, true)) Round(choices, parts, false);
    return 0;
}
