/*
 * Drives CDeviceEntry::Load with a fake driver whose function pointers record each call as a line
 * of text in g_calls. The Load helper clears g_calls, parses the two profile texts and wires them
 * into an entry. It sets the general ports (1234 appears as the alert port and 21 as the FTP port
 * in Define lines), then returns the address text, the outputs and the timeout map. The tests
 * check the address format, the output pulses, the order of the Begin, Define and End calls, which
 * event's timeouts win, the serial driver call, counts that are cut, and the log lines for failed
 * registrations.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "monitor/camera/DeviceEntry.h"
#include "monitor/events/CEventRegistrar.h"

using namespace vg;

namespace {

// Cleared at the start of each Load, so each test sees only the calls of its last load.
std::vector<std::string> g_calls;

int Begin(const char* a, const char* u, const char* p, int f) {
    g_calls.push_back(std::string("Begin ") + a + " " + u + " " + p + " " + std::to_string(f));
    return 1;
}
// The last argument is not recorded.
int Define(const char* t, const char* host, const char* port, const char* name, int) {
    g_calls.push_back(std::string("Define ") + t + " " + host + " " + port + " " + name);
    return 1;
}
int End(const char* a, const char* u, const char* p) {
    g_calls.push_back(std::string("End ") + a + " " + u + " " + p);
    return 1;
}
int SetEvents(const VgTextList* list) {
    std::string text = "SetEvents";
    for (int i = 0; i < list->count; ++i) text += std::string(" ") + list->items[i];
    g_calls.push_back(text);
    return 1;
}
// Returns 0 while every other fake returns 1; QueryEvents is installed only together with
// SetEvents.
int QueryEvents(const VgTextList*, VgTextList*) { return 0; }
int Cams() { return 2; }
int SendFtp() { return 1; }
void PanTiltDriver(const char* a, const char*, const char*, const int* ports, const int* drivers, const int* units) {
    // Records ports[0], ports[1], drivers[1] and units[1]. With Com1Driver=3, PtzDriver2=1 and
    // PtzAddress2=7 this gives "3,0 1 7".
    g_calls.push_back(std::string("PanTilt ") + a + " " + std::to_string(ports[0]) + "," + std::to_string(ports[1]) +
                      " " + std::to_string(drivers[1]) + " " + std::to_string(units[1]));
}

// SetEvents and QueryEvents are installed only for an event-list driver. UpdateEventFlags is
// called after all the pointers are set.
CDeviceDriver Driver(bool eventList) {
    CDeviceDriver d;
    d.pfnBeginDefineEvent = Begin;
    d.pfnDefineEvent = Define;
    d.pfnEndDefineEvent = End;
    d.pfnQueryNumberOfCam = Cams;
    d.pfnSetPanTiltDriver = PanTiltDriver;
    if (eventList) {
        d.pfnSetEvents = SetEvents;
        d.pfnQueryEvents = QueryEvents;
    }
    // Pointers assigned after this call, as in the FTP variants below, are not seen by it.
    d.UpdateEventFlags();
    return d;
}

struct Loaded {
    std::string address;
    COutputList outputs;
    CTimeoutMap timeouts;
};

// local is null by default, and then no local address is known for a Define line.
Loaded Load(const std::string& main, const std::string& events, const CDeviceDriver& driver,
            const CLocalAddressList* local = nullptr) {
    g_calls.clear();
    ProfileFile ini = ProfileFile::Parse(main), ev = ProfileFile::Parse(events);
    CDeviceEntry entry;
    entry.SetFiles(&ini, &ev);
    entry.SetLocalAddresses(local);
    Loaded out;
    entry.SetTimeoutMap(&out.timeouts);
    entry.SetGeneral(1234, 21, 25, 10);
    // Load must return 1 for every configuration used here.
    EXPECT_EQ(entry.Load("00408C000001", &driver, nullptr, &out.outputs), 1);
    out.address = entry.GetAddress();
    return out;
}

}  // namespace

TEST(DeviceEntry, AddressText) {
    const CDeviceDriver d = Driver(false);
    struct Case { const char* keys; const char* address; };
    // The address text is host:ftpPort:httpPort. A port counts only when its Default flag is 0; a
    // missing flag counts as 1, which gives a 0 port, as in the first row.
    const Case cases[] = {
        {"IPAddress=cam.local\nFtpPort=2121\n", "cam.local:0:0"},  // default flags are 1 when absent
        {"IPAddress=10.0.0.5\nDefaultHttpPort=0\nHttpPort=8080\n", "10.0.0.5:0:8080"},
        {"IPAddress=10.0.0.5\nDefaultFtpPort=0\nFtpPort=2121\nDefaultHttpPort=0\n", "10.0.0.5:2121:0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Load(std::string("[00408C000001]\n") + c.keys, "", d).address, c.address) << c.keys;
}

TEST(DeviceEntry, OutputsPulsesAndDefineCalls) {
    const CDeviceDriver d = Driver(false);
    const std::string main = "[00408C000001]\nIPAddress=10.0.0.5\nUsername=root\nPassword=pw\n";
    // Two outputs: Begin once, End never (no input event).
    Loaded two = Load(main,
                      "[00408C000001]\nNoEntries=2\n"
                      "EventType000=3\nEventName000=Siren\nEventInput000=0\nPeakLengthSel000=0\nPeakLengthVal000=5\n"
                      "EventType001=3\nEventName001=Door\nEventInput001=1\nPeakLengthSel001=1\nPeakLengthVal001=5\n",
                      d);
    // Output numbers come from EventInput plus 1. PeakLengthVal 5 gives a state of 500 with
    // selector 0 and 5000 with selector 1.
    ASSERT_EQ(two.outputs.size(), 2u);
    EXPECT_EQ(two.outputs[0]->GetName(), "Siren");
    EXPECT_EQ(two.outputs[0]->GetNumber(), 1);
    EXPECT_EQ(two.outputs[0]->GetState(), 500);
    EXPECT_EQ(two.outputs[1]->GetNumber(), 2);
    EXPECT_EQ(two.outputs[1]->GetState(), 5000);
    EXPECT_EQ(two.outputs[1]->GetFirst(), "10.0.0.5:0:0");
    EXPECT_EQ(two.outputs[1]->GetSecond(), "pw");
    // Begin is called once, with the address, user, password and flag 1. End is not called because
    // there is no input event.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Begin 10.0.0.5:0:0 root pw 1"}));

    // An input event: DefineEvent with the local address on the device's subnet and the alert
    // port (the driver does not upload by FTP), then End.
    CLocalAddressList local({{htonl(0x0A000001), htonl(0xFF000000)}});
    Load(main, "[00408C000001]\nNoEntries=1\nEventType000=0\nEventName000=Bell\nEventCommand000=/I1\n", d, &local);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Begin 10.0.0.5:0:0 root pw 1", "Define /I1 10.0.0.1 1234 Bell",
                                                 "End 10.0.0.5:0:0 root pw"}));

    // With an FTP-sending driver the Define line carries port 21 instead of 1234. With no local
    // address list the host is empty, hence the two spaces.
    CDeviceDriver ftp = Driver(false);
    ftp.pfnQuerySendFtp = SendFtp;
    Load(main, "[00408C000001]\nNoEntries=1\nEventType000=0\nEventName000=Bell\nEventCommand000=/I1\n", ftp);
    EXPECT_EQ(g_calls[1], "Define /I1  21 Bell");  // no local address on that subnet: empty
}

TEST(DeviceEntry, EventListDriverProgramsDeviceEventsOnly) {
    const CDeviceDriver d = Driver(true);
    // Event 000 is an input event; event 001 is of type 4 and carries EventDevice properties.
    Load("[00408C000001]\nIPAddress=10.0.0.5\n",
         "[00408C000001]\nNoEntries=2\nEventType000=0\nEventName000=In\nEventCommand000=\\I2\n"
         "EventType001=4\nEventName001=Motion\nEventDevice001=EVENTTYPE=2;EVENTNAME=old\n",
         d);
    // No Begin/End; the input event still reaches DefineEvent. Without a registrar the device
    // events are not programmed (nothing to register them with).
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Define \\I2  1234 In"}));
}

TEST(DeviceEntry, TimeoutsOfTheLaterEventWinAndSerialDrivers) {
    const CDeviceDriver d = Driver(false);
    // Both events are named X, so they share one key in the timeout map, and the later event's
    // single timeout "c" replaces the earlier "a" and "b".
    Loaded l = Load("[00408C000001]\nIPAddress=h\nCom1Driver=3\nPtzDriver2=1\nPtzAddress2=7\n",
                    "[00408C000001]\nNoEntries=2\n"
                    "EventType000=3\nEventName000=X\nTONoEntries000=2\nEventName000_000=a\nEventName000_001=b\n"
                    "EventType001=3\nEventName001=X\nTONoEntries001=1\nEventName001_000=c\n"
                    "EventTimeOutSel001_000=2\nEventTimeOutVal001_000=30\n",
                    d);
    ASSERT_EQ(l.timeouts.size(), 1u);
    ASSERT_EQ(l.timeouts["X"].size(), 1u);
    EXPECT_EQ(l.timeouts["X"][0].name, "c");
    EXPECT_EQ(l.timeouts["X"][0].unitSelector, 2);
    EXPECT_EQ(l.timeouts["X"][0].value, 30);
    EXPECT_EQ(l.timeouts["X"][0].startTime, 0);
    // The serial driver call comes last. Com1Driver sets ports[0], and PtzDriver2 and PtzAddress2
    // set the second slot.
    EXPECT_EQ(g_calls.back(), "PanTilt h:0:0 3,0 1 7");
}

TEST(DeviceEntry, HugeCountsInADamagedFileAreCut) {
    const CDeviceDriver d = Driver(false);
    // The file claims two billion entries but holds none; Load still succeeds and produces no
    // outputs.
    Loaded l = Load("[00408C000001]\n", "[00408C000001]\nNoEntries=2000000000\n", d);
    EXPECT_TRUE(l.outputs.empty());
}

// An event that cannot be registered (here: the device's receiver refuses the registration) is
// logged with the device and the reason, for input events and for device-programmed events.
TEST(DeviceEntry, FailedRegistrationIsLoggedWithDeviceAndReason) {
    // The manager's generator factory returns an empty pointer for every id.
    CEventManager manager([](int) { return std::unique_ptr<EventGenerator>(); });
    CEventNameMap names;
    CEventRegistrar registrar;
    registrar.SetContext(&manager, &names, 1234, 21, 25, 10);
    // Runs once with a Begin/Define driver and an input event, and once with an event-list driver
    // and a device-defined event.
    for (bool eventList : {false, true}) {
        CDeviceDriver d = Driver(eventList);
        d.pfnQuerySendFtp = SendFtp;
        ProfileFile ini = ProfileFile::Parse("[00408C000001]\nLabel=Gate\nIPAddress=127.0.0.1\n");
        ProfileFile ev = ProfileFile::Parse(
            eventList ? "[00408C000001]\nNoEntries=1\nEventType000=4\nEventName000=Motion\nEventDevice000=EVENTTYPE=2\n"
                      : "[00408C000001]\nNoEntries=1\nEventType000=1\nEventName000=Bell\n");
        CDeviceEntry entry;
        entry.SetFiles(&ini, &ev);
        std::vector<std::string> lines;
        entry.SetLog([&](const std::string& line) { lines.push_back(line); });
        COutputList outputs;
        entry.Load("00408C000001", &d, &registrar, &outputs);
        ASSERT_EQ(lines.size(), 1u) << eventList;
        EXPECT_NE(lines[0].find("Gate (127.0.0.1)"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(eventList ? "Motion" : "Bell"), std::string::npos) << lines[0];
    }
}
