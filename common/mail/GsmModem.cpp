#include "common/mail/GsmModem.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/Socket.h"
#include "platform/Utf8Text.h"

namespace vg {
namespace {

speed_t BaudConstant(int baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return 0;
    }
}

bool AllDigits(const std::string& s, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// True once the modem has said its last word for a command.
bool ReplyComplete(const std::string& text) {
    return text.find("OK\r") != std::string::npos || text.find("ERROR") != std::string::npos ||
           text.find("> ") != std::string::npos;
}

// The text as UTF-16 code units written as four upper-case hex digits each: what a modem in the
// "UCS2" character set takes for numbers and message texts. The text is UTF-8 (SendSms reads a
// text that is not as Windows-1252); a byte of no well-formed letter would become U+FFFD.
std::string Ucs2Hex(const std::string& utf8) {
    std::string out;
    auto unit = [&out](unsigned u) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04X", u & 0xFFFF);
        out += hex;
    };
    for (size_t i = 0; i < utf8.size();) {
        const Utf8Char c = DecodeUtf8(utf8, i);
        unsigned code = c.code;
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
        i += c.length;
    }
    return out;
}

// Where the modem's answer starts in what was received: after its echo of the command, the part
// that repeats the command from its start (a modem echoes the line up to its CR; one set not to
// echo sends none). A line the modem sends on its own ("RING") may come before the echo: then the
// answer starts after the whole echoed line.
size_t AnswerStart(const std::string& received, const std::string& command) {
    size_t n = 0;
    while (n < received.size() && n < command.size() && received[n] == command[n]) ++n;
    if (n > 0) return n;
    const size_t cr = command.find('\r');
    const std::string_view line = std::string_view(command).substr(0, cr == std::string::npos ? command.size() : cr + 1);
    const size_t at = line.empty() ? std::string::npos : received.find(line);
    return at == std::string::npos ? 0 : at + line.size();
}

// The quoted value of a "+CSCS: "IRA"" style answer; empty when there is none.
std::string QuotedValue(const std::string& reply, const std::string& prefix) {
    const size_t at = reply.find(prefix);
    if (at == std::string::npos) return {};
    const size_t open = reply.find('"', at);
    const size_t close = open == std::string::npos ? open : reply.find('"', open + 1);
    if (close == std::string::npos) return {};
    std::string value = reply.substr(open + 1, close - open - 1);
    for (char c : value)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return {};
    return value;
}

// The parameters of a "+CSMP: 17,167,0,0" answer; empty when they are not four numbers.
std::string SmsParameters(const std::string& reply) {
    const size_t at = reply.find("+CSMP:");
    if (at == std::string::npos) return {};
    size_t i = at + 6;
    while (i < reply.size() && reply[i] == ' ') ++i;
    std::string value;
    int commas = 0;
    for (; i < reply.size() && (std::isdigit(static_cast<unsigned char>(reply[i])) || reply[i] == ','); ++i) {
        commas += reply[i] == ',';
        value += reply[i];
    }
    return commas == 3 && !value.empty() && value.back() != ',' ? value : std::string();
}

}  // namespace

CGsmModem::CGsmModem() {
    resolver_ = [](int n) { return "/dev/ttyS" + std::to_string(n - 1); };
}

CGsmModem::~CGsmModem() { Close(); }

bool CGsmModem::IsValidNumber(const std::string& number) {
    size_t start = (!number.empty() && number[0] == '+') ? 1 : 0;
    size_t digits = number.size() - start;
    return digits >= 1 && digits <= 20 && AllDigits(number, start);
}

std::string CGsmModem::NormaliseNumber(const std::string& typed) {
    std::string number;
    for (char c : typed) {
        if (c == ' ' || c == '\t' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')' || c == '[' || c == ']')
            continue;
        number += c;
    }
    return IsValidNumber(number) ? number : std::string();
}

bool CGsmModem::IsValidPin(const std::string& pin) { return pin.size() >= 4 && pin.size() <= 8 && AllDigits(pin, 0); }

