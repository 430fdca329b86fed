/*
 * Reads one device section of the main settings and its events, then programs the device's driver
 * and the registrar event by event. Load fills the address, user and password fields first,
 * because every later driver and registrar call takes them. During the event loop m_eventName and
 * m_eventCommand hold the current event; RegisterCurrentEvent, ReadDeviceDefinition and
 * ReadTimeouts read them, so these helpers only make sense inside that loop. Events of type 0 and
 * of unknown types are registered one by one, type 3 becomes an output action, and type 4
 * definitions are collected and sent in a single DefineDeviceEvents call.
 */
#include "monitor/camera/DeviceEntry.h"

#include <algorithm>
#include <cstdio>

#include "monitor/camera/CameraSettings.h"
#include "monitor/events/CEventRegistrar.h"
#include "monitor/events/EventDescription.h"
#include "common/props/CPropertyList.h"
#include "platform/Utf8Text.h"

namespace {

// The key plus a zero-padded three-digit index: ("EventType", 7) gives "EventType007". An index
// past 999 just prints wider.
std::string Indexed(const char* key, int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%03d", key, i);
    return buf;
}

// Two indexes: ("EventName", 2, 5) gives "EventName002_005".
std::string Indexed(const char* key, int i, int j) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%03d_%03d", key, i, j);
    return buf;
}

// Used when SetFiles gave no file, so every lookup returns its default.
const vg::ProfileFile& Empty() {
    static const vg::ProfileFile empty;
    return empty;
}

}  // namespace

// Prefers the local address that the list pairs with the device's address. Empty when neither that
// address nor the loopback case applies.
std::string CDeviceEntry::ReceiverAddress() const {
    std::string local;
    if (m_localAddresses && m_localAddresses->FindAddressFor(m_ipAddress, &local)) return local;
    // A device on this machine's loopback network (the local address list leaves loopback out)
    // reaches the recorder there.
    if (m_ipAddress.rfind("127.", 0) == 0) return "127.0.0.1";
    return std::string();
}

