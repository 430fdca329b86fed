#pragma once
// The shared body of a driver library: language library, connection registry, pending event
// definition and the exports that every model has in the same form. One instance per library,
// made by the model's export file from its ModelTraits.
#include <string>

#include "drivers/framework/AudioReceiver.h"
#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/DeviceRegistry.h"
#include "drivers/framework/ModelTraits.h"
#include "platform/LanguageLibrary.h"

namespace vg::drv {

// What DefineEvent was told until EndDefineEvent uses it (one per library; the recorder programs
// events from one thread).
struct PendingEventDefinition {
    std::string receiverHost;
    std::string receiverPort;
    int defined = 0;
    int rising = 0;
    std::string input;
};

class DriverCore {
public:
    explicit DriverCore(ModelTraits traits);
    ~DriverCore();

    const ModelTraits& Traits() const { return traits_; }
    // False when the language library could not be loaded: the exports then refuse to work.
    bool Ready() const { return ready_; }
    std::string String(unsigned id) const { return language_.String(id); }

    std::string Key(const char* address, int channel) const;
    bool ChannelOk(int channel) const;

    int OpenConnection(const char* address, const char* password, int sizeFlag, int channel);
    int GetImage2(const char* address, int channel, unsigned char** jpeg);
    void CloseConnection2(const char* address, int channel);
    int GetInfo(const char* address, const char* password, char* hwAddress, char* modelText);
    int ChangePassword(const char* address, const char* user, const char* oldPassword, const char* newPassword);
    void TriggerOutput(const char* address, const char* password, int output, int pulseMs);
    int QueryDeviceTypeStr(char* text) const;
    int BeginDefineEvent();
    int StartAudio(const VgAudioSink* sink, const char* address, const char* password, int channel);
    int StopAudio(const char* address, int channel);
    // 2 the FTP login succeeded, 1 the password was refused, 0 anything else.
    int TestDeviceLogin(const char* address, const char* user, const char* password);

    DeviceRegistry& Registry() { return registry_; }
    PendingEventDefinition& Pending() { return pending_; }
    CAudioSessionRegistry& Audio() { return audio_; }

    // The form body of ChangePassword (exposed for tests).
    static std::string PasswordForm(const std::string& newPassword);

private:
    ModelTraits traits_;
    LanguageLibrary language_;
    bool ready_ = false;
    DeviceRegistry registry_;
    PendingEventDefinition pending_;
    CAudioSessionRegistry audio_;
};

}  // namespace vg::drv
