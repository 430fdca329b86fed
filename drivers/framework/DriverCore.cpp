/*
 * Backs a driver's exports with one model's traits. The constructor loads the language library and
 * sets readiness, and every export refuses to work while not ready. Connections are kept in the
 * registry under Key(address, channel): OpenConnection creates or reuses one, GetImage2 reads from
 * it, and CloseConnection2 removes and stops it. The remaining exports each make their own short
 * HTTP or FTP request to the device and return a numeric status.
 */
#include "drivers/framework/DriverCore.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "drivers/framework/PvCamParam.h"
#include "drivers/framework/PvInternetConnector.h"
#include "drivers/framework/TimeoutFactor.h"
#include "platform/DynamicLibrary.h"

namespace vg::drv {

DriverCore::DriverCore(ModelTraits traits) : traits_(std::move(traits)) {
    CurlGlobalInit();
    // The language library is looked for in the program folder, then beside the driver and in
    // the folder above it (the program folder of a driver in "Devices/").
    const std::string name = traits_.languageLibrary;
    const std::string module = DriverModuleFolder();
    // Folders are tried in the listed order and the first successful load wins.
    for (const std::string& folder : {ProgramFolder(), module, module + "../"}) {
        if (language_.Load(folder + name)) {
            ready_ = true;
            break;
        }
    }
    if (ready_) {
        // Registered as current only on success; the destructor clears it only if it still points
        // here.
        LanguageLibrary::SetCurrent(&language_);
    } else {
        std::fprintf(stderr, "Error loading %s\n", name.c_str());
    }
}

DriverCore::~DriverCore() {
    // Stops every connection before the remaining members are destroyed.
    registry_.Clear();
    if (LanguageLibrary::Current() == &language_) LanguageLibrary::SetCurrent(nullptr);
}

std::string DriverCore::Key(const char* address, int channel) const {
    std::string key = address ? address : "";
    if (traits_.keyByChannel) key += "-" + std::to_string(channel);
    return key;
}

bool DriverCore::ChannelOk(int channel) const {
    // With checkChannel off, any channel number is accepted.
    return !traits_.checkChannel || (channel >= 1 && channel <= traits_.channels);
}

int DriverCore::OpenConnection(const char* address, const char* password, int sizeFlag, int channel) {
    if (!ready_ || address == nullptr || !ChannelOk(channel)) return 0;
    // An existing connection for the key is reused, and this call's password and size flag are
    // then not applied; Start is called either way.
    auto connection = registry_.FindOrCreate(Key(address, channel), [&]() -> DeviceRegistry::Connection {
        auto made = std::make_shared<PvInternetMjpeg>(traits_.grabber);
        made->SetAddress(address);
        made->SetPassword(password ? password : "");
        made->SetChannel(channel);
        made->SetSizeFlag(sizeFlag);
        return made;
    });
    if (!connection) return 0;
    return connection->Start();
}

int DriverCore::GetImage2(const char* address, int channel, unsigned char** jpeg) {
    if (!ready_ || address == nullptr || jpeg == nullptr || !ChannelOk(channel)) return 0;
    auto connection = registry_.Find(Key(address, channel));  // the lock is released here
    if (!connection) return 0;
    unsigned char* buffer = nullptr;
    int length = 0;
    if (!connection->GetFrame(&buffer, &length)) return 0;
    *jpeg = buffer;
    return length;
}

void DriverCore::CloseConnection2(const char* address, int channel) {
    if (address == nullptr) return;
    auto connection = registry_.Remove(Key(address, channel));
    if (connection) connection->Stop();
    // A caller still inside GetImage2 holds its own reference; the object goes with the last one.
}

int DriverCore::GetInfo(const char* address, const char* password, char* hwAddress, char* modelText) {
    // Return codes: 0 success, 1 not ready, bad address or product unreadable, 2 a product of
    // another model, 3 the MAC address is missing or malformed.
    if (!ready_) return 1;
    DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return 1;
    PvCamParam param(where.host, where.httpPort, password ? password : "");
    std::string product;
    if (!param.GetParam("BRAND.PRODNBR", &product, "Missing")) return 1;
    const std::string prefix = traits_.infoPrefix;
    // infoWholeMatch compares the whole product number ignoring case; otherwise only the prefix
    // must match.
    if (traits_.infoWholeMatch) {
        if (strcasecmp(product.c_str(), prefix.c_str()) != 0) return 2;
    } else if (product.size() < prefix.size() || strncasecmp(product.c_str(), prefix.c_str(), prefix.size()) != 0) {
        return 2;
    }
    std::string mac;
    if (!param.GetParam("Network.MacAddress", &mac, "Missing")) return 3;
    // Index 16 must exist for the position table below.
    if (mac.size() <= 16) return 3;
    // These positions skip the separators of "AA:BB:CC:DD:EE:FF", giving "AABBCCDDEEFF".
    static const int kPositions[12] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16};
    char id[13];
    for (int i = 0; i < 12; ++i) {
        char c = mac[static_cast<size_t>(kPositions[i])];
        // The identifier becomes a section and folder name: only hexadecimal digits pass.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 3;
        id[i] = c;
    }
    id[12] = '\0';
    // hwAddress must hold 13 bytes and modelText the type text plus its terminator.
    if (hwAddress) std::memcpy(hwAddress, id, sizeof id);
    if (modelText) std::strcpy(modelText, traits_.typeText);
    return 0;
}

