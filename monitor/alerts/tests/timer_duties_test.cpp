// The timer duties with fake clocks: tick counters, patrol steps and the motion rules, the
// patrol through the command worker, and the daily archive.
#include <gtest/gtest.h>

#include "AlertPeers.h"
#include "monitor/alerts/TimerDuties.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/PatrolState.h"
#include "monitor/core/CommandThread.h"
#include "monitor/core/RecorderSettings.h"

using namespace alerts_test;
using vg::config::CPtzPreset;
using vg::config::CPtzPresetList;

TEST(TickCounters, FirstTickThenTheirPeriods) {
    upkeep::CTickCounters c;
    std::vector<int> periodic, purge, clock, never;
    for (int tick = 0; tick < 7300; ++tick) {
        if (c.PeriodicWorkDue()) periodic.push_back(tick);
        if (c.LogPurgeDue()) purge.push_back(tick);
        if (c.ClockDue(3600)) clock.push_back(tick);
    }
    EXPECT_EQ(std::vector<int>(periodic.begin(), periodic.begin() + 3), (std::vector<int>{0, 51, 102}));
    EXPECT_EQ(purge, (std::vector<int>{0, 3601, 7202}));
    EXPECT_EQ(clock, (std::vector<int>{0, 3601, 7202}));
    upkeep::CTickCounters off;
    for (int tick = 0; tick < 10; ++tick) EXPECT_FALSE(off.ClockDue(0));
}

namespace {

CPtzPresetList Presets(std::vector<std::string> patrol, int option = 1) {
    CPtzPresetList list;
    for (const char* name : {"A", "B", "C"}) {
        CPtzPreset p;
        p.name = name;
        list.AddPreset(p);
    }
    list.option = option;
    for (auto& n : patrol) list.GetPatrol().AddPosition(n);
    list.GetPatrol().TimeVal = 5;
    list.GetPatrol().MotionDisableVal = 3;
    return list;
}

// The times (of the fake clock) at which steps happen over [0, until), ticking once a second.
std::vector<std::pair<int64_t, int>> Steps(CPatrolState& state, const CPtzPresetList& presets, int64_t& now,
                                           int64_t until, const std::function<void(int64_t)>& at = {}) {
    std::vector<std::pair<int64_t, int>> steps;
    for (; now < until; ++now) {
        if (at) at(now);
        int index = -9;
        if (state.Step(presets, true, index)) steps.push_back({now, index});
    }
    return steps;
}

}  // namespace

TEST(Patrol, StepsMotionRulesAndMissingPresets) {
    using Steps_ = std::vector<std::pair<int64_t, int>>;
    int64_t now = 100;
    {
        CPatrolState state;
        state.SetClock([&] { return now; });
        auto presets = Presets({"A", "B"});
        // Every 8 s (3 s with motion ignored, then 5 s), cycling A, B, A.
        EXPECT_EQ(Steps(state, presets, now, 117), (Steps_{{100, 0}, {108, 1}, {116, 0}}));
        now = 117;
        EXPECT_TRUE(state.IsMotionSuppressed());  // the step at 116 ignores motion until 119
        int index = 0;
        EXPECT_FALSE(state.Step(presets, false, index));  // no pan/tilt/zoom driver
        EXPECT_FALSE(state.Step(Presets({"A"}, 0), true, index));  // no patrol option
        EXPECT_FALSE(state.Step(Presets({}), true, index));
    }
    {
        // Option 4, last 5: motion at t+4 and t+7 gives the next step at t+12; t+2 is suppressed.
        now = 0;
        CPatrolState state;
        state.SetClock([&] { return now; });
        auto presets = Presets({"A", "B"});
        presets.GetPatrol().MotionOption = 4;
        presets.GetPatrol().MotionLastVal = 5;
        const auto steps = Steps(state, presets, now, 13, [&](int64_t t) {
            if (t == 2 || t == 4 || t == 7) {
                EXPECT_EQ(state.IsMotionSuppressed(), t == 2) << t;
                state.NoteMotion(presets.GetPatrol());
            }
        });
        EXPECT_EQ(steps, (Steps_{{0, 0}, {12, 1}}));
    }
    {
        // Option 3, first 10: motion at t+4 and t+6 gives the next step at t+14.
        now = 0;
        CPatrolState state;
        state.SetClock([&] { return now; });
        auto presets = Presets({"A", "B", "C"});
        presets.GetPatrol().MotionOption = 3;
        presets.GetPatrol().MotionFirstVal = 10;
        const auto steps = Steps(state, presets, now, 15, [&](int64_t t) {
            if (t == 4 || t == 6) state.NoteMotion(presets.GetPatrol());
        });
        EXPECT_EQ(steps, (Steps_{{0, 0}, {14, 1}}));
    }
    {
        // An entry naming no preset moves nothing but the patrol goes on; three entries wrap.
        now = 0;
        CPatrolState state;
        state.SetClock([&] { return now; });
        auto presets = Presets({"A", "gone", "C"});
        EXPECT_EQ(Steps(state, presets, now, 25), (Steps_{{0, 0}, {8, -1}, {16, 2}, {24, 0}}));
    }
}

