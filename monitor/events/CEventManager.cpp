/*
 * Routes registrations and notifications between callers and the per-type event generators.
 * AddEvent parses a description, finds or lazily creates the generator of its EVENTTYPE, writes a
 * fresh process-wide id into the description and registers the manager itself as that generator's
 * listener. Generator events then come back through OnEvent and are passed on with Notify to the
 * listeners added on success, but only between Start and Stop.
 */
#include "monitor/events/CEventManager.h"

#include <iostream>

namespace {
// Ids are unique for the life of the process: 1, 2, 3, ... in the order of registration.
std::atomic<int32_t> g_lastEventId{0};
}  // namespace

CEventManager::CEventManager(GeneratorFactory factory, ErrorReporter reporter)
    : m_factory(std::move(factory)), m_reporter(std::move(reporter)) {
    InitTypes();
}

CEventManager::~CEventManager() { DestroyGenerators(); }

void CEventManager::DestroyGenerators() {
    for (auto& [type, generator] : m_generators) {
        if (!generator) continue;
        generator->Stop();
        // The manager is removed as listener before the generator is destroyed, so the generator
        // no longer notifies it while it is torn down.
        generator->RemoveListener(this);
        generator.reset();
    }
}

bool CEventManager::InitTypes() {
    DestroyGenerators();
    m_generators.clear();
    m_eventIds.clear();
    bool ok = true;
    for (int type : {events::kTypeFtpUpload, events::kTypeAlertSocket, events::kTypeEmail, events::kTypePolling})
        ok = m_generators.emplace(type, nullptr).second && ok;
    return ok;
}

EventGenerator* CEventManager::GetGenerator(int type) {
    auto it = m_generators.find(type);
    if (it == m_generators.end()) return nullptr;
    // A factory that returns null leaves the slot empty, so the next call tries again; without a
    // factory nothing is ever created.
    if (!it->second && m_factory) {
        it->second = m_factory(type);
        if (it->second) it->second->SetType(type);
    }
    return it->second.get();
}

int32_t CEventManager::AddEvent(EventListener* listener, std::string description, EventModule module) {
    CPropertyList list;
    int32_t type = 0;
    if (list.Parse(description, true) != CPropertyList::kParseOk) {
        SetErrorText("Could not register EventListener: the description is not a key=value list: " +
                     events::RedactedText(list));
        return 0;
    }
    if (!list.GetInt(events::kEventType, type)) {
        SetErrorText("Could not register EventListener: no " + std::string(events::kEventType) + " in " +
                     events::RedactedText(list));
        return 0;
    }
    EventGenerator* generator = GetGenerator(type);
    if (!generator) {
        SetErrorText("Could not register EventListener: no event generator for type " + std::to_string(type) +
                     ": " + events::RedactedText(list));
        return 0;
    }

    // The id handed out must be the one the generator notifies with, so an EVENTID the caller
    // put into the description is replaced rather than kept.
    const int32_t id = ++g_lastEventId;
    // When SetInt cannot store the new id over the caller's value, the list is rebuilt from every
    // other pair plus the new id, so an old EVENTID never survives.
    if (!list.SetInt(events::kEventId, id)) {
        CPropertyList fresh;
        for (const auto& [key, value] : list.Pairs())
            if (key != events::kEventId) fresh.SetString(key, value);
        fresh.SetInt(events::kEventId, id);
        list = std::move(fresh);
    }

    // An id taken for a refused event is not reused, so the ids in m_eventIds can have gaps.
    if (generator->AddEvent(this, list.Format(), module) != 0) {
        m_eventIds.push_back(id);
        AddListener(listener);
        return id;
    }
    SetErrorText("Could not register EventListener: " + events::RedactedText(list));
    return 0;
}

bool CEventManager::Stop() {
    for (auto& [type, generator] : m_generators)
        if (generator) generator->Stop();
    m_started = false;
    return true;
}

bool CEventManager::Start(std::string /*parameters*/) {
    for (auto& [type, generator] : m_generators) {
        if (!generator || generator->Start(std::string())) continue;
        const std::string& text = generator->GetErrorText();
        if (m_reporter)
            m_reporter(text);
        else
            std::cerr << "Event generator of type " << type << " could not start: " << text << std::endl;
    }
    m_started = true;
    return true;
}

void CEventManager::Dump(std::ostream& out) {
    for (auto& [type, generator] : m_generators)
        if (generator) generator->Dump(out);
    out << std::endl;
}

void CEventManager::OnEvent(int32_t eventId, std::time_t time) {
    // Events notified before Start or after Stop are dropped here, even if the generators are
    // already running.
    if (m_started.load()) Notify(eventId, time);
}
