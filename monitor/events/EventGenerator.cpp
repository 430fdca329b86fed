/*
 * Implements the listener list and key table that event generators share, with every call taking
 * the one recursive lock. AddKey and FindEvent map keys to ids. Notify passes an id and time to a
 * snapshot of the listeners, and Dump lists the key table.
 */
#include "monitor/events/EventGenerator.h"

#include <algorithm>

void EventGenerator::Dump(std::ostream& out) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_keys.empty()) {
        out << "   No events of this type defined" << std::endl;
        return;
    }
    for (const auto& [key, id] : m_keys) out << "   " << id << "   " << key << std::endl;
}

void EventGenerator::AddListener(EventListener* listener) {
    // A null listener is never stored, so Notify never calls through null.
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

bool EventGenerator::RemoveListener(EventListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end()) m_listeners.erase(it);
    return true;
}

void EventGenerator::Notify(int32_t eventId, std::time_t time) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A copy, so that a listener that adds or removes listeners does not upset the walk.
    const std::vector<EventListener*> listeners = m_listeners;
    for (EventListener* listener : listeners) listener->OnEvent(eventId, time);
}

bool EventGenerator::AddKey(const std::string& key, int32_t eventId) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // emplace leaves an existing key untouched, so the first id registered for a key wins and a
    // repeat returns false.
    return m_keys.emplace(key, eventId).second;
}

int32_t EventGenerator::FindEvent(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = m_keys.find(key);
    // An id of 0 could not be told apart from no match.
    return it == m_keys.end() ? 0 : it->second;
}

size_t EventGenerator::ListenerCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_listeners.size();
}
