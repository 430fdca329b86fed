/*
 * Holds the id-to-name entries and the post target under one mutex, so that Add, SetTarget and
 * OnEvent calls from generator threads can interleave.
 */
#include "monitor/events/CEventNameMap.h"

#include "platform/Utf8Text.h"

void CEventNameMap::SetTarget(vg::MessageTarget* target, uint32_t message) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_target = target;
    m_message = message;
}

bool CEventNameMap::Add(int32_t eventId, const std::string& name) {
    // Length counts UTF-8 characters, not bytes: a 254-letter name of two-byte letters is 508
    // bytes and still fits.
    if (vg::Utf8Length(name) > kMaxNameLength) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_names.emplace(eventId, name).second;
}

void CEventNameMap::OnEvent(int32_t eventId, std::time_t /*time*/) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_names.find(eventId);
    if (it == m_names.end() || !m_target) return;
    m_target->Post(m_message, 0, 0, it->second);
}

bool CEventNameMap::FindName(int32_t eventId, std::string& name) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_names.find(eventId);
    if (it == m_names.end()) return false;
    name = it->second;
    return true;
}
