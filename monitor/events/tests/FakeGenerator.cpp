#include "FakeGenerator.h"

#include <algorithm>

int32_t FakeGenerator::AddEvent(EventListener* listener, std::string description, EventModule module) {
    CPropertyList list;
    if (refuse || list.Parse(description, true) != 0) return 0;
    int32_t id = 0;
    std::string key;
    if (!list.GetInt(events::kEventId, id)) return 0;
    if (!list.GetString(events::kEventString, key) && !list.GetString(events::kSubject, key) &&
        !list.GetString(events::kInputPin, key))
        return 0;
    if (!AddKey(key, id)) return 0;
    AddListener(listener);
    descriptions.push_back(description);
    modules.push_back(module);
    return 1;
}

bool FakeGenerator::Start(std::string) {
    ++starts;
    if (failStart) {
        SetErrorText("fake generator " + std::to_string(GetType()) + " cannot listen");
        return false;
    }
    running = true;
    return true;
}

bool FakeGenerator::Fire(const std::string& key, std::time_t time) {
    int32_t id = FindEvent(key);
    if (id == 0) return false;
    Notify(id, time);
    return true;
}

CEventManager::GeneratorFactory FakeFactory::Get() {
    return [this](int type) -> std::unique_ptr<EventGenerator> {
        if (std::find(refusedTypes.begin(), refusedTypes.end(), type) != refusedTypes.end()) return nullptr;
        auto generator = std::make_unique<FakeGenerator>(type);
        made[type] = generator.get();
        return generator;
    };
}