void CGsmModem::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool CGsmModem::Open(int portNumber, int baud) {
    Close();
    speed_t speed = BaudConstant(baud);
    if (speed == 0) return false;
    std::string path = resolver_(portNumber);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // Exclusive use, like a serial port opened without sharing.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        ::close(fd);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return false;
    }
    cfmakeraw(&tio);  // 8 data bits, no parity, raw bytes
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    // DTR off, RTS on, as the modem expects; a port without modem lines (a pty) ignores this.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &dtr);
    ::ioctl(fd, TIOCMBIS, &rts);
    fd_ = fd;
    return true;
}

void CGsmModem::Transact(const std::string& command, std::string* reply, bool skipEcho) {
    std::lock_guard<std::mutex> guard(lock_);
    TransactLocked(command, reply, skipEcho);
}

void CGsmModem::TransactLocked(const std::string& command, std::string* reply, bool skipEcho, int finalWaitMs) {
    if (reply) reply->clear();
    if (fd_ < 0) return;
    // Drop what the modem said before; our own output is not purged, since a command the line
    // has not carried yet (a slow modem, a busy pty) would be lost with it.
    ::tcflush(fd_, TCIFLUSH);
    // Write with a bounded wait (about one second, as the read).
    const char* p = command.data();
    size_t left = command.size();
    int64_t deadline = MonotonicMs() + readTimeoutMs_;
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n > 0) {
            p += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        int wait = int(deadline - MonotonicMs());
        if (wait <= 0) return;
        pollfd pf{fd_, POLLOUT, 0};
        ::poll(&pf, 1, wait);
    }
    // Read at most 100 bytes, until the modem's final result or the time-out.
    std::string received;
    deadline = MonotonicMs() + (finalWaitMs > 0 ? finalWaitMs : readTimeoutMs_);
    const size_t cap = finalWaitMs > 0 ? command.size() + 100 : 100;
    while (received.size() < cap) {
        int wait = int(deadline - MonotonicMs());
        if (wait <= 0) break;
        pollfd pf{fd_, POLLIN, 0};
        if (::poll(&pf, 1, wait) <= 0) continue;
        char buf[100];
        ssize_t n = ::read(fd_, buf, std::min(sizeof buf, cap - received.size()));
        if (n > 0) {
            received.append(buf, size_t(n));
            if (ReplyComplete(received.substr(AnswerStart(received, command)))) break;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    // What follows the echo, if the modem sent one, is the answer.
    if (skipEcho && reply) *reply = received.substr(AnswerStart(received, command));
}

bool CGsmModem::EnterPin(const std::string& pin, const std::string& puk) {
    std::string reply;
    TransactLocked("AT+CPIN?\r\n", &reply, true);
    if (reply.find("READY") != std::string::npos) return true;
    if (reply.find("SIM PIN") != std::string::npos) {
        if (IsValidPin(pin)) TransactLocked("AT+CPIN=" + pin + "\r\n", &reply, true);
        return false;
    }
    if (reply.find("SIM PUK") != std::string::npos) {
        if (IsValidPin(puk)) TransactLocked("AT+CPIN=" + puk + "\r\n", &reply, true);
        return false;
    }
    return false;
}

int CGsmModem::CheckRegistration() {
    std::string reply;
    TransactLocked("AT+CREG?\r\n", &reply, true);
    // The answer has two numbers; a "+CREG: 1" the modem sent on its own has one.
    int mode = 0, status = 0;
    size_t at = reply.find("+CREG: ");
    while (at != std::string::npos && std::sscanf(reply.c_str() + at, "+CREG: %d,%d", &mode, &status) != 2)
        at = reply.find("+CREG: ", at + 1);
    if (at == std::string::npos) return 0;
    if (status == 1 || status == 5) return 1;
    if (status == 2) return 2;
    return 0;
}

bool CGsmModem::Register(const std::string& pin, const std::string& puk, const std::string& serviceCentre) {
    bool ready = false;
    for (int i = 0; i < 2 && !ready; ++i) ready = EnterPin(pin, puk);
    if (!ready) return false;
    bool registered = false;
    for (int i = 0; i < 3 && !registered; ++i) {
        int r = CheckRegistration();
        if (r == 0) return false;
        if (r == 1) registered = true;
        else if (i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(registrationWaitMs_));
    }
    if (!registered) return false;
    std::string reply;
    if (IsValidNumber(serviceCentre)) TransactLocked("AT+CSCA=\"" + serviceCentre + "\"\r\n", &reply, true);
    return true;
}

bool CGsmModem::Init(int portNumber, int baud, const std::string& pin, const std::string& puk,
                     const std::string& serviceCentre) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!Open(portNumber, baud)) return false;
    std::string reply;
    TransactLocked("ATV1\r\n", &reply, true);
    TransactLocked("AT&F\r\n", &reply, true);
    if (Register(pin, puk, serviceCentre)) return true;
    Close();
    return false;
}

