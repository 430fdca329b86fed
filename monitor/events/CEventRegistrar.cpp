/*
 * Turns each configured event into the key=value description its receiver needs and registers it
 * with the event manager and the name map. RegisterEvent takes the type from the device driver,
 * checks the name and builds the description through one Describe method per type; Register then
 * passes it to CEventManager::AddEvent with the name map as listener and enters the returned id
 * under the name. DefineDeviceEvents first completes the device-side definitions and sends them to
 * the driver, then registers each one as an alert-socket or mail event from the device's address.
 * SetContext must come first, since the ports, the polling frequency and both pointers come from
 * it.
 */
#include "monitor/events/CEventRegistrar.h"

#include "platform/Utf8Text.h"

namespace {

// A name for a log line: names come from the settings file as written (maybe Windows-1252).
std::string Quoted(const std::string& name) {
    // The name is passed through PrintableText with the name map's length limit before it is
    // quoted in a log line.
    return "\"" + vg::PrintableText(vg::SettingsTextToUtf8(name), CEventNameMap::kMaxNameLength) + "\"";
}

constexpr const char* kSeparatorInName =
    "an event name cannot hold \";\" or \"=\", the separators of the event description";

// atoi on a short text (at most two characters here, so no overflow).
int LeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

}  // namespace

void CEventRegistrar::SetContext(CEventManager* manager, CEventNameMap* nameMap, int alertPort, int ftpPort,
                                 int smtpPort, int pollingFrequency) {
    m_manager = manager;
    m_nameMap = nameMap;
    m_alertPort = alertPort;
    m_ftpPort = ftpPort;
    m_smtpPort = smtpPort;
    m_pollingFrequency = pollingFrequency;
}

bool CEventRegistrar::Fail(std::string text) {
    m_errorText = std::move(text);
    return false;
}

void CEventRegistrar::ParseInputSpec(const std::string& spec, int& input, int& edge) {
    // The first character selects the edge: "\" falling, "/" rising, anything else none.
    edge = kEdgeNone;
    if (!spec.empty()) {
        if (spec[0] == '\\')
            edge = kEdgeFalling;
        else if (spec[0] == '/')
            edge = kEdgeRising;
    }
    // The input number is read from at most the two characters after the first two: "/I12" gives
    // rising input 12, "\I5" falling input 5, and "/" gives input 0.
    input = spec.size() > 2 ? LeadingInt(spec.substr(2, 2)) : 0;
}

std::string CEventRegistrar::Describe(std::initializer_list<Pair> pairs) {
    // m_description is reused, so it is cleared first; a refused description also leaves it empty.
    m_description.Clear();
    for (const Pair& pair : pairs) {
        // A value that cannot be stored refuses the whole description: an event with a pair
        // left out would be registered under the wrong terms. The value itself is not shown,
        // as it may be a password.
        if (!m_description.SetString(pair.key, pair.value)) {
            m_description.Clear();
            m_errorText = std::string("Event description refused: the value of ") + pair.key +
                          " holds \";\" or \"=\"";
            return std::string();
        }
    }
    return m_description.Format();
}

std::string CEventRegistrar::DescribeFtpEvent(const std::string& host, const std::string& name) {
    return Describe({{events::kEventType, std::to_string(events::kTypeFtpUpload)},
                     {events::kFtpPort, std::to_string(m_ftpPort)},
                     {events::kIpAddress, host},
                     {events::kEventString, name}});
}

std::string CEventRegistrar::DescribeAlertSocketEvent(const std::string& name, const std::string& host) {
    // The address pair is left out when there is no host, rather than stored empty.
    if (host.empty())
        return Describe({{events::kEventType, std::to_string(events::kTypeAlertSocket)},
                         {events::kAlertSocketPort, std::to_string(m_alertPort)},
                         {events::kEventString, name}});
    return Describe({{events::kEventType, std::to_string(events::kTypeAlertSocket)},
                     {events::kAlertSocketPort, std::to_string(m_alertPort)},
                     {events::kEventString, name},
                     {events::kIpAddress, host}});
}

std::string CEventRegistrar::DescribeSmtpEvent(const std::string& name, const std::string& host) {
    if (host.empty())
        return Describe({{events::kEventType, std::to_string(events::kTypeEmail)},
                         {events::kSmtpPort, std::to_string(m_smtpPort)},
                         {events::kSubject, name}});
    return Describe({{events::kEventType, std::to_string(events::kTypeEmail)},
                     {events::kSmtpPort, std::to_string(m_smtpPort)},
                     {events::kSubject, name},
                     {events::kIpAddress, host}});
}