std::string DriverCore::PasswordForm(const std::string& newPassword) {
    std::string codes;
    char digits[8];
    for (unsigned char c : newPassword) {
        // Each byte becomes three decimal digits: "ab" gives "097098".
        std::snprintf(digits, sizeof digits, "%3.3d", static_cast<int>(c));
        codes += digits;
    }
    const std::string escaped = UrlEscape(newPassword);
    // The whole security entry is escaped as one value, so its colons go out as %3A.
    return "conf_Security_List=" + UrlEscape("root:ACDV:" + codes + ":") + "&adminpassword1=" + escaped +
           "&adminpassword2=" + escaped + "&username=&password1=&password2=" + "&servermanager_do=set_variables";
}

int DriverCore::ChangePassword(const char* address, const char* user, const char* oldPassword,
                               const char* newPassword) {
    if (!ready_ || newPassword == nullptr) return 0;
    DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return 0;
    PvInternetConnector request("");
    request.SetTimeouts(10000, 10000, 10000, 10000, 10000);
    if (!request.Open()) return 0;
    // Success only when the device accepted the post: a wrong old password is refused (401).
    int result = request.HttpPost(where.host, "/this_server/ServerManager.srv", user ? user : "",
                                  oldPassword ? oldPassword : "", PasswordForm(newPassword), where.httpPort);
    request.Close();
    return result;
}

void DriverCore::TriggerOutput(const char* address, const char* password, int output, int pulseMs) {
    if (!ready_ || traits_.outputAction == nullptr) return;
    DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return;
    PvInternetConnector request("");
    request.SetCredentials("root", password ? password : "");
    if (!request.Open()) return;
    // The model's action text is escaped as the value of the action query parameter.
    const std::string url = "http://" + where.host + ":" + std::to_string(where.httpPort) +
                            "/kivo-cgi/io/output.cgi?action=" + UrlEscape(traits_.outputAction(output, pulseMs));
    request.HttpGet(url, "", nullptr);
    request.Close();
}

int DriverCore::QueryDeviceTypeStr(char* text) const {
    const size_t length = std::strlen(traits_.typeText);
    // text may be null to learn the needed size first; the returned length includes the
    // terminator.
    if (text) std::memcpy(text, traits_.typeText, length + 1);
    return static_cast<int>(length + 1);
}

int DriverCore::BeginDefineEvent() {
    // Receiver host and port are kept here; DefineAlarmEvent overwrites them.
    pending_.defined = 0;
    pending_.rising = 0;
    pending_.input.clear();
    return 1;
}

int DriverCore::StartAudio(const VgAudioSink* sink, const char* address, const char* password, int channel) {
    if (!ready_ || sink == nullptr) return 0;
    DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return 0;
    // Switch the device's serial port to audio; a refusal (wrong password) ends here.
    auto easy = NewEasy();
    TransferOptions options;
    options.user = "root";
    options.password = password ? password : "";
    options.timeoutMs = 5000;
    // The reply is capped at 1 KiB with truncation and is not stored, since only the HTTP status
    // is used.
    options.maxBytes = 1024;
    options.truncate = true;
    TransferResult r = Perform(easy.get(),
                               "http://" + where.host + ":" + std::to_string(where.httpPort) +
                                   "/kivo-cgi/admin/setparam.cgi?Modem.EnableModem=no&Comport.OperationMode=audio",
                               options, nullptr);
    if (!r.httpOk()) return 0;
    // The session kind is set before StartStep runs.
    audio_.SetKind(CAudioSessionRegistry::kReceiverKind);
    return audio_.StartStep(sink, address, channel, "root", password ? password : "");
}

int DriverCore::StopAudio(const char* address, int channel) { return audio_.StopStep(address, channel); }

int DriverCore::TestDeviceLogin(const char* address, const char* user, const char* password) {
    DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return 0;
    // At most two attempts, and a second only after a timeout on models with loginRetryOnTimeout.
    for (int attempt = 0; attempt < 2; ++attempt) {
        PvInternetConnector request("");
        if (request.FtpConnect(where.host, user ? user : "", password ? password : "", nullptr, where.ftpPort)) {
            request.Close();
            return 2;
        }
        const auto failure = request.LastFailure();
        // A refused login is final and is not retried.
        if (failure == PvInternetConnector::Failure::LoginDenied) return 1;
        if (failure != PvInternetConnector::Failure::Timeout || !traits_.loginRetryOnTimeout) return 0;
    }
    return 0;
}

}  // namespace vg::drv
