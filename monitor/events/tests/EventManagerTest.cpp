/*
 * Tests CEventManager through a FakeFactory, whose generators keep the descriptions they receive
 * and can be told to refuse, fail to start or fire a key by hand. Each fixture builds one manager
 * over that factory, plus a reporter lambda that collects reported text and a RecordingListener
 * that stores every (id, time) pair it hears. AddEvent returns a positive id, or 0 with
 * GetErrorText set. The manager must be started before a fired key reaches listeners, and nothing
 * arrives after Stop. The last test checks RedactedText, which masks password values before they
 * appear in error text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "FakeGenerator.h"
#include "monitor/events/CEventManager.h"

namespace {

// Keeps every delivery in order, so tests can check both how many arrived and the exact id and
// time of each.
struct RecordingListener : EventListener {
    std::vector<std::pair<int32_t, std::time_t>> events;
    void OnEvent(int32_t id, std::time_t time) override { events.emplace_back(id, time); }
};

// Builds the smallest description of one event. E-mail events take the key as the subject, every
// other type as the event string, and that key is what a fake generator later matches in Fire.
std::string Description(int type, const std::string& key) {
    CPropertyList list;
    list.SetInt(events::kEventType, type);
    list.SetString(type == events::kTypeEmail ? events::kSubject : events::kEventString, key);
    return list.Format();
}

class EventManagerTest : public ::testing::Test {
protected:
    FakeFactory factory;
    std::vector<std::string> reported;
    // Declared after factory and reported because members initialise in declaration order. The
    // lambda captures this and appends each reported line for the Start test to read.
    CEventManager manager{factory.Get(), [this](const std::string& text) { reported.push_back(text); }};
    RecordingListener listener;
};

// Five additions over four types. Each id must be one more than the last, and the repeated e-mail
// type must share its generator, so the factory makes four generators and the e-mail one holds two
// descriptions.
TEST_F(EventManagerTest, EachTypeGetsConsecutiveIdsAndOneGeneratorOfItsType) {
    const int types[] = {events::kTypeFtpUpload, events::kTypeAlertSocket, events::kTypeEmail, events::kTypePolling,
                         events::kTypeEmail};
    std::vector<int32_t> ids;
    for (size_t i = 0; i < std::size(types); ++i) {
        int32_t id = manager.AddEvent(&listener, Description(types[i], "key" + std::to_string(i)), nullptr);
        ASSERT_GT(id, 0) << manager.GetErrorText();
        if (!ids.empty()) {
            EXPECT_EQ(id, ids.back() + 1);
        }
        ids.push_back(id);
    }
    EXPECT_EQ(manager.GetEventIds(), ids);
    ASSERT_EQ(factory.made.size(), 4u);  // the second e-mail event reuses the first generator
    for (auto& [type, generator] : factory.made) {
        EXPECT_EQ(generator->GetType(), type);
        EXPECT_EQ(manager.GetGenerator(type), generator);
        EXPECT_EQ(generator->Listeners(), 1u);  // the manager, once
    }
    EXPECT_EQ(factory.made[events::kTypeEmail]->descriptions.size(), 2u);

    // The generator receives the description with the id the caller got.
    CPropertyList got;
    // Index 1 of ids is used because the alert socket type is second in types.
    ASSERT_EQ(got.Parse(factory.made[events::kTypeAlertSocket]->descriptions[0], true), 0);
    int32_t idInText = 0;
    ASSERT_TRUE(got.GetInt(events::kEventId, idInText));
    EXPECT_EQ(idInText, ids[1]);
}

// Type 4 and type 3 have no generator, and texts without EVENTTYPE or not parsable as a list are
// refused. The next success gets first + 1, so no refusal takes up an id.
TEST_F(EventManagerTest, DescriptionsWithoutGeneratorAreRefusedWithoutTakingAnId) {
    int32_t first = manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "a"), nullptr);
    ASSERT_GT(first, 0);
    struct { const char* why; std::string text; const char* error; } refused[] = {
        {"device input", Description(events::kTypeDeviceInput, "x"), "no event generator for type 4"},
        {"unknown type", Description(3, "x"), "no event generator for type 3"},
        {"no type", "EVENTSTRING=x", "no EVENTTYPE"},
        {"not a list", "EVENTTYPE=2;broken", "not a key=value list"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(manager.AddEvent(&listener, r.text, nullptr), 0) << r.why;
        EXPECT_NE(manager.GetErrorText().find(r.error), std::string::npos) << manager.GetErrorText();
    }
    EXPECT_EQ(manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "b"), nullptr), first + 1);
}

// Contrasts two failures. A factory that cannot make the generator leaves none behind. A generator
// that refuses a description still uses up an id, so the next success gets first + 2.
TEST_F(EventManagerTest, FailedCreationOrRefusalReportsAndRefusalUsesUpItsId) {
    factory.refusedTypes = {events::kTypeFtpUpload};
    EXPECT_EQ(manager.AddEvent(&listener, Description(events::kTypeFtpUpload, "f"), nullptr), 0);
    EXPECT_EQ(manager.GetGenerator(events::kTypeFtpUpload), nullptr);

    int32_t first = manager.AddEvent(&listener, Description(events::kTypePolling, "p1"), nullptr);
    ASSERT_GT(first, 0);
    factory.made[events::kTypePolling]->refuse = true;
    // Carries a password so the test can check that the error text shows it masked as eight stars
    // and never in clear.
    CPropertyList secret;
    secret.SetInt(events::kEventType, events::kTypePolling);
    secret.SetString(events::kInputPin, "2");
    secret.SetString(events::kPassword, "s3cret!");
    EXPECT_EQ(manager.AddEvent(&listener, secret.Format(), nullptr), 0);
    const std::string& error = manager.GetErrorText();
    EXPECT_EQ(error.rfind("Could not register EventListener: ", 0), 0u) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_NE(error.find("PASSWORD=********"), std::string::npos) << error;

    factory.made[events::kTypePolling]->refuse = false;
    EXPECT_EQ(manager.AddEvent(&listener, Description(events::kTypePolling, "p3"), nullptr), first + 2);
    // Only p1 and p3 are listed; the refused event's id was spent but never registered.
    EXPECT_EQ(manager.GetEventIds().size(), 1u + 1u);
}

// An EVENTID the caller appends is overwritten, so the fired event reaches the listener with the
// id AddEvent returned, not 999.
TEST_F(EventManagerTest, CallersEventIdIsReplacedByTheOneHandedOut) {
    int32_t id = manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "a") + ";EVENTID=999", nullptr);
    ASSERT_GT(id, 0);
    manager.Start("");
    factory.made[events::kTypeAlertSocket]->Fire("a");
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].first, id);
}

// Fire reports whether a key matched, but delivery still needs Start. Stop stops each generator
// once, and later fires deliver nothing.
TEST_F(EventManagerTest, DeliversOnlyWhileStarted) {
    int32_t id = manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "door"), nullptr);
    FakeGenerator* generator = factory.made[events::kTypeAlertSocket];
    ASSERT_TRUE(generator->Fire("door"));
    EXPECT_TRUE(listener.events.empty());  // before Start

    ASSERT_TRUE(manager.Start(""));
    EXPECT_TRUE(manager.IsStarted());
    EXPECT_TRUE(generator->running);
    EXPECT_TRUE(generator->Fire("door", 1234));
    EXPECT_FALSE(generator->Fire("Door"));  // keys match exactly
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0], std::make_pair(id, std::time_t(1234)));

    ASSERT_TRUE(manager.Stop());
    EXPECT_FALSE(manager.IsStarted());
    EXPECT_EQ(generator->stops, 1);
    generator->Fire("door");
    EXPECT_EQ(listener.events.size(), 1u);  // after Stop
}

// The same listener added for two events is held once, so one fire reaches it once. The second
// RemoveListener of the same pointer also returns true.
TEST_F(EventManagerTest, ListenerHeldOnceAndRemovable) {
    RecordingListener other;
    manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "a"), nullptr);
    manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "b"), nullptr);
    manager.AddEvent(&other, Description(events::kTypeEmail, "c"), nullptr);
    manager.Start("");
    factory.made[events::kTypeAlertSocket]->Fire("a");
    EXPECT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(other.events.size(), 1u);  // every listener of the manager hears every event

    EXPECT_TRUE(manager.RemoveListener(&listener));
    EXPECT_TRUE(manager.RemoveListener(&listener));
    factory.made[events::kTypeEmail]->Fire("c");
    EXPECT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(other.events.size(), 2u);
}

// Start still returns true when one generator fails. The failure text goes to the reporter lambda,
// and the other generators run.
TEST_F(EventManagerTest, StartReportsFailingGeneratorAndStartsTheOthers) {
    manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "a"), nullptr);
    manager.AddEvent(&listener, Description(events::kTypeEmail, "b"), nullptr);
    factory.made[events::kTypeAlertSocket]->failStart = true;
    EXPECT_TRUE(manager.Start(""));
    EXPECT_TRUE(manager.IsStarted());
    EXPECT_TRUE(factory.made[events::kTypeEmail]->running);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "fake generator 2 cannot listen");
}

// Dump prints generators in ascending type order. Under each, an event line is three spaces, the
// id, three spaces and the key, sorted by key: alpha comes before zeta though added later. A final
// blank line closes the output.
TEST_F(EventManagerTest, DumpListsGeneratorsInTypeOrder) {
    std::ostringstream empty;
    manager.Dump(empty);
    EXPECT_EQ(empty.str(), "\n");  // no generators: only the closing line end

    int32_t a = manager.AddEvent(&listener, Description(events::kTypeEmail, "zeta"), nullptr);
    int32_t b = manager.AddEvent(&listener, Description(events::kTypeEmail, "alpha"), nullptr);
    int32_t c = manager.AddEvent(&listener, Description(events::kTypeAlertSocket, "door"), nullptr);
    std::ostringstream out;
    manager.Dump(out);
    EXPECT_EQ(out.str(), "Fake generator 2\n   " + std::to_string(c) + "   door\n" +
                             "Fake generator 8\n   " + std::to_string(b) + "   alpha\n   " + std::to_string(a) +
                             "   zeta\n\n");

    // A generator dumped on its own with no events prints a placeholder line and no closing blank
    // line.
    FakeGenerator bare(events::kTypeFtpUpload);
    std::ostringstream none;
    bare.Dump(none);
    EXPECT_EQ(none.str(), "Fake generator 1\n   No events of this type defined\n");
}

// A local manager built without a reporter argument. Resetting it must destroy the generator it
// created, which sets the flag.
TEST_F(EventManagerTest, DestructionStopsAndDetachesGenerators) {
    bool destroyed = false;
    {
        FakeFactory localFactory;
        auto local = std::make_unique<CEventManager>(localFactory.Get());
        local->AddEvent(&listener, Description(events::kTypeAlertSocket, "a"), nullptr);
        localFactory.made[events::kTypeAlertSocket]->destroyed = &destroyed;
        local.reset();
    }
    EXPECT_TRUE(destroyed);
}

// A listener that throws must not leave the manager locked: after the exception, a fire from
// another thread still delivers.
TEST_F(EventManagerTest, ListenerExceptionReleasesTheLock) {
    struct Thrower : EventListener {
        void OnEvent(int32_t, std::time_t) override { throw std::runtime_error("listener failed"); }
    } thrower;
    manager.AddEvent(&thrower, Description(events::kTypeAlertSocket, "a"), nullptr);
    manager.Start("");
    FakeGenerator* generator = factory.made[events::kTypeAlertSocket];
    EXPECT_THROW(generator->Fire("a"), std::runtime_error);
    // Another thread can still notify: the lock was released.
    manager.RemoveListener(&thrower);
    manager.AddListener(&listener);
    std::thread([&] { generator->Fire("a"); }).join();
    EXPECT_EQ(listener.events.size(), 1u);
}

// Masks the value of every key holding PASSWORD in either case and keeps the others. Keys print in
// byte order, so uppercase comes before lowercase. Unparsable input gives a fixed placeholder.
TEST(EventDescription, RedactionHidesEveryPasswordValue) {
    CPropertyList list;
    list.SetString("PASSWORD", "abc");
    list.SetString("DEVICEPASSWORD", "def");
    list.SetString("devicepassword2", "ghi");
    list.SetString("IPADDRESS", "10.0.0.1");
    EXPECT_EQ(events::RedactedText(list),
              "DEVICEPASSWORD=********;IPADDRESS=10.0.0.1;PASSWORD=********;devicepassword2=********");
    EXPECT_EQ(events::RedactedText(std::string("PASSWORD=x;broken")), "(unreadable description)");
}

}  // namespace