std::string CEventRegistrar::DescribeInputEvent(const std::string& host, const std::string& command) {
    int input = 0;
    int edge = kEdgeNone;
    ParseInputSpec(command, input, edge);
    // Unlike a polling event, an input event without an edge is refused.
    if (edge == kEdgeNone) {
        m_description.Clear();
        m_errorText = "Input event " + Quoted(command) + " names no edge (\"/\" or \"\\\" first)";
        return std::string();
    }
    return Describe({{events::kEventType, std::to_string(events::kTypeDeviceInput)},
                     {events::kIpAddress, host},
                     {events::kTrigger, edge == kEdgeFalling ? "HIGH2LOW" : "LOW2HIGH"},
                     {events::kInput, std::to_string(input)}});
}

std::string CEventRegistrar::DescribePollingEvent(const std::string& address, const std::string& command,
                                                  const std::string& password) {
    int input = 0;
    int edge = kEdgeNone;
    ParseInputSpec(command, input, edge);
    // The polling receiver gets the full address, port included, and the trigger "1" only for a
    // rising edge; a falling edge or no edge gives "0".
    return Describe({{events::kEventType, std::to_string(events::kTypePolling)},
                     {events::kFrequency, std::to_string(m_pollingFrequency)},
                     {events::kIpAddress, address},
                     {events::kInputPin, std::to_string(input)},
                     {events::kPassword, password},
                     {events::kTrigger, edge == kEdgeRising ? "1" : "0"}});
}

bool CEventRegistrar::Register(const CDeviceDriver* driver, const std::string& description,
                               const std::string& name) {
    if (description.empty()) return false;  // the writer said why
    // The name map is the listener, so a recognised event reaches it as an id, which it turns back
    // into this name.
    const int32_t id = m_manager->AddEvent(m_nameMap, description, driver->hModule);
    if (id <= 0) return Fail("Event " + Quoted(name) + " not registered: " + m_manager->GetErrorText());
    if (!m_nameMap->Add(id, name)) return Fail("Event " + Quoted(name) + ": its id is already named");
    return true;
}

bool CEventRegistrar::RegisterEvent(const CDeviceDriver* driver, std::string address, std::string command,
                                    std::string name, std::string password) {
    m_currentDriver = driver;
    m_errorText.clear();
    if (!driver) return Fail("Event " + Quoted(name) + ": no device driver");
    if (!m_manager || !m_nameMap) return Fail("Event " + Quoted(name) + ": no event manager to register with");
    if (name.empty()) return Fail("An event without a name is not registered");
    // This is the limit CEventNameMap::Add applies, checked here so that the event is not first
    // registered with the manager and then left without a name.
    if (vg::Utf8Length(name) > CEventNameMap::kMaxNameLength)
        return Fail("Event name longer than " + std::to_string(CEventNameMap::kMaxNameLength) + " characters");

    const std::string host = address.substr(0, address.find(':'));

    int type = 0;
    // Only the low 16 bits of the driver's type count: 0x00010003 gives 3. A driver with neither
    // query leaves the type at 0.
    if (driver->pfnQueryEventType)
        type = driver->pfnQueryEventType() & 0xFFFF;
    else if (driver->pfnQuerySendFtp)
        type = driver->pfnQuerySendFtp() != 0 ? events::kTypeFtpUpload : events::kTypeAlertSocket;

    // The receivers' descriptions carry the name itself; their text form has no room for the
    // two separators, and a name cut at one would be another name.
    const bool carriesName =
        type == events::kTypeFtpUpload || type == events::kTypeAlertSocket || type == events::kTypeEmail;
    if (carriesName && !CPropertyList::IsStorable(name))
        return Fail("Event " + Quoted(name) + ": " + kSeparatorInName);

    std::string description;
    switch (type) {
    case events::kTypeFtpUpload: description = DescribeFtpEvent(host, name); break;
    case events::kTypeAlertSocket: description = DescribeAlertSocketEvent(name, host); break;
    case events::kTypeDeviceInput: description = DescribeInputEvent(host, command); break;
    case events::kTypeEmail: description = DescribeSmtpEvent(name, host); break;
    case events::kTypePolling: description = DescribePollingEvent(address, command, password); break;
    default:
        return Fail("Event " + Quoted(name) + ": the device driver reports an unknown event type (" +
                    std::to_string(type) + ")");
    }
    // Each Describe method left its reason in m_errorText when it returned an empty description.
    if (description.empty()) return Fail("Event " + Quoted(name) + ": " + m_errorText);
    return Register(driver, description, name);
}