void CDeviceEntry::Log(const std::string& what) {
    // Without this line a device whose alarms cannot be received would fail silently.
    const std::string line = "Device " + m_label + " (" + m_ipAddress + "): " + what;
    if (m_log)
        m_log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void CDeviceEntry::LogRegistrationFailure(const CEventRegistrar& registrar) {
    Log("alarm events not registered: " + registrar.GetErrorText());
}

bool CDeviceEntry::ReadDeviceDefinition(int i, std::string& definition) {
    const std::string shown =
        "event \"" + vg::PrintableText(vg::SettingsTextToUtf8(m_eventName), CEventNameMap::kMaxNameLength) + "\"";
    // read holds the stored pairs. description starts empty and gets the event's name before any
    // stored pair is copied into it.
    CPropertyList read, description;
    if (read.Parse(m_events->GetString(m_section, Indexed("EventDevice", i), "", 1024), true) !=
        CPropertyList::kParseOk) {
        Log(shown + " not programmed: its device-side definition is not a key=value list");
        return false;
    }
    // The event's name replaces any EVENTNAME the stored description holds. A name the list cannot
    // carry would leave the definition without one and the event registered under no name.
    if (m_eventName.empty() || !description.SetString(events::kEventName, m_eventName)) {
        Log(shown + " not programmed: " + (m_eventName.empty() ? std::string("it has no name")
                                                                : "an event name cannot hold \";\" or \"=\""));
        return false;
    }
    for (const auto& [key, value] : read.Pairs()) {
        if (key != events::kEventName && !description.SetString(key, value)) {
            Log(shown + " not programmed: its definition cannot be written again");  // read pairs always can
            return false;
        }
    }
    // definition is written only on success. On every false return it keeps what the caller passed
    // in.
    definition = description.Format();
    return true;
}

void CDeviceEntry::RegisterCurrentEvent(CEventRegistrar* registrar) {
    // The receiver address is what the device is told to deliver to; the registrar itself
    // works from the device address.
    const std::string receiver = ReceiverAddress();
    // A failed registration is logged but does not stop the device-side definition below.
    if (registrar && !registrar->RegisterEvent(m_driver, m_address, m_eventCommand, m_eventName, m_password))
        LogRegistrationFailure(*registrar);
    // Drivers that report sending by FTP are told the recorder's FTP port; all others get the
    // alert port. Both ports come from SetGeneral.
    const bool sendsFtp = m_driver->pfnQuerySendFtp && m_driver->pfnQuerySendFtp() != 0;
    const std::string port = std::to_string(sendsFtp ? m_ftpPort : m_alertPort);
    // receiver may be empty when no local address matches; it is passed on as it is.
    if (m_driver->pfnDefineEvent)
        m_driver->pfnDefineEvent(m_eventCommand.c_str(), receiver.c_str(), port.c_str(), m_eventName.c_str(), 0);
}

void CDeviceEntry::ReadTimeouts(int i) {
    const vg::ProfileFile& ev = *m_events;
    // The count comes from TONoEntries<i>, cut to kMaxTimeouts. With a zero or negative count, or
    // with no map, nothing is written, so an earlier list for the same name stays.
    const int count = std::min(ev.GetInt(m_section, Indexed("TONoEntries", i), 0), kMaxTimeouts);
    if (count <= 0 || !m_timeoutMap) return;
    std::vector<CStringItem> list;
    for (int j = 0; j < count; ++j) {
        CStringItem item;
        item.name = ev.GetString(m_section, Indexed("EventName", i, j), "");
        item.unitSelector = ev.GetInt(m_section, Indexed("EventTimeOutSel", i, j), 0);
        item.value = ev.GetInt(m_section, Indexed("EventTimeOutVal", i, j), 0);
        list.push_back(std::move(item));
    }
    (*m_timeoutMap)[m_eventName] = std::move(list);  // a later event of the same name replaces it
}

int CDeviceEntry::Load(const std::string& section, const CDeviceDriver* driver, CEventRegistrar* registrar,
                       COutputList* outputs) {
    // Files not set read as empty, so every key below takes its default.
    if (!m_mainSettings) m_mainSettings = &Empty();
    if (!m_events) m_events = &Empty();
    m_section = section;
    m_driver = driver;
    // With no driver nothing is read or programmed, yet the result is still 1.
    if (!driver) return 1;
    const vg::ProfileFile& ini = *m_mainSettings;

    // 1. The device's keys and its address text.
    m_label = vg::SettingsTextToUtf8(ini.GetString(section, "Label", ""));  // only shown
    m_ipAddress = ini.GetString(section, "IPAddress", "");
    m_deviceFtpPort = ini.GetInt(section, "FtpPort", 0);
    m_deviceHttpPort = ini.GetInt(section, "HttpPort", 0);
    m_defaultFtpPort = ini.GetInt(section, "DefaultFtpPort", 1);
    m_defaultHttpPort = ini.GetInt(section, "DefaultHttpPort", 1);
    m_userName = ini.GetString(section, "Username", "");
    m_password = ini.GetString(section, "Password", "");
    m_serialDrivers[0] = ini.GetInt(section, "Com1Driver", 0);
    m_serialDrivers[1] = ini.GetInt(section, "Com2Driver", 0);
    // The device address text combines the IP address with the device and default FTP/HTTP ports
    // read just above.
    m_address = vg::DeviceAddressText(m_ipAddress, m_deviceFtpPort, m_deviceHttpPort, m_defaultFtpPort,
                                      m_defaultHttpPort);

    // 2. Pan/tilt driver and bus address per camera.
    const int cameras = std::clamp(driver->pfnQueryNumberOfCam ? driver->pfnQueryNumberOfCam() : 0, 0, kMaxCameras);
    // The driver's camera count is clamped to 0..kMaxCameras, so the n-1 indexes stay inside the
    // arrays. A driver without the export counts as having no cameras.
    for (int n = 1; n <= cameras; ++n) {
        m_ptzDriver[n - 1] = ini.GetInt(section, "PtzDriver" + std::to_string(n), 0);
        m_ptzAddress[n - 1] = ini.GetInt(section, "PtzAddress" + std::to_string(n), 0);
    }

    // 3.-6. The events.
    const vg::ProfileFile& ev = *m_events;
    // NoEntries is cut to kMaxEvents. A zero or negative count skips the whole event part.
    const int entries = std::min(ev.GetInt(section, "NoEntries", 0), kMaxEvents);
    if (entries > 0) {
        // Drivers with an event list get all definitions in one batch after the loop. Other
        // drivers are opened with BeginDefineEvent and get each event defined on its own.
        const bool eventList = driver->hasEventList != 0;
        if (!eventList && driver->pfnBeginDefineEvent)
            driver->pfnBeginDefineEvent(m_address.c_str(), m_userName.c_str(), m_password.c_str(), 1);
        int inputEvents = 0;
        std::vector<std::string> definitions;
        for (int i = 0; i < entries; ++i) {
            const int type = ev.GetInt(section, Indexed("EventType", i), 0);
            m_eventName = ev.GetString(section, Indexed("EventName", i), "");
            if (type == 0) {
                m_eventCommand = ev.GetString(section, Indexed("EventCommand", i), "");
                ++inputEvents;
                RegisterCurrentEvent(registrar);
            } else if (type == 3) {
                const int input = ev.GetInt(section, Indexed("EventInput", i), 0);
                const int unit = ev.GetInt(section, Indexed("PeakLengthSel", i), 0);
                const int length = ev.GetInt(section, Indexed("PeakLengthVal", i), 0);
                // PeakLengthSel 0 counts PeakLengthVal in tenths of a second, any other value in
                // seconds. For example, unit 0 with length 5 gives 500 ms, and unit 1 with length
                // 5 gives 5000 ms. EventInput is stored 0-based and passed on 1-based.
                const int pulseMs = length * (unit == 0 ? 100 : 1000);
                if (outputs) {
                    auto action = std::make_unique<COutputAction>();
                    action->Set(m_eventName, input + 1, pulseMs, driver, m_address, m_password);
                    outputs->push_back(std::move(action));
                }
            } else if (type == 4) {
                std::string definition;
                if (ReadDeviceDefinition(i, definition)) definitions.push_back(std::move(definition));
            } else {
                // Any other type is registered like an input event but is not counted. Such an
                // event alone therefore does not make EndDefineEvent run.
                RegisterCurrentEvent(registrar);
            }
            // Time-outs are read for every event, whatever its type, even when its definition was
            // rejected.
            ReadTimeouts(i);
        }
        // BeginDefineEvent runs whenever there are events, but EndDefineEvent runs only when at
        // least one type-0 event was counted.
        if (!eventList && driver->pfnEndDefineEvent && inputEvents > 0)
            driver->pfnEndDefineEvent(m_address.c_str(), m_userName.c_str(), m_password.c_str());
        // All collected definitions go in one call, with the receiver address worked out again
        // here.
        if (eventList && !definitions.empty() && registrar &&
            !registrar->DefineDeviceEvents(driver, m_address, ReceiverAddress(), m_userName, m_password, definitions))
            LogRegistrationFailure(*registrar);
    }

    // 7. Serial pan/tilt drivers.
    if ((m_serialDrivers[0] || m_serialDrivers[1]) && driver->pfnSetPanTiltDriver)
        driver->pfnSetPanTiltDriver(m_address.c_str(), m_userName.c_str(), m_password.c_str(), m_serialDrivers,
                                    m_ptzDriver, m_ptzAddress);
    return 1;
}