bool CGsmModem::SendSms(const std::string& recipient, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ < 0 || !IsValidNumber(recipient)) return false;
    // Ctrl-Z ends the message and ESC cancels it: inside the text they would let the rest of
    // the text reach the modem as commands.
    // A settings text written on Windows is Windows-1252: as UTF-8, its letters reach the phone.
    std::string body;
    for (char c : SettingsTextToUtf8(text))
        if (c != 0x1A && c != 0x1B) body += c;
    std::string reply;
    bool ascii = true;
    for (char c : body)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        // A plain text goes byte for byte in the modem's own character set.
        TransactLocked("AT+CMGF=1\r\n", &reply, true);
        TransactLocked("AT+CMGS=\"" + recipient + "\"\r\n", &reply, true);
        TransactLocked(body + "\x1A", nullptr, false);
        return true;
    }
    // Any other letter would reach the phone as the modem's reading of UTF-8 bytes ("TÃ¼r"): send
    // the text as UCS2 (the 16-bit coding, scheme 8), then give the modem its settings back so the
    // next plain text goes as before.
    TransactLocked("AT+CSCS?\r\n", &reply, true);
    const std::string charset = QuotedValue(reply, "+CSCS:");
    TransactLocked("AT+CSMP?\r\n", &reply, true);
    const std::string parameters = SmsParameters(reply);
    TransactLocked("AT+CMGF=1\r\n", &reply, true);
    TransactLocked("AT+CSCS=\"UCS2\"\r\n", &reply, true);
    TransactLocked("AT+CSMP=17,167,0,8\r\n", &reply, true);
    // One message holds 70 UCS2 units (a modem refuses more): a longer text goes as several,
    // none ending inside a letter made of two units. Each is waited for until the modem has handed
    // it on, since a command sent meanwhile would be lost or cancel it.
    const std::string hex = Ucs2Hex(body);
    constexpr size_t kUnitsPerMessage = 70;
    for (size_t at = 0; at < hex.size();) {
        size_t units = std::min(kUnitsPerMessage, (hex.size() - at) / 4);
        const size_t last = at + (units - 1) * 4;
        if (at + units * 4 < hex.size() && units > 1 && hex.compare(last, 2, "D8") >= 0 && hex.compare(last, 2, "DB") <= 0)
            --units;
        TransactLocked("AT+CMGS=\"" + Ucs2Hex(recipient) + "\"\r\n", &reply, true);
        TransactLocked(hex.substr(at, units * 4) + "\x1A", &reply, false, kSubmitWaitMs);
        at += units * 4;
    }
    TransactLocked("AT+CSCS=\"" + (charset.empty() ? std::string("IRA") : charset) + "\"\r\n", &reply, true);
    TransactLocked("AT+CSMP=" + (parameters.empty() ? std::string("17,167,0,0") : parameters) + "\r\n", &reply, true);
    return true;
}

}  // namespace vg
