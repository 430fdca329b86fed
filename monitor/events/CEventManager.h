#pragma once
// The event manager: registers every configured event, gives it a process-wide id, hands it to
// the generator of its type (created on first use) and passes recognised events on to its own
// listeners (chiefly the event-name map) while it is started.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/events/EventGenerator.h"

class CEventManager : public EventGenerator, public EventListener {
public:
    // Makes the generator of an event type, or null when it cannot be made. The recorder's main
    // window supplies the real generators (FTP, alert socket, SMTP, polling); tests supply fakes.
    using GeneratorFactory = std::function<std::unique_ptr<EventGenerator>(int type)>;
    // Shows a generator's error text to the user when it cannot start.
    using ErrorReporter = std::function<void(const std::string& text)>;

    explicit CEventManager(GeneratorFactory factory = {}, ErrorReporter reporter = {});
    ~CEventManager() override;

    void SetGeneratorFactory(GeneratorFactory factory) { m_factory = std::move(factory); }
    void SetErrorReporter(ErrorReporter reporter) { m_reporter = std::move(reporter); }

    // Registers one description; returns its new id, or 0 when it was not registered (the error
    // text says why). A description must parse and hold an EVENTTYPE that has a generator.
    int32_t AddEvent(EventListener* listener, std::string description, EventModule module) override;
    // Stops every created generator; the manager then drops recognised events.
    bool Stop() override;
    // Starts every created generator (parameters are not used); one that fails is reported and
    // the others still start. The manager counts as started afterwards.
    bool Start(std::string parameters) override;
    void Dump(std::ostream& out) override;

    // As the listener of every generator: passes the event on while started.
    void OnEvent(int32_t eventId, std::time_t time) override;

    // The generator of a type, created on first use; null for a type without a generator
    // (device inputs, unknown numbers) or when creation failed.
    EventGenerator* GetGenerator(int type);
    // Empties the generator table and the id list and enters the four generator types.
    bool InitTypes();

    bool IsStarted() const { return m_started.load(); }
    const std::vector<int32_t>& GetEventIds() const { return m_eventIds; }

private:
    void DestroyGenerators();

    GeneratorFactory m_factory;
    ErrorReporter m_reporter;
    std::map<int, std::unique_ptr<EventGenerator>> m_generators;  // type -> generator (null until made)
    std::vector<int32_t> m_eventIds;
    std::atomic<bool> m_started{false};
};