// The daily archive takes a camera by its setting, but never one without a usable database root:
// its database folder would be taken from the top of the file system.
TEST(DailyArchive, ACameraWithoutAUsableRootTakesNoPart) {
    const fs::path dir = TestFolder("archive_roots");
    const std::string program = dir.string() + "/";
    std::string tooLong = program;
    while (tooLong.size() <= 300) tooLong += "folder/";
    const struct {
        std::string root;
        bool takesPart;
    } cases[] = {{program + "db", true}, {"", false}, {tooLong, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        CDeviceDriver driver;
        CCameraChannel channel;
        channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Hof\nArchiveDb1=1\nDatabasePath1=" + c.root + "\n"),
                             vg::ProfileFile(), program, "00408C000001", 1, &driver);
        upkeep::ChannelArchiveCamera camera(channel, [] {}, [] {}, 30);
        EXPECT_EQ(camera.TakesPart(), c.takesPart);
    }
}

TEST(Patrol, WallClockSetBackDoesNotStallItAndMovesGoThroughTheWorker) {
    const fs::path dir = TestFolder("patrol");
    const std::string program = dir.string() + "/";
    const std::string ini = "[00408C000001]\nLabel=Hof\nLabel1=Tor\nIPAddress=127.0.0.1\nCom1Driver=3\nPtzDriver1=1\n"
                            "DatabasePath1=" + program + "db/\nPTZOption1=Patrol\nPositions1=2\nPreName1_1=A\n"
                            "PreZoom1_1=250\nPreName1_2=B\nPreDeviceDefined1_2=1\nPatrolpositions1=2\n"
                            "Patrolpos1_1=\"A\"\nPatrolpos1_2=\"B\"\n";
    CDeviceDriver driver;
    CCameraChannel channel;
    channel.LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), program, "00408C000001", 1, &driver);
    ASSERT_TRUE(channel.HasPtz());
    int64_t mono = 5000;
    channel.Patrol().SetClock([&] { return mono; });
    CCommandThread commands;
    std::vector<int> zooms;
    auto zoom = [&](CCameraChannel*, int z) { zooms.push_back(z); };

    EXPECT_EQ(upkeep::StepPatrols({&channel}, {}, &commands, zoom), 0);  // not capturing
    channel.capturing = true;
    EXPECT_EQ(upkeep::StepPatrols({&channel}, {true, false, nullptr}, &commands, zoom), 0);  // manual mode
    EXPECT_EQ(upkeep::StepPatrols({&channel}, {false, true, &channel}, &commands, zoom), 0);  // operator steers it
    EXPECT_EQ(upkeep::StepPatrols({&channel}, {}, &commands, zoom), 1);
    auto first = commands.Take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, CCameraCommand::GotoPosition);
    EXPECT_EQ(zooms, std::vector<int>{250});
    // Whatever the wall clock does, 8 monotonic seconds later the next move comes.
    mono += 8;
    EXPECT_EQ(upkeep::StepPatrols({&channel}, {}, &commands, zoom), 1);
    auto second = commands.Take();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, CCameraCommand::GotoPreset);
    EXPECT_EQ(second->presetName, "B");
    EXPECT_TRUE(channel.IsMotionSuppressed());
    mono += 3;
    EXPECT_FALSE(channel.IsMotionSuppressed());
}

namespace {

struct FakeArchiveCamera : upkeep::ArchiveCamera {
    std::string name;
    bool takesPart = true, running = false, stopsAfterRequest = true, archiveOk = true;
    int stopRequests = 0, starts = 0, archived = 0, audioStops = 0;
    bool TakesPart() const override { return takesPart; }
    bool Runs() const override { return running; }
    void StopAudio() override { ++audioStops; }
    void RequestStop() override {
        ++stopRequests;
        if (stopsAfterRequest) running = false;
    }
    void Start() override {
        ++starts;
        running = true;
    }
    bool ArchiveDatabase() override {
        ++archived;
        return archiveOk;
    }
    std::string Name() const override { return name; }
};

}  // namespace

