#pragma once
// Loads one configured device at start: reads its keys from the main settings file and its
// events from "Events.ini", registers every alarm event with the event manager, programs the
// device through its driver, makes its named outputs into output actions, records the time-out
// entries of each event and sets up the pan/tilt drivers of its serial ports. The object lives
// only for this step; what it leaves behind belongs to the main window.
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "monitor/DeviceDriver.h"
#include "common/base/LocalAddressList.h"
#include "monitor/camera/OutputAction.h"
#include "platform/Profile.h"

class CEventRegistrar;

// One time-out entry of an event; armed (start time set) by the event handling.
class CStringItem {
public:
    virtual ~CStringItem() = default;
    std::string name;
    std::time_t startTime = 0;
    int unitSelector = 0;
    int value = 0;
};

// Event name -> its time-out entries, in file order.
using CTimeoutMap = std::map<std::string, std::vector<CStringItem>>;

class CDeviceEntry {
public:
    static constexpr int kMaxCameras = 10;
    // A damaged file cannot make loading loop for ever: counts are cut to these.
    static constexpr int kMaxEvents = 1000;
    static constexpr int kMaxTimeouts = 1000;

    CDeviceEntry() = default;
    virtual ~CDeviceEntry() = default;

    // The two files as read by the caller (not owned; both must outlive Load).
    void SetFiles(const vg::ProfileFile* mainSettings, const vg::ProfileFile* events) {
        m_mainSettings = mainSettings;
        m_events = events;
    }
    // Where the receiver address on a device's subnet comes from (not owned; null: none).
    void SetLocalAddresses(const vg::CLocalAddressList* addresses) { m_localAddresses = addresses; }
    void SetTimeoutMap(CTimeoutMap* map) { m_timeoutMap = map; }
    // Receives a line for every event that could not be registered (device and reason); empty:
    // standard error.
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
    // [General] AlertPort, FtpPort, SMTPPort, PollingFrequency of the main settings.
    void SetGeneral(int alertPort, int ftpPort, int smtpPort, int pollingFrequency) {
        m_alertPort = alertPort;
        m_ftpPort = ftpPort;
        m_smtpPort = smtpPort;
        m_pollingFrequency = pollingFrequency;
    }

    // Always 1. registrar may be null (no events are then registered; the device is still
    // programmed); outputs receives the device's output actions.
    int Load(const std::string& section, const CDeviceDriver* driver, CEventRegistrar* registrar,
             COutputList* outputs);

    // Results, for the caller and the tests.
    const std::string& GetAddress() const { return m_address; }
    const std::string& GetLabel() const { return m_label; }

private:
    std::string ReceiverAddress() const;
    void RegisterCurrentEvent(CEventRegistrar* registrar);
    void ReadTimeouts(int index);
    void Log(const std::string& what);
    void LogRegistrationFailure(const CEventRegistrar& registrar);
    // The device-side definition of event i with the current event's name; false (logged) when
    // the stored text is no key=value list or the name cannot be carried in one.
    bool ReadDeviceDefinition(int i, std::string& definition);

    const vg::ProfileFile* m_mainSettings = nullptr;
    const vg::ProfileFile* m_events = nullptr;
    const vg::CLocalAddressList* m_localAddresses = nullptr;

    std::string m_eventName;
    std::string m_ipAddress;
    CTimeoutMap* m_timeoutMap = nullptr;
    int m_alertPort = 0, m_ftpPort = 0, m_smtpPort = 0, m_pollingFrequency = 0;
    int m_defaultFtpPort = 0, m_defaultHttpPort = 0;
    const CDeviceDriver* m_driver = nullptr;
    std::string m_eventCommand;
    std::string m_label;  // as UTF-8
    std::string m_section;
    std::string m_password;
    std::string m_userName;
    int m_serialDrivers[kMaxCameras] = {};
    int m_ptzDriver[kMaxCameras] = {};
    int m_ptzAddress[kMaxCameras] = {};
    int m_deviceFtpPort = 0, m_deviceHttpPort = 0;
    std::string m_address;
    std::function<void(const std::string&)> m_log;
};
