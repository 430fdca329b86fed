#pragma once
// Maps event ids to event names and, when an event occurs, posts its name to the recorder's main
// window, which carries out the actions configured under that name.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "monitor/events/EventListener.h"
#include "platform/MessageTarget.h"

class CEventNameMap : public EventListener {
public:
    // The message the main window receives; the event's name travels as the message's text.
    static constexpr uint32_t kEventNameMessage = vg::WM_USER + 79;
    // The receiver keeps a name of at most 254 characters (a 255-character text with its
    // terminating zero); 254 characters of UTF-8 still fit one message of the bus.
    static constexpr size_t kMaxNameLength = 254;

    CEventNameMap() = default;
    ~CEventNameMap() override = default;

    void SetTarget(vg::MessageTarget* target, uint32_t message);
    // Enters id -> name when the id is new and the name fits; returns whether it was entered.
    bool Add(int32_t eventId, const std::string& name);
    // Posts the name of a known id to the target (asynchronously: the name reaches the window on
    // its own thread); an unknown id, or no target, posts nothing. The time is not passed on.
    void OnEvent(int32_t eventId, std::time_t time) override;

    // The name of an id; false when the id is unknown.
    bool FindName(int32_t eventId, std::string& name) const;

private:
    vg::MessageTarget* m_target = nullptr;
    uint32_t m_message = 0;
    std::map<int32_t, std::string> m_names;
    mutable std::mutex m_lock;
};