TEST(DailyArchive, RunsOncePerDayAndRestartsOnlyInManualMode) {
    std::vector<std::string> calls, mails;
    int waits = 0;
    bool busy = false;
    std::time_t clock = 0;
    upkeep::CDailyArchive::Hooks hooks;
    hooks.closeBrowser = [&] { return !busy; };
    hooks.release = [&] { calls.push_back("release"); };
    hooks.reconnect = [&] { calls.push_back("reconnect"); };
    hooks.mail = [&](const std::string& t) { mails.push_back(t); };
    hooks.wait = [&](int) { ++waits; };
    hooks.clock = [&] { return clock; };
    upkeep::CDailyArchive archive(hooks);
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 10;
    t.tm_hour = 1;
    t.tm_isdst = -1;
    const std::time_t start = std::mktime(&t);  // 01:00
    archive.Schedule(true, 2, 30, start);
    const std::time_t due = vg::NextArchiveTime(start, 2, 30);

    FakeArchiveCamera idle, recording, stuck, outside;
    idle.name = "idle";
    recording.name = "recording";
    recording.running = true;
    stuck.name = "stuck";
    stuck.running = true;
    stuck.stopsAfterRequest = false;
    outside.takesPart = false;
    std::vector<upkeep::ArchiveCamera*> cameras = {&idle, &recording, &stuck, &outside};

    clock = due - 1;
    EXPECT_FALSE(archive.RunIfDue(due - 1, cameras, false));
    clock = due + 5;
    EXPECT_TRUE(archive.RunIfDue(due + 5, cameras, false));
    EXPECT_EQ(calls, (std::vector<std::string>{"release", "reconnect"}));
    EXPECT_EQ(idle.archived + recording.archived, 2);
    EXPECT_EQ(idle.audioStops, 1);
    EXPECT_EQ(stuck.archived, 0);  // never stopped: not archived today, alerts sent
    EXPECT_EQ(mails.size(), 1u);
    EXPECT_EQ(waits, upkeep::CDailyArchive::kMaxPasses);
    EXPECT_EQ(outside.stopRequests + outside.archived, 0);
    EXPECT_EQ(recording.starts, 0);  // the schedule starts it again, not the archive

    // A clock set back by an hour after the run does not repeat today's archive.
    clock = due - 3600;
    EXPECT_FALSE(archive.RunIfDue(due - 3600, cameras, false));
    EXPECT_FALSE(archive.RunIfDue(due + 60, cameras, false));
    const std::time_t tomorrow = archive.Next();
    EXPECT_GT(tomorrow, due + 20 * 3600);

    // Manual mode: the cameras that ran are started again; a busy browse window skips the day.
    stuck.stopsAfterRequest = true;
    recording.running = true;
    clock = tomorrow;
    EXPECT_TRUE(archive.RunIfDue(tomorrow, cameras, true));
    EXPECT_EQ(recording.starts, 1);
    EXPECT_EQ(stuck.starts, 1);
    EXPECT_EQ(idle.starts, 0);
    busy = true;
    const int before = idle.archived;
    const std::time_t third = archive.Next();
    clock = third;
    EXPECT_TRUE(archive.RunIfDue(third, cameras, false));
    EXPECT_EQ(idle.archived, before);
    EXPECT_GT(archive.Next(), third);
}

// The clock is set back or forward some hours after the archive ran at 02:30 (the reading then
// is 10:00): where the next archive falls and whether it runs there, once.
TEST(DailyArchive, ClockSetBackOrForwardNeitherSkipsNorRepeatsADay) {
    const auto at = [](int day, int hour, int minute) {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mon = 2;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_isdst = -1;
        return std::mktime(&t);
    };
    struct Case {
        const char* what;
        std::time_t to;    // the clock's reading after the change (from day 10, 10:00)
        std::time_t next;  // the archive time that follows
    } cases[] = {
        {"back an hour after the run: tomorrow, not today again", at(10, 9, 0), at(11, 2, 30)},
        {"back to just before the run's own time: not repeated", at(10, 2, 0), at(11, 2, 30)},
        {"back a day: the day's archive comes a day after the last", at(9, 10, 0), at(10, 2, 30)},
        {"back three days", at(7, 10, 0), at(8, 2, 30)},
        {"forward a few hours: tomorrow as before", at(10, 20, 0), at(11, 2, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::time_t clock = at(10, 1, 0);
        upkeep::CDailyArchive::Hooks hooks;
        hooks.clock = [&] { return clock; };
        upkeep::CDailyArchive archive(hooks);
        FakeArchiveCamera camera;
        std::vector<upkeep::ArchiveCamera*> cameras = {&camera};
        archive.Schedule(true, 2, 30, clock);
        clock = at(10, 2, 30);
        ASSERT_TRUE(archive.RunIfDue(clock, cameras, false));
        clock = at(10, 10, 0);
        EXPECT_FALSE(archive.RunIfDue(clock, cameras, false));

        clock = c.to;
        EXPECT_FALSE(archive.RunIfDue(clock, cameras, false));
        EXPECT_EQ(archive.Next(), c.next);
        clock = c.next - 1;
        EXPECT_FALSE(archive.RunIfDue(clock, cameras, false));
        clock = c.next;
        EXPECT_TRUE(archive.RunIfDue(clock, cameras, false));
        EXPECT_EQ(camera.archived, 2);
        EXPECT_EQ(archive.Next(), vg::NextArchiveTime(c.next, 2, 30));
    }

    // Forward by days: one archive at once, not one per day jumped over.
    std::time_t clock = at(10, 10, 0);
    upkeep::CDailyArchive::Hooks hooks;
    hooks.clock = [&] { return clock; };
    upkeep::CDailyArchive archive(hooks);
    FakeArchiveCamera camera;
    std::vector<upkeep::ArchiveCamera*> cameras = {&camera};
    archive.Schedule(true, 2, 30, clock);
    clock = at(14, 10, 0);
    EXPECT_TRUE(archive.RunIfDue(clock, cameras, false));
    clock += 60;
    EXPECT_FALSE(archive.RunIfDue(clock, cameras, false));
    EXPECT_EQ(camera.archived, 1);
    EXPECT_EQ(archive.Next(), at(15, 2, 30));
}
