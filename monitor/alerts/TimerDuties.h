#pragma once
// The main window's once-a-second duties that are not about a single message: the counters of
// the periodic work, the log purge and the clock check, the patrol steps, and the daily
// archive. No widgets: the window hands in what it knows and the hooks for what it shows.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "monitor/alerts/AlarmResponder.h"

class CCameraChannel;
class CCommandThread;

namespace vg {
class CLogFile;
}

namespace upkeep {

// The three tick counters, each starting high so its work runs on the first tick.
class CTickCounters {
public:
    static constexpr int kStart = 99999;
    bool PeriodicWorkDue();           // the first tick, then every 51 ticks
    bool LogPurgeDue();               // the first tick, then every 3601 ticks
    bool ClockDue(int updateClock);   // 0: never (the counter stays)

private:
    int periodic_ = kStart, purge_ = kStart, clock_ = kStart;
};

struct PatrolWindow {
    bool manualMode = false;  // no patrol moves at all
    bool ptzControl = false;  // the selected camera is the operator's
    const CCameraChannel* selected = nullptr;
};
// One patrol step for each capturing camera; moves go to the command worker. Returns the moves
// queued.
int StepPatrols(const std::vector<CCameraChannel*>& channels, const PatrolWindow& window, CCommandThread* commands,
                const alerts::CAlarmResponder::ZoomFollow& zoom = {});

// One camera as the daily archive sees it.
class ArchiveCamera {
public:
    virtual ~ArchiveCamera() = default;
    virtual bool TakesPart() const = 0;  // its archive setting
    virtual bool Runs() const = 0;       // start pending or capturing
    virtual void StopAudio() = 0;
    virtual void RequestStop() = 0;
    virtual void Start() = 0;
    virtual bool ArchiveDatabase() = 0;
    virtual std::string Name() const = 0;
};

class CDailyArchive {
public:
    static constexpr int kMaxPasses = 600;  // of 100 ms: a minute for the cameras to stop
    static constexpr int kPassMs = 100;

    struct Hooks {
        std::function<bool()> closeBrowser;                      // false: the browse window is busy
        std::function<void(const std::string&)> status;          // shows a text; "" hides the window
        std::function<void()> release, reconnect;                // the outside programs
        std::function<void()> endInstantReplay;
        std::function<void()> reopenBrowser;                     // the dual-screen browse window
        std::function<void(const std::string&)> mail, sms;
        std::function<void(int ms)> wait;                        // the window's messages go on meanwhile
        vg::CLogFile* log = nullptr;
        std::function<std::time_t()> clock;                      // empty: the wall clock
    };

    explicit CDailyArchive(Hooks hooks);
    // (Re)computes the next archive time from now.
    void Schedule(bool enabled, int hour, int minute, std::time_t now);
    // Runs the archive when it is due. The next time is computed from the current time after
    // the run, so a clock set forward runs one archive, not one per day jumped over. A clock set
    // back by some span moves the next time back by that span (then on to the next archive
    // time), so the archive keeps its distance from the last one: set back by a day or more, the
    // day's archive is not skipped; set back a little after a run, it is not repeated.
    bool RunIfDue(std::time_t now, const std::vector<ArchiveCamera*>& cameras, bool manualMode);
    bool Running() const { return running_; }
    std::time_t Next() const { return next_; }

private:
    void Run(const std::vector<ArchiveCamera*>& cameras, bool manualMode);
    void FollowClock(std::time_t now);
    void Alert(const std::string& name);

    Hooks h_;
    bool enabled_ = false;
    int hour_ = 0, minute_ = 0;
    std::time_t next_ = 0;
    std::time_t lastSeen_ = 0;  // the latest clock reading, to notice the clock set back
    bool running_ = false;
};

// The camera channel with its capture thread's start and stop (the caller's).
class ChannelArchiveCamera : public ArchiveCamera {
public:
    ChannelArchiveCamera(CCameraChannel& channel, std::function<void()> start, std::function<void()> stop,
                         int archiveMaxAge);
    bool TakesPart() const override;
    bool Runs() const override;
    void StopAudio() override;
    void RequestStop() override { stop_(); }
    void Start() override { start_(); }
    bool ArchiveDatabase() override;
    std::string Name() const override;

private:
    CCameraChannel& channel_;
    std::function<void()> start_, stop_;
    int maxAge_;
};

}  // namespace upkeep
