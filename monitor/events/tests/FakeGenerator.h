#pragma once
// A generator that recognises events by a key of their description and can be fired by hand.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/events/CEventManager.h"

struct FakeGenerator : EventGenerator {
    explicit FakeGenerator(int type) { SetType(type); }
    ~FakeGenerator() override { if (destroyed) *destroyed = true; }

    int32_t AddEvent(EventListener* listener, std::string description, EventModule module) override;
    bool Stop() override { ++stops; running = false; return true; }
    bool Start(std::string parameters) override;
    void Dump(std::ostream& out) override {
        out << "Fake generator " << GetType() << std::endl;
        EventGenerator::Dump(out);
    }

    // Recognises the event of that key as the real receivers do: by exact key match.
    bool Fire(const std::string& key, std::time_t time = 1000);
    size_t Listeners() const { return ListenerCount(); }

    bool refuse = false;        // AddEvent refuses every description
    bool failStart = false;     // Start fails with an error text
    bool running = false;
    int stops = 0;
    int starts = 0;
    bool* destroyed = nullptr;
    std::vector<std::string> descriptions;
    std::vector<EventModule> modules;
};

// Creates fake generators and keeps track of them (the manager owns them).
struct FakeFactory {
    std::map<int, FakeGenerator*> made;
    std::vector<int> refusedTypes;  // types whose creation fails
    CEventManager::GeneratorFactory Get();
};
