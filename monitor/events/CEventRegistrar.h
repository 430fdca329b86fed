#pragma once
// Turns the events configured for a device into event descriptions, registers them with the
// event manager and records their ids in the event-name map. The way an event is reported (FTP
// upload, alert-socket text, e-mail, polled input) follows from what the device's driver says.
// For drivers that keep their own alarm task list, it also completes the device-side event
// definitions and programs them through the driver.
//
// Used on the user-interface thread only, while the settings are read.
#include <cstdint>
#include <string>
#include <vector>

#include "common/props/CPropertyList.h"
#include "monitor/DeviceDriver.h"
#include "monitor/events/CEventManager.h"
#include "monitor/events/CEventNameMap.h"

class CEventRegistrar {
public:
    // Edge codes of an input trigger text.
    static constexpr int kEdgeNone = 0;
    static constexpr int kEdgeFalling = 1;  // backslash
    static constexpr int kEdgeRising = 2;   // slash

    CEventRegistrar() = default;
    virtual ~CEventRegistrar() = default;

    // The manager and name map are not owned. Ports and polling frequency come from the [General]
    // section of the main settings.
    void SetContext(CEventManager* manager, CEventNameMap* nameMap, int alertPort, int ftpPort, int smtpPort,
                    int pollingFrequency);

    // Registers one configured event of a device. address: "host:ftpport:httpport"; command: the
    // event's command (an input trigger text such as "/I3" for input events); name: the event's
    // name; password: the device password. True when the event got an id and its name was
    // recorded; otherwise GetErrorText says why.
    bool RegisterEvent(const CDeviceDriver* driver, std::string address, std::string command, std::string name,
                       std::string password);

    // Completes the device-side event definitions (key=value texts holding EVENTTYPE 2 or 8 and
    // EVENTNAME) with the receiver's address and the device's credentials, programs them with the
    // driver's SetEvents and registers the matching alert-socket and e-mail events. The
    // definitions are amended in place. False when the driver cannot program events, a definition
    // is refused, SetEvents fails or a registration fails (events registered so far stay).
    bool DefineDeviceEvents(const CDeviceDriver* driver, const std::string& address,
                            const std::string& receiverAddress, const std::string& userName,
                            const std::string& password, std::vector<std::string>& definitions);

    // Description writers: each returns the text form of a fresh description, or an empty text
    // when the description cannot be written (a value holding ";" or "=", an input trigger text
    // without edge); GetErrorText then says why.
    std::string DescribeFtpEvent(const std::string& host, const std::string& name);
    // host (when given): the device the alarm must come from, as IPADDRESS.
    std::string DescribeAlertSocketEvent(const std::string& name, const std::string& host = std::string());
    std::string DescribeSmtpEvent(const std::string& name, const std::string& host = std::string());
    std::string DescribeInputEvent(const std::string& host, const std::string& command);
    std::string DescribePollingEvent(const std::string& address, const std::string& command,
                                     const std::string& password);

    // Reads an input trigger text: its first character gives the edge (backslash falling,
    // slash rising, anything else none) and the characters at positions 2 and 3 the input number
    // (read like atoi; 0 when the text is shorter).
    static void ParseInputSpec(const std::string& spec, int& input, int& edge);

    // Why the last operation failed. Never holds a password.
    const std::string& GetErrorText() const { return m_errorText; }
    const CDeviceDriver* GetCurrentDriver() const { return m_currentDriver; }

private:
    struct Pair {
        const char* key;
        std::string value;
    };
    std::string Describe(std::initializer_list<Pair> pairs);
    bool Register(const CDeviceDriver* driver, const std::string& description, const std::string& name);
    bool Fail(std::string text);

    CEventManager* m_manager = nullptr;
    CEventNameMap* m_nameMap = nullptr;
    int m_alertPort = 0;
    int m_ftpPort = 0;
    int m_smtpPort = 0;
    int m_pollingFrequency = 0;
    const CDeviceDriver* m_currentDriver = nullptr;
    CPropertyList m_description;
    std::string m_errorText;
};
