#pragma once
// SMS alerts through a GSM modem on a serial port, in text mode with AT commands.
// One exchange with the modem at a time: every public operation holds the modem's lock.
#include <functional>
#include <mutex>
#include <string>

namespace vg {

class CGsmModem {
public:
    CGsmModem();
    ~CGsmModem();
    CGsmModem(const CGsmModem&) = delete;
    CGsmModem& operator=(const CGsmModem&) = delete;

    // Where "COM1", "COM2", ... live on this machine. The default maps COMn to /dev/ttyS(n-1);
    // the recorder and the administration program pass the device paths of their settings.
    using PortResolver = std::function<std::string(int portNumber)>;
    void SetPortResolver(PortResolver resolver) { resolver_ = std::move(resolver); }
    // Read time-out of one exchange (about one second on a real modem).
    void SetReadTimeoutMs(int ms) { readTimeoutMs_ = ms; }
    // Pause between registration checks while the modem is still searching.
    void SetRegistrationWaitMs(int ms) { registrationWaitMs_ = ms; }

    bool Init(int portNumber, int baud, const std::string& pin, const std::string& puk,
              const std::string& serviceCentre);
    // Sends one SMS. false when the port is closed or the number or text was refused;
    // the modem's own answer is not examined. A text that is not UTF-8 is read as Windows-1252.
    bool SendSms(const std::string& recipient, const std::string& text);

    bool Open(int portNumber, int baud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    void Transact(const std::string& command, std::string* reply, bool skipEcho);
    bool EnterPin(const std::string& pin, const std::string& puk);
    int CheckRegistration();
    bool Register(const std::string& pin, const std::string& puk, const std::string& serviceCentre);

    // The port number the recorder uses for a COMPort setting: 2 for exactly "COM2", else 1.
    static int PortNumberFor(const std::string& comPort) { return comPort == "COM2" ? 2 : 1; }
    // A telephone number that can go inside AT+CMGS="..." / AT+CSCA="...": an optional "+"
    // and 1 to 20 digits.
    static bool IsValidNumber(const std::string& number);
    // A telephone number as people type it ("+49 176 1234567", "0176-1234567", "(0176) 1234567"):
    // blanks, tabs, dashes, dots, slashes and brackets removed. Empty when what is left is no valid
    // number. Every sender of SMS takes its numbers through this, so a number works everywhere or
    // nowhere.
    static std::string NormaliseNumber(const std::string& typed);
    // A PIN or PUK: 4 to 8 digits.
    static bool IsValidPin(const std::string& pin);

private:
    // finalWaitMs > 0: read, without the usual 100-byte cap, until the modem's final result or
    // that long (a message being handed to the network answers only after seconds).
    void TransactLocked(const std::string& command, std::string* reply, bool skipEcho, int finalWaitMs = 0);
    std::mutex lock_;
    int fd_ = -1;
    PortResolver resolver_;
    int readTimeoutMs_ = 1000;
    int registrationWaitMs_ = 2000;
    // How long a UCS2 message may take to be handed to the network before the modem's settings are
    // given back (a command sent while it is busy is lost or even cancels the message).
    static constexpr int kSubmitWaitMs = 20000;
};

}  // namespace vg
