// Device loading with the real event registrar and manager (fake generators): input events are
// registered and mapped by name; device-defined events are completed and programmed in one
// SetEvents call, then registered.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "monitor/camera/DeviceEntry.h"
#include "monitor/events/CEventRegistrar.h"
#include "monitor/events/tests/FakeGenerator.h"

namespace {

// Every item of every SetEvents call, in order. The tests that install SetEvents clear it first.
std::vector<std::string> g_programmed;
int SendFtp() { return 1; }
int Begin(const char*, const char*, const char*, int) { return 1; }
int Define(const char*, const char*, const char*, const char*, int) { return 1; }
int End(const char*, const char*, const char*) { return 1; }
int Cams() { return 1; }
int QueryEvents(const VgTextList*, VgTextList*) { return 0; }
int SetEvents(const VgTextList* list) {
    for (int i = 0; i < list->count; ++i) g_programmed.push_back(list->items[i]);
    return 1;
}

// factory is declared before manager, so it is constructed first, and the manager's initialiser
// can call factory.Get(). The registrar gets alert port 1234 and FTP port 2121.
struct Events {
    FakeFactory factory;
    CEventManager manager{factory.Get()};
    CEventNameMap names;
    CEventRegistrar registrar;
    Events() { registrar.SetContext(&manager, &names, 1234, 2121, 25, 10); }
};

void Load(const CDeviceDriver& driver, const std::string& events, Events& e, COutputList* outputs,
          std::vector<std::string>* log = nullptr) {
    const vg::ProfileFile ini = vg::ProfileFile::Parse("[00408C000001]\nIPAddress=10.0.0.5\nUsername=root\nPassword=pw\n");
    const vg::ProfileFile ev = vg::ProfileFile::Parse(events);
    const vg::CLocalAddressList local({{htonl(0x0A000001), htonl(0xFF000000)}});
    CDeviceEntry entry;
    entry.SetFiles(&ini, &ev);
    entry.SetLocalAddresses(&local);
    entry.SetGeneral(1234, 2121, 25, 10);
    // Log lines are collected only when a vector is passed in.
    if (log) entry.SetLog([log](const std::string& line) { log->push_back(line); });
    entry.Load("00408C000001", &driver, &e.registrar, outputs);
}

}  // namespace

TEST(DeviceEvents, InputEventsAreRegisteredByName) {
    CDeviceDriver d;
    d.pfnBeginDefineEvent = Begin;
    d.pfnDefineEvent = Define;
    d.pfnEndDefineEvent = End;
    d.pfnQueryNumberOfCam = Cams;
    d.pfnQuerySendFtp = SendFtp;
    d.UpdateEventFlags();
    Events e;
    COutputList outputs;
    Load(d, "[00408C000001]\nNoEntries=2\nEventType000=0\nEventName000=Bell\nEventCommand000=/I1\n"
            "EventType001=0\nEventName001=Gate\nEventCommand001=\\\\I2\n",
         e, &outputs);
    // Both inputs end up as two descriptions on the one generator made for id 1.
    ASSERT_EQ(e.factory.made.count(1), 1u);  // an FTP-upload event per input
    EXPECT_EQ(e.factory.made[1]->descriptions.size(), 2u);
    std::string name;
    // The name map resolves ids 1 and 2 to the configured names Bell and Gate.
    EXPECT_TRUE(e.names.FindName(1, name));
    EXPECT_EQ(name, "Bell");
    EXPECT_TRUE(e.names.FindName(2, name));
    EXPECT_EQ(name, "Gate");
}

