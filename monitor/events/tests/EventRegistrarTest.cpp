/*
 * Tests CEventRegistrar. It turns a device driver's exports plus an address, input spec, name and
 * password into event descriptions. It registers them with a CEventManager and records each id's
 * name in a CEventNameMap, which posts names to a message queue. The driver exports are function
 * pointers without a context argument, so they point at free functions backed by one global
 * FakeDriverState that SetUp resets. The fixture passes 1234, 21, 25 and 10 to SetContext, and
 * these reappear as the alert socket port, FTP port, SMTP port and polling frequency in the
 * described texts.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FakeGenerator.h"
#include "monitor/events/CEventRegistrar.h"

namespace {

// The driver exports the registrar calls, backed by one shared fake state.
struct FakeDriverState {
    // Returned by the SendFtp export: nonzero picks an FTP upload description, zero an alert
    // socket one.
    int sendFtp = 0;
    // Returned by the event type export; only its low 16 bits decide the type.
    int eventType = 0;
    // What SetEvents returns; 0 makes the device refuse the definitions.
    int setEventsResult = 1;
    int setEventsCalls = 0;
    // Texts of the latest SetEvents call, compared with the definitions the registrar amended.
    std::vector<std::string> programmed;
};
// Global because the exports take no context argument to reach per-test state.
FakeDriverState g_driver;

int FakeQuerySendFtp() { return g_driver.sendFtp; }
int FakeQueryEventType() { return g_driver.eventType; }
// Ignores both lists and returns a fixed nonzero count; the refusal test needs only that this
// export is present.
int FakeQueryEvents(const VgTextList*, VgTextList*) { return 8; }
// Clears programmed first, so it holds only the list of the latest call.
int FakeSetEvents(const VgTextList* definitions) {
    ++g_driver.setEventsCalls;
    g_driver.programmed.clear();
    for (int i = 0; i < definitions->count; ++i) g_driver.programmed.emplace_back(definitions->items[i]);
    return g_driver.setEventsResult;
}

// Parses a description into a sorted key map, and flags a parse failure together with the text.
std::map<std::string, std::string> PairsOf(const std::string& text) {
    CPropertyList list;
    EXPECT_EQ(list.Parse(text, true), 0) << text;
    return list.Pairs();
}

class RegistrarTest : public ::testing::Test {
protected:
    // Resets the global driver state so values set by one test cannot leak into the next.
    void SetUp() override {
        g_driver = FakeDriverState{};
        nameMap.SetTarget(&window, CEventNameMap::kEventNameMessage);
        registrar.SetContext(&manager, &nameMap, 1234, 21, 25, 10);
    }
    CDeviceDriver SendFtpDriver(int sendFtp) {
        g_driver.sendFtp = sendFtp;
        CDeviceDriver driver;
        driver.pfnQuerySendFtp = FakeQuerySendFtp;
        return driver;
    }
    // Both event-list exports are set before UpdateEventFlags runs.
    CDeviceDriver EventListDriver() {
        CDeviceDriver driver = SendFtpDriver(0);
        driver.pfnQueryEvents = FakeQueryEvents;
        driver.pfnSetEvents = FakeSetEvents;
        driver.UpdateEventFlags();
        return driver;
    }
    // Waits up to wait for one posted message, returns "<nothing>" if none came, and checks the
    // message id is WM_USER + 79.
    std::string PostedName(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        auto message = window.Take(wait);
        if (!message) return "<nothing>";
        EXPECT_EQ(message->id, vg::WM_USER + 79);
        return message->text;
    }

    FakeFactory factory;
    // The reporter lambda drops every text.
    CEventManager manager{factory.Get(), [](const std::string&) {}};
    CEventNameMap nameMap;
    CEventRegistrar registrar;
    vg::MessageQueue window;
};

// With SendFtp nonzero, the description is an FTP upload with port 21 and only the host part of
// the address. With zero, it is an alert socket description with port 1234. Neither holds the
// password, and the first id maps to the name door.
TEST_F(RegistrarTest, SendFtpChoosesFtpUploadOrAlertSocket) {
    CDeviceDriver ftp = SendFtpDriver(1);
    ASSERT_TRUE(registrar.RegisterEvent(&ftp, "10.0.0.5:2121:8080", "/I1", "door", "pw")) << registrar.GetErrorText();
    EXPECT_EQ(registrar.GetCurrentDriver(), &ftp);
    ASSERT_EQ(factory.made.count(events::kTypeFtpUpload), 1u);
    auto pairs = PairsOf(factory.made[events::kTypeFtpUpload]->descriptions.at(0));
    EXPECT_EQ(pairs["EVENTTYPE"], "1");
    EXPECT_EQ(pairs["FTPPORT"], "21");
    EXPECT_EQ(pairs["IPADDRESS"], "10.0.0.5");  // the host without ports
    EXPECT_EQ(pairs["EVENTSTRING"], "door");
    EXPECT_EQ(pairs.count("PASSWORD"), 0u);

    CDeviceDriver alert = SendFtpDriver(0);
    ASSERT_TRUE(registrar.RegisterEvent(&alert, "camera.local", "/I1", "window", "pw"));
    auto alertPairs = PairsOf(factory.made[events::kTypeAlertSocket]->descriptions.at(0));
    EXPECT_EQ(alertPairs["ALERTSOCKETPORT"], "1234");
    EXPECT_EQ(alertPairs["EVENTSTRING"], "window");

    std::string name;
    EXPECT_TRUE(nameMap.FindName(manager.GetEventIds().at(0), name));
    EXPECT_EQ(name, "door");
}

// With no exports, the type reads as 0. 0x70003 masks to 3, which is unknown, and a null driver
// fails too. No generator or id is made in any of these cases.
TEST_F(RegistrarTest, DriverWithoutTypeExportsOrWithUnknownTypeRegistersNothing) {
    CDeviceDriver none;
    EXPECT_FALSE(registrar.RegisterEvent(&none, "10.0.0.5:0:0", "/I1", "door", "pw"));
    EXPECT_NE(registrar.GetErrorText().find("unknown event type (0)"), std::string::npos);

    CDeviceDriver odd;
    odd.pfnQueryEventType = FakeQueryEventType;
    g_driver.eventType = 0x70003;  // only the low 16 bits count: 3
    EXPECT_FALSE(registrar.RegisterEvent(&odd, "10.0.0.5:0:0", "/I1", "door", "pw"));
    EXPECT_NE(registrar.GetErrorText().find("unknown event type (3)"), std::string::npos);

    EXPECT_FALSE(registrar.RegisterEvent(nullptr, "10.0.0.5:0:0", "/I1", "door", "pw"));
    EXPECT_TRUE(factory.made.empty());
    EXPECT_TRUE(manager.GetEventIds().empty());
}

// 0x10008 masks to 8, e-mail, which wins over SendFtp = 1. The e-mail description puts the name in
// SUBJECT with SMTP port 25.
TEST_F(RegistrarTest, EventTypeExportWinsOverSendFtp) {
    CDeviceDriver driver = SendFtpDriver(1);
    driver.pfnQueryEventType = FakeQueryEventType;
    g_driver.eventType = 0x10008;
    ASSERT_TRUE(registrar.RegisterEvent(&driver, "h:0:0", "", "mail", "pw"));
    auto pairs = PairsOf(factory.made.at(events::kTypeEmail)->descriptions.at(0));
    EXPECT_EQ(pairs["SMTPPORT"], "25");
    EXPECT_EQ(pairs["SUBJECT"], "mail");

    // Device inputs are described but have no generator: refused, no name recorded.
    g_driver.eventType = events::kTypeDeviceInput;
    // "\\I5" in C++ source is a backslash then I5, the falling-edge form.
    EXPECT_FALSE(registrar.RegisterEvent(&driver, "h:0:0", "\\I5", "input", "pw"));
    EXPECT_NE(registrar.GetErrorText().find("no event generator for type 4"), std::string::npos);
}

// A polling description keeps the full address with ports, the password, the input pin and trigger
// 1 for a rising edge. EVENTID is copied from the result because the manager sets it.
TEST_F(RegistrarTest, PollingDescriptionCarriesAddressAndPasswordButErrorsNever) {
    CDeviceDriver driver;
    driver.pfnQueryEventType = FakeQueryEventType;
    g_driver.eventType = events::kTypePolling;
    ASSERT_TRUE(registrar.RegisterEvent(&driver, "10.0.0.5:0:8080", "/I3", "poll", "pw1"));
    auto pairs = PairsOf(factory.made.at(events::kTypePolling)->descriptions.at(0));
    EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"EVENTID", pairs["EVENTID"]},
                                                          {"EVENTTYPE", "16"},
                                                          {"FREQUENCY", "10"},
                                                          {"INPUTPIN", "3"},
                                                          {"IPADDRESS", "10.0.0.5:0:8080"},
                                                          {"PASSWORD", "pw1"},
                                                          {"TRIGGER", "1"}}));

    // A password holding a separator refuses the whole event, and the error does not show it.
    EXPECT_FALSE(registrar.RegisterEvent(&driver, "10.0.0.5:0:8080", "/I4", "poll2", "se;cret"));
    EXPECT_NE(registrar.GetErrorText().find("PASSWORD"), std::string::npos);
    EXPECT_EQ(registrar.GetErrorText().find("se;cret"), std::string::npos);
    // So does a generator's refusal, whose error text holds the description.
    factory.made[events::kTypePolling]->refuse = true;
    // The generator's refusal text would hold the description and so the password, yet the
    // registrar's error must not show it.
    EXPECT_FALSE(registrar.RegisterEvent(&driver, "10.0.0.5:0:8080", "/I4", "poll3", "topsecret"));
    EXPECT_EQ(registrar.GetErrorText().find("topsecret"), std::string::npos) << registrar.GetErrorText();
    // Only the first polling event is registered after both refusals.
    EXPECT_EQ(manager.GetEventIds().size(), 1u);
}

// The receivers' descriptions carry the name, and their text form cannot hold ";" or "=": such a
// name is refused by name, never registered cut or empty. Device inputs and polled inputs carry no
// name in their description and still take it.
TEST_F(RegistrarTest, SeparatorInNameRefusesTheEventsThatCarryIt) {
    CDeviceDriver driver;
    driver.pfnQueryEventType = FakeQueryEventType;
    for (const int type : {events::kTypeFtpUpload, events::kTypeAlertSocket, events::kTypeEmail}) {
        g_driver.eventType = type;
        // Each name is tried with a separator inside it, and as ";" or "=" alone; the error quotes
        // the name.
        for (const char* name : {"Tor; hinten", "Zone=3 offen", ";", "="}) {
            EXPECT_FALSE(registrar.RegisterEvent(&driver, "h:0:0", "/I1", name, "pw")) << name;
            EXPECT_NE(registrar.GetErrorText().find(std::string("\"") + name + "\": an event name cannot hold"),
                      std::string::npos)
                << registrar.GetErrorText();
        }
    }
    EXPECT_TRUE(factory.made.empty());
    // An empty name is refused with its own fixed message.
    EXPECT_FALSE(registrar.RegisterEvent(&driver, "h:0:0", "/I1", "", "pw"));
    EXPECT_EQ(registrar.GetErrorText(), "An event without a name is not registered");
    g_driver.eventType = events::kTypePolling;
    // Polling carries no name in its description, so a name with "=" is accepted and stored in the
    // name map unchanged.
    EXPECT_TRUE(registrar.RegisterEvent(&driver, "h:0:0", "/I1", "Zone=3 offen", "pw")) << registrar.GetErrorText();
    std::string name;
    EXPECT_TRUE(nameMap.FindName(manager.GetEventIds().at(0), name));
    EXPECT_EQ(name, "Zone=3 offen");
}

// 254 characters is accepted and 255 refused without taking an id. The 254-character name reaches
// the window whole.
TEST_F(RegistrarTest, NameLengthIsBoundedByWhatTheWindowReceives) {
    CDeviceDriver driver = SendFtpDriver(0);
    EXPECT_FALSE(registrar.RegisterEvent(&driver, "h:0:0", "/I1", std::string(255, 'n'), "pw"));
    EXPECT_TRUE(manager.GetEventIds().empty());
    ASSERT_TRUE(registrar.RegisterEvent(&driver, "h:0:0", "/I1", std::string(254, 'n'), "pw"));
    manager.Start("");
    factory.made[events::kTypeAlertSocket]->Fire(std::string(254, 'n'));
    EXPECT_EQ(PostedName(), std::string(254, 'n'));
}

struct InputSpecCase {
    const char* spec;
    int input;
    int edge;
};

// Cases show the first character sets the edge: "/" rising, "\\" falling, anything else none. From
// the third character, at most two characters are read as the input, a sign allowed: "/I123" gives
// 12 and "/I-4" gives -4. A missing or non-numeric input gives 0.
TEST(InputSpec, EdgeAndInputNumber) {
    const InputSpecCase cases[] = {
        {"/I3", 3, CEventRegistrar::kEdgeRising},   {"\\I5", 5, CEventRegistrar::kEdgeFalling},
        {"/I12", 12, CEventRegistrar::kEdgeRising}, {"/I123", 12, CEventRegistrar::kEdgeRising},
        {"/I", 0, CEventRegistrar::kEdgeRising},    {"/", 0, CEventRegistrar::kEdgeRising},
        {"", 0, CEventRegistrar::kEdgeNone},        {"I3", 0, CEventRegistrar::kEdgeNone},
        {"xI7", 7, CEventRegistrar::kEdgeNone},     {"/Ix", 0, CEventRegistrar::kEdgeRising},
        {"/I-4", -4, CEventRegistrar::kEdgeRising},
    };
    for (const auto& c : cases) {
        // Starting at -99 shows that both outputs are written in every case.
        int input = -99, edge = -99;
        CEventRegistrar::ParseInputSpec(c.spec, input, edge);
        EXPECT_EQ(input, c.input) << c.spec;
        EXPECT_EQ(edge, c.edge) << c.spec;
    }
}

// An input event writes TRIGGER as HIGH2LOW for a falling spec and LOW2HIGH for a rising one. A
// spec with no edge gives an empty text and an error. Polling writes TRIGGER as 0 or 1, and every
// writer lists keys in sorted order.
TEST_F(RegistrarTest, InputAndPollingWritersReadTheEdge) {
    EXPECT_EQ(registrar.DescribeInputEvent("10.0.0.5", "\\I5"), "EVENTTYPE=4;INPUT=5;IPADDRESS=10.0.0.5;TRIGGER=HIGH2LOW");
    EXPECT_EQ(registrar.DescribeInputEvent("10.0.0.5", "/I5"), "EVENTTYPE=4;INPUT=5;IPADDRESS=10.0.0.5;TRIGGER=LOW2HIGH");
    EXPECT_EQ(registrar.DescribeInputEvent("10.0.0.5", "I5"), "");
    EXPECT_NE(registrar.GetErrorText().find("no edge"), std::string::npos);
    EXPECT_EQ(PairsOf(registrar.DescribePollingEvent("a:0:0", "\\I5", "p"))["TRIGGER"], "0");
    EXPECT_EQ(PairsOf(registrar.DescribePollingEvent("a:0:0", "\\I5", "p"))["INPUTPIN"], "5");
    EXPECT_EQ(PairsOf(registrar.DescribePollingEvent("a:0:0", "/I5", "p"))["TRIGGER"], "1");
    EXPECT_EQ(registrar.DescribeAlertSocketEvent("door"), "ALERTSOCKETPORT=1234;EVENTSTRING=door;EVENTTYPE=2");
    EXPECT_EQ(registrar.DescribeSmtpEvent("door"), "EVENTTYPE=8;SMTPPORT=25;SUBJECT=door");
    EXPECT_EQ(registrar.DescribeFtpEvent("h", "door"), "EVENTSTRING=door;EVENTTYPE=1;FTPPORT=21;IPADDRESS=h");
}

// Each definition is amended in place with the device address, credentials and receiver address,
// then all are programmed in one SetEvents call and each is registered. Type 2 also gets the
// receiver port and RECEIVERSTRING, type 8 gets SUBJECTSTRING, and both use the event name.
TEST_F(RegistrarTest, DefineDeviceEventsProgramsThenRegistersBoth) {
    CDeviceDriver driver = EventListDriver();
    std::vector<std::string> definitions = {
        "DISPLAY=Input 1 rising;EVENTNAME=front door;EVENTTYPE=2;INPUT=1;TRIGGER=/",
        "EVENTNAME=back door;EVENTTYPE=8;INPUT=2",
    };
    ASSERT_TRUE(registrar.DefineDeviceEvents(&driver, "10.0.0.5:0:0", "10.0.0.2", "root", "pw", definitions))
        << registrar.GetErrorText();
    EXPECT_EQ(g_driver.setEventsCalls, 1);
    EXPECT_EQ(g_driver.programmed, definitions);  // the driver got the amended texts
    EXPECT_EQ(PairsOf(definitions[0]), (std::map<std::string, std::string>{{"DEVICEIP", "10.0.0.5:0:0"},
                                                                           {"DEVICEPASSWORD", "pw"},
                                                                           {"DEVICEUSERNAME", "root"},
                                                                           {"DISPLAY", "Input 1 rising"},
                                                                           {"EVENTNAME", "front door"},
                                                                           {"EVENTTYPE", "2"},
                                                                           {"INPUT", "1"},
                                                                           {"RECEIVERIP", "10.0.0.2"},
                                                                           {"RECEIVERPORT", "1234"},
                                                                           {"RECEIVERSTRING", "front door"},
                                                                           {"TRIGGER", "/"}}));
    EXPECT_EQ(PairsOf(definitions[1]), (std::map<std::string, std::string>{{"DEVICEIP", "10.0.0.5:0:0"},
                                                                           {"DEVICEPASSWORD", "pw"},
                                                                           {"DEVICEUSERNAME", "root"},
                                                                           {"EVENTNAME", "back door"},
                                                                           {"EVENTTYPE", "8"},
                                                                           {"INPUT", "2"},
                                                                           {"RECEIVERIP", "10.0.0.2"},
                                                                           {"SUBJECTSTRING", "back door"}}));
    ASSERT_EQ(manager.GetEventIds().size(), 2u);
    // Each generator finds its event by name, and the ids follow definition order.
    EXPECT_EQ(factory.made.at(events::kTypeAlertSocket)->FindEvent("front door"), manager.GetEventIds()[0]);
    EXPECT_EQ(factory.made.at(events::kTypeEmail)->FindEvent("back door"), manager.GetEventIds()[1]);
}

// A RECEIVERPORT already in the definition is kept rather than replaced with 1234.
TEST_F(RegistrarTest, DefineDeviceEventsKeepsValuesTheDefinitionHolds) {
    CDeviceDriver driver = EventListDriver();
    std::vector<std::string> definitions = {"EVENTNAME=d;EVENTTYPE=2;RECEIVERPORT=4321"};
    ASSERT_TRUE(registrar.DefineDeviceEvents(&driver, "h:0:0", "10.0.0.2", "root", "pw", definitions));
    EXPECT_EQ(PairsOf(definitions[0])["RECEIVERPORT"], "4321");
}

// Every case must fail and leave no id. Only a device refusal reaches SetEvents, once, so every
// other refusal happens before programming. The password must never appear in the error text.
TEST_F(RegistrarTest, DefineDeviceEventsRefusals) {
    struct Case {
        const char* why;
        std::vector<std::string> definitions;
        const char* password;
        int setEventsResult;
        bool exportsPresent;
        int expectedSetEventsCalls;
        const char* error;
    };
    const Case cases[] = {
        {"no event-list exports", {"EVENTNAME=a;EVENTTYPE=2"}, "pw", 1, false, 0, "cannot program"},
        {"type 1 definition", {"EVENTNAME=a;EVENTTYPE=2", "EVENTNAME=b;EVENTTYPE=1"}, "pw", 1, true, 0, "type 1"},
        {"no type", {"EVENTNAME=a"}, "pw", 1, true, 0, "type 0"},
        {"no name", {"EVENTNAME=a;EVENTTYPE=2", "EVENTTYPE=2"}, "pw", 1, true, 0, "event 2 has no name"},
        {"broken definition", {"EVENTNAME=a;EVENTTYPE"}, "pw", 1, true, 0, "not a key=value"},
        {"password with separator", {"EVENTNAME=a;EVENTTYPE=2"}, "x=y;z", 1, true, 0, "DEVICEPASSWORD"},
        {"device refuses", {"EVENTNAME=a;EVENTTYPE=8"}, "pw", 0, true, 1, "did not accept"},
    };
    for (const Case& c : cases) {
        // Reset per case, since SetUp runs only once for the whole loop.
        g_driver = FakeDriverState{};
        g_driver.setEventsResult = c.setEventsResult;
        CDeviceDriver driver = c.exportsPresent ? EventListDriver() : SendFtpDriver(0);
        if (!c.exportsPresent) driver.pfnQueryEvents = FakeQueryEvents;  // SetEvents alone missing
        std::vector<std::string> definitions = c.definitions;
        EXPECT_FALSE(registrar.DefineDeviceEvents(&driver, "h:0:0", "10.0.0.2", "root", c.password, definitions))
            << c.why;
        EXPECT_EQ(g_driver.setEventsCalls, c.expectedSetEventsCalls) << c.why;
        EXPECT_NE(registrar.GetErrorText().find(c.error), std::string::npos) << c.why << ": " << registrar.GetErrorText();
        EXPECT_EQ(registrar.GetErrorText().find("x=y;z"), std::string::npos) << c.why;
    }
    EXPECT_TRUE(manager.GetEventIds().empty());
}

// The road of one alarm: registered from a description, recognised by its generator on another
// thread, passed on by the started manager and posted by name to the main window.
TEST_F(RegistrarTest, RecognisedEventReachesTheWindowByName) {
    CDeviceDriver driver = SendFtpDriver(0);
    ASSERT_TRUE(registrar.RegisterEvent(&driver, "10.0.0.5:0:0", "/I1", "front door", "pw"));
    ASSERT_TRUE(registrar.RegisterEvent(&driver, "10.0.0.5:0:0", "/I2", "garage", "pw"));
    FakeGenerator* generator = factory.made.at(events::kTypeAlertSocket);

    generator->Fire("garage");
    EXPECT_EQ(window.Size(), 0u);  // not started yet

    manager.Start("");
    // Fires from another thread. PostedName waits up to five seconds for each name in firing
    // order, and the unmatched text posts nothing.
    std::thread receiver([&] {
        generator->Fire("garage");
        generator->Fire("front door");
        generator->Fire("unknown text");
    });
    EXPECT_EQ(PostedName(std::chrono::seconds(5)), "garage");
    EXPECT_EQ(PostedName(std::chrono::seconds(5)), "front door");
    receiver.join();
    EXPECT_EQ(window.Size(), 0u);

    // An id the map does not know posts nothing.
    nameMap.OnEvent(9999999, 0);
    EXPECT_EQ(window.Size(), 0u);

    // After Stop, a fire posts nothing.
    manager.Stop();
    generator->Fire("garage");
    EXPECT_EQ(window.Size(), 0u);

    // The window detaches the map on closing; nothing reaches it afterwards.
    manager.Start("");
    manager.RemoveListener(&nameMap);
    generator->Fire("garage");
    EXPECT_EQ(window.Size(), 0u);
}

// Add refuses a second name for the same id and a name longer than kMaxNameLength. Once SetTarget
// gives a queue, OnEvent posts the given message id with zero wParam and lParam and the name as
// text.
TEST(EventNameMap, AddsOnceAndPostsOnlyWithATarget) {
    CEventNameMap map;
    EXPECT_TRUE(map.Add(1, "a"));
    EXPECT_FALSE(map.Add(1, "b"));
    EXPECT_FALSE(map.Add(2, std::string(CEventNameMap::kMaxNameLength + 1, 'x')));
    map.OnEvent(1, 0);  // no target: nothing happens
    vg::MessageQueue queue;
    map.SetTarget(&queue, 4242);
    map.OnEvent(1, 0);
    auto message = queue.Take();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, 4242u);
    EXPECT_EQ(message->wParam, 0u);
    EXPECT_EQ(message->lParam, 0);
    EXPECT_EQ(message->text, "a");
}

}  // namespace