bool CEventRegistrar::DefineDeviceEvents(const CDeviceDriver* driver, const std::string& address,
                                         const std::string& receiverAddress, const std::string& userName,
                                         const std::string& password, std::vector<std::string>& definitions) {
    m_errorText.clear();
    if (!driver || !driver->pfnQueryEvents || !driver->pfnSetEvents)
        return Fail("The device driver cannot program device-side events");
    if (!m_manager || !m_nameMap) return Fail("No event manager to register device-side events with");

    // The first pass rewrites each definition in place. A failure returns at once, leaving the
    // earlier definitions rewritten and nothing sent to the device.
    for (size_t i = 0; i < definitions.size(); ++i) {
        CPropertyList list;
        if (list.Parse(definitions[i], true) != CPropertyList::kParseOk)
            return Fail("Device-side event " + std::to_string(i + 1) + " is not a key=value description");
        int32_t type = 0;
        std::string name;
        list.GetInt(events::kEventType, type);
        list.GetString(events::kEventName, name);
        if (name.empty()) return Fail("Device-side event " + std::to_string(i + 1) + " has no name");
        if (vg::Utf8Length(name) > CEventNameMap::kMaxNameLength)
            return Fail("Device-side event name longer than " + std::to_string(CEventNameMap::kMaxNameLength) +
                        " characters");

        std::vector<Pair> additions;
        // Only alert-socket and mail events can be raised by the device itself. Each gets the
        // device's address and credentials and the receiver's address, plus the name as the text
        // to send (with the alert port) or as the mail subject.
        if (type == events::kTypeAlertSocket) {
            additions = {{events::kDeviceIp, address},
                         {events::kReceiverIp, receiverAddress},
                         {events::kReceiverPort, std::to_string(m_alertPort)},
                         {events::kReceiverString, name},
                         {events::kDevicePassword, password},
                         {events::kDeviceUserName, userName}};
        } else if (type == events::kTypeEmail) {
            additions = {{events::kDeviceIp, address},
                         {events::kReceiverIp, receiverAddress},
                         {events::kSubjectString, name},
                         {events::kDevicePassword, password},
                         {events::kDeviceUserName, userName}};
        } else {
            return Fail("Device-side event " + Quoted(name) + " has type " + std::to_string(type) +
                        ", which a device cannot report by itself");
        }
        for (const Pair& pair : additions) {
            // The separator check runs before the key test, so even a value the definition would
            // keep refuses the event if it holds a separator.
            if (!CPropertyList::IsStorable(pair.value))
                return Fail("Device-side event " + Quoted(name) + " refused: the value of " + pair.key +
                            " holds \";\" or \"=\"");
            // A key the definition holds keeps its value; any other refusal would drop the pair.
            if (list.Pairs().count(pair.key) == 0 && !list.SetString(pair.key, pair.value))
                return Fail("Device-side event " + Quoted(name) + " refused: " + pair.key + " cannot be stored");
        }
        // Format writes the completed list back, so the caller sees the definitions as they were
        // sent.
        definitions[i] = list.Format();
    }

    std::vector<char*> items;
    items.reserve(definitions.size());
    // The pointers point into the strings of definitions, which are not changed again until
    // pfnSetEvents returns; the list borrows them and owns nothing.
    for (std::string& definition : definitions) items.push_back(definition.data());
    VgTextList list{static_cast<int>(items.size()), items.data()};
    // A result of 0 from the driver counts as the device refusing, and then no event is
    // registered.
    if (driver->pfnSetEvents(&list) == 0) return Fail("The device did not accept its event definitions");

    // The second pass registers only after the device has accepted every definition; the type and
    // name are read back from the rewritten text.
    for (const std::string& definition : definitions) {
        CPropertyList parsed;
        parsed.Parse(definition, true);
        int32_t type = 0;
        std::string name;
        parsed.GetInt(events::kEventType, type);
        parsed.GetString(events::kEventName, name);
        std::string description;
        // The receivers accept these alarms only from the device's own address.
        const std::string host = address.substr(0, address.find(':'));
        if (type == events::kTypeAlertSocket)
            description = DescribeAlertSocketEvent(name, host);
        else if (type == events::kTypeEmail)
            description = DescribeSmtpEvent(name, host);
        else
            return Fail("Device-side event " + Quoted(name) + " has type " + std::to_string(type));
        if (description.empty()) return Fail("Device-side event " + Quoted(name) + ": " + m_errorText);
        // A failed registration stops the loop: earlier events stay registered, and the device
        // keeps every definition.
        if (!Register(driver, description, name)) return false;
    }
    return true;
}
