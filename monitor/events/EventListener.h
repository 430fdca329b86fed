#pragma once
// The receiving end of event notifications: whoever wants to hear of recognised events.
#include <cstdint>
#include <ctime>

class EventListener {
public:
    virtual ~EventListener() = default;
    // eventId: the id the event manager gave the event; time: seconds since 1970, taken when the
    // event was recognised. Called on the thread that recognised the event.
    virtual void OnEvent(int32_t eventId, std::time_t time) = 0;
};
