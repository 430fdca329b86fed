/*
 * Holds, under one mutex, each distinct line with the start of its interval and the count of its
 * held-back repeats, plus a list of those lines by last use. Write first writes out the intervals
 * that are over, then counts a known line or writes a new one. Flush writes every pending count
 * and forgets all lines.
 */
#include "monitor/events/RepeatLimitedLog.h"

#include <iterator>

#include "platform/Socket.h"

namespace events {

RepeatLimitedLog::RepeatLimitedLog(Sink sink, int64_t intervalMs, Clock clock)
    : sink_(std::move(sink)), intervalMs_(intervalMs > 0 ? intervalMs : 1), clock_(std::move(clock)) {}

void RepeatLimitedLog::SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mu_);
    sink_ = std::move(sink);
}

int64_t RepeatLimitedLog::Now() const { return clock_ ? clock_() : vg::MonotonicMs(); }

std::string RepeatLimitedLog::CountLine(const std::string& line, unsigned count, int64_t spanMs) {
    // Seconds round up: a count of 1 over 1001 ms gives " (1 more time in 2 s)", since (1001 +
    // 999) / 1000 is 2.
    return line + " (" + std::to_string(count) + " more time" + (count == 1 ? "" : "s") + " in " +
           std::to_string((spanMs + 999) / 1000) + " s)";
}

void RepeatLimitedLog::Forget(HeldMap::iterator it, int64_t now, std::vector<std::string>& out) {
    if (it->second.count > 0) out.push_back(CountLine(it->first, it->second.count, now - it->second.since));
    // recent_ holds pointers to the map's keys, so its entry goes before the map node that owns
    // the key.
    recent_.erase(it->second.use);
    held_.erase(it);
}

void RepeatLimitedLog::Write(const std::string& line) {
    std::vector<std::string> out;
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The sink is copied under the lock and called only after the lock is released, so a sink
        // that writes back to this log does not deadlock on mu_.
        sink = sink_;
        const int64_t now = Now();
        // Intervals that are over: their counts are written, the lines forgotten.
        for (auto it = held_.begin(); it != held_.end();) {
            auto next = std::next(it);
            if (now - it->second.since >= intervalMs_) Forget(it, now, out);
            it = next;
        }
        auto it = held_.find(line);
        if (it != held_.end()) {
            ++it->second.count;
            recent_.splice(recent_.end(), recent_, it->second.use);
        } else {
            // At kMaxHeld lines, the front of recent_ (written or repeated least recently) is
            // forgotten, and its count is written first.
            if (held_.size() >= kMaxHeld) Forget(held_.find(*recent_.front()), now, out);
            out.push_back(line);
            auto added = held_.emplace(line, Held{now, 0, {}}).first;
            added->second.use = recent_.insert(recent_.end(), &added->first);
        }
    }
    if (sink)
        for (const std::string& l : out) sink(l);
}

void RepeatLimitedLog::Flush() {
    std::vector<std::string> out;
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(mu_);
        sink = sink_;
        const int64_t now = Now();
        for (const auto& [line, held] : held_)
            if (held.count > 0) out.push_back(CountLine(line, held.count, now - held.since));
        held_.clear();
        recent_.clear();
    }
    if (sink)
        for (const std::string& l : out) sink(l);
}

}  // namespace events