TEST(DeviceEvents, DeviceDefinedEventsAreProgrammedThenRegistered) {
    CDeviceDriver d;
    d.pfnBeginDefineEvent = Begin;
    d.pfnDefineEvent = Define;
    d.pfnEndDefineEvent = End;
    d.pfnQueryNumberOfCam = Cams;
    d.pfnQueryEvents = QueryEvents;
    d.pfnSetEvents = SetEvents;
    d.UpdateEventFlags();
    g_programmed.clear();
    Events e;
    COutputList outputs;
    Load(d, "[00408C000001]\nNoEntries=1\nEventType000=4\nEventName000=Motion\n"
            "EventDevice000=EVENTTYPE=2;EVENTNAME=stale;INPUT=1\n",
         e, &outputs);
    // One SetEvents call carrying one item for the single device-defined event.
    ASSERT_EQ(g_programmed.size(), 1u);
    CPropertyList programmed;
    // The item is a property list. The test checks that EVENTNAME was overwritten, that RECEIVERIP
    // is the local address on the device's subnet and that DEVICEIP is present.
    programmed.Parse(g_programmed[0], true);
    std::string value;
    EXPECT_TRUE(programmed.GetString("EVENTNAME", value));
    EXPECT_EQ(value, "Motion");  // the configured name replaces the stored one
    EXPECT_TRUE(programmed.GetString("RECEIVERIP", value));
    EXPECT_EQ(value, "10.0.0.1");  // the recorder's address on the device's subnet
    EXPECT_TRUE(programmed.GetString("DEVICEIP", value));
    // After programming, the event is registered on the generator made for id 2.
    ASSERT_EQ(e.factory.made.count(2), 1u);
    EXPECT_EQ(e.factory.made[2]->descriptions.size(), 1u);
}

// The event description is a key=value text that has no room for ";" or "=": an event name holding
// one is named in the log and never registered (before, a device-side event was registered under
// an empty name and its alarm never fired). The other events of the device still work.
TEST(DeviceEvents, NamesTheDescriptionCannotCarryAreLoggedAndNeverRegistered) {
    // Maps every event id the manager holds back to its name. An id without a name fails the
    // EXPECT.
    auto registered = [](const Events& e) {
        std::vector<std::string> names;
        for (const int32_t id : e.manager.GetEventIds()) {
            std::string name;
            EXPECT_TRUE(e.names.FindName(id, name)) << id;
            names.push_back(name);
        }
        return names;
    };
    auto mentions = [](const std::vector<std::string>& log, const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // The same four names are tried as device-defined events (type 4) and as input events (type
    // 0).
    for (const bool deviceSide : {true, false}) {
        CDeviceDriver d;
        d.pfnDefineEvent = Define;
        d.pfnQueryNumberOfCam = Cams;
        if (deviceSide) {
            d.pfnQueryEvents = QueryEvents;
            d.pfnSetEvents = SetEvents;
        } else {
            // A capture-less lambda converts to the function pointer. It reports that the driver
            // does not send by FTP.
            d.pfnQuerySendFtp = [] { return 0; };  // alarms as texts on the alert socket
        }
        d.UpdateEventFlags();
        g_programmed.clear();
        Events e;
        COutputList outputs;
        std::vector<std::string> log;
        const std::string type = deviceSide ? "4" : "0";
        std::string file = "[00408C000001]\nNoEntries=4\n";
        // The first two names contain ";" or "=" and must never be registered. "Damaged" gets an
        // EventDevice value without "=", which matters only on the device side.
        const char* names[] = {"Tor; hinten", "Zone=3 offen", "Motion", "Damaged"};
        for (int i = 0; i < 4; ++i) {
            const std::string n = "00" + std::to_string(i);
            file += "EventType" + n + "=" + type + "\nEventName" + n + "=" + names[i] + "\nEventCommand" + n +
                    "=/I1\nEventDevice" + n + "=" + (i == 3 ? "EVENTTYPE2" : "EVENTTYPE=2;INPUT=" + std::to_string(i + 1)) +
                    "\n";
        }
        Load(d, file, e, &outputs, &log);
        // On the device side "Damaged" is dropped because its device text cannot be programmed. As
        // an input event its EventDevice is not used, so it registers next to "Motion".
        const std::vector<std::string> expected =
            deviceSide ? std::vector<std::string>{"Motion"} : std::vector<std::string>{"Motion", "Damaged"};
        EXPECT_EQ(registered(e), expected) << deviceSide;
        EXPECT_EQ(g_programmed.size(), deviceSide ? 1u : 0u);
        EXPECT_TRUE(mentions(log, "\"Tor; hinten\"")) << deviceSide;
        EXPECT_TRUE(mentions(log, "\"Zone=3 offen\"")) << deviceSide;
        // The "not programmed" line for "Damaged" is expected only on the device side.
        EXPECT_EQ(mentions(log, "\"Damaged\" not programmed"), deviceSide);
        // Every line names the device by its label and address. The ini has no Label, so the label
        // part is empty, hence the two spaces.
        for (const std::string& line : log) EXPECT_NE(line.find("Device  (10.0.0.5): "), std::string::npos) << line;
    }
}
