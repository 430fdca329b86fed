#pragma once
// A log filter for lines a peer can provoke at will (refused connections, for instance): the
// first of a run of identical lines is written at once, the rest of the interval only counted,
// and the count is written as one line when the interval is over. A flood of connections then
// costs the daily log a few lines a minute instead of megabytes.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace events {

class RepeatLimitedLog {
public:
    using Sink = std::function<void(const std::string& line)>;
    using Clock = std::function<int64_t()>;  // milliseconds, monotonic

    static constexpr int64_t kDefaultIntervalMs = 60000;
    // Distinct lines held at once. A new line beyond that makes room by forgetting the line
    // repeated least recently (its count is written first), so a line repeated now is limited
    // however many different lines came before it, and memory stays bounded.
    static constexpr size_t kMaxHeld = 1024;

    explicit RepeatLimitedLog(Sink sink = {}, int64_t intervalMs = kDefaultIntervalMs, Clock clock = {});

    void SetSink(Sink sink);
    void Write(const std::string& line);
    // Writes the counts of the lines held back so far (at the end of a run).
    void Flush();

private:
    struct Held {
        int64_t since = 0;
        unsigned count = 0;                          // repeats not written
        std::list<const std::string*>::iterator use;  // its place in recent_
    };
    using HeldMap = std::map<std::string, Held>;
    static std::string CountLine(const std::string& line, unsigned count, int64_t spanMs);
    int64_t Now() const;
    // Forgets a held line; its count (when any) goes to out.
    void Forget(HeldMap::iterator it, int64_t now, std::vector<std::string>& out);

    std::mutex mu_;
    Sink sink_;
    int64_t intervalMs_;
    Clock clock_;
    HeldMap held_;
    // The held lines (keys of held_), the one written or repeated least recently first.
    std::list<const std::string*> recent_;
};

}  // namespace events
