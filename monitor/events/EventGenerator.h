#pragma once
// Base of every event generator (one per way in which a device reports an alarm) and of the
// event manager. A generator keeps the events it recognises in a key table (an uploader's
// address, an alert text, a mail subject -> event id) and tells its listeners when one occurs.
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "monitor/events/EventDescription.h"
#include "monitor/events/EventListener.h"

class EventGenerator {
public:
    EventGenerator() = default;
    virtual ~EventGenerator() = default;
    EventGenerator(const EventGenerator&) = delete;
    EventGenerator& operator=(const EventGenerator&) = delete;

    // Accepts one event description (the text form of CPropertyList, holding EVENTID) and
    // adds the listener to this generator's listeners. Non-zero when the event was accepted.
    virtual int32_t AddEvent(EventListener* listener, std::string description, EventModule module) = 0;
    virtual bool Stop() = 0;
    // False when the generator could not start; GetErrorText says why.
    virtual bool Start(std::string parameters) = 0;
    // A readable list of the generator's events: "   <id>   <key>" per key, or
    // "   No events of this type defined". Derived generators write a title line first.
    virtual void Dump(std::ostream& out);

    // Listeners are held once each, in the order of addition; the generator does not own them.
    void AddListener(EventListener* listener);
    bool RemoveListener(EventListener* listener);  // always true
    // Calls every listener's OnEvent under the generator's lock: a listener must not wait for
    // another thread that notifies through the same generator. An exception of a listener
    // releases the lock and passes on.
    void Notify(int32_t eventId, std::time_t time);

    // Enters key -> id when the key is new; returns whether it was entered.
    bool AddKey(const std::string& key, int32_t eventId);
    // The id of an exact, case-sensitive match of the key, or 0.
    int32_t FindEvent(const std::string& key) const;

    int GetType() const { return m_type; }
    void SetType(int type) { m_type = type; }
    const std::string& GetErrorText() const { return m_errorText; }
    void SetErrorText(std::string text) { m_errorText = std::move(text); }

protected:
    size_t ListenerCount() const;

private:
    std::vector<EventListener*> m_listeners;
    std::map<std::string, int32_t> m_keys;
    std::string m_errorText;
    int m_type = 0;
    // Recursive, as a listener may safely look keys up or add listeners while being notified.
    mutable std::recursive_mutex m_lock;
};
