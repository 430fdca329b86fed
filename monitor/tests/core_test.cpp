/*
 * Tests for the recorder's core pieces without a camera or window: the pan/tilt callback, the
 * camera command queue and its worker thread, the database check, the protection plan, the
 * playback library loader and the message boxes. The callback tests register a context with
 * `vg::SetPtzCallbackContext` in `SetUp` and clear it in `TearDown`, so `PtzCallback` posts into a
 * local `CCommandThread`. The worker tests plug in a recording executor, and the database tests
 * plug in a fake set of actions. Each fake notes every call, so the tests can compare the exact
 * order of calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "monitor/core/CommandThread.h"
#include "monitor/core/DatabaseCheck.h"
#include "common/ui/MessageBoxes.h"
#include "monitor/core/PlaybackLibrary.h"
#include "monitor/core/Protection.h"
#include "monitor/core/PtzCallback.h"
#include "monitor/core/RecorderMessages.h"

namespace {

// Turns a number into a channel pointer so tests can tell cameras apart; the tests here only
// compare these pointers and never dereference them.
CCameraChannel* FakeChannel(uintptr_t n) { return reinterpret_cast<CCameraChannel*>(n); }

// Points the global callback context at this fixture's queue. The callback then reports the
// `selected` member as the chosen camera and waits 50 ms between the move and the zoom.
class PtzCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.commands = &commands;
        context.selectedChannel = [this] { return selected; };
        context.zoomDelayMs = 50;
        vg::SetPtzCallbackContext(&context);
    }
    // Clearing the context matters: a later test must not reach a fixture that is already
    // destroyed.
    void TearDown() override { vg::SetPtzCallbackContext(nullptr); }
    CCommandThread commands;
    vg::PtzCallbackContext context;
    CCameraChannel* selected = FakeChannel(0x1000);
};

// With mode 0 the last argument is not used: exactly one pan/tilt command for the selected camera
// is queued, carrying x and y unchanged.
TEST_F(PtzCallbackTest, ModeZeroQueuesOnlyThePanTiltMove) {
    context.ptzMode = true;
    PtzCallback(0, 120, -45, 777);
    ASSERT_EQ(commands.Pending(), 1u);
    auto c = commands.Take();
    EXPECT_EQ(c->kind, CCameraCommand::PanTilt);
    EXPECT_EQ(c->channel, selected);
    EXPECT_EQ(c->x, 120);
    EXPECT_EQ(c->y, -45);
}

TEST_F(PtzCallbackTest, ModeOneQueuesTheMoveAndAfterTheDelayTheZoomForTheSameChannel) {
    context.ptzMode = true;
    CCameraChannel* first = selected;
    // The first read of the selection returns 0x1000 and then sets it to 0x2000. If the callback
    // read the selection again for the zoom, the zoom would go to 0x2000. Expecting `first` on
    // both commands shows that the channel is read once.
    context.selectedChannel = [&, first] {
        // The selection changes as soon as the callback has read it.
        CCameraChannel* now = selected;
        selected = FakeChannel(0x2000);
        return now ? now : first;
    };
    auto start = std::chrono::steady_clock::now();
    PtzCallback(1, 10, 20, 300);
    // At least `zoomDelayMs` (50 ms) passes before the call returns, so the callback waits on the
    // caller's thread before it queues the zoom.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    ASSERT_EQ(commands.Pending(), 2u);
    auto move = commands.Take();
    auto zoom = commands.Take();
    EXPECT_EQ(move->kind, CCameraCommand::PanTilt);
    EXPECT_EQ(zoom->kind, CCameraCommand::Zoom);
    EXPECT_EQ(zoom->zoom, 300);
    EXPECT_EQ(zoom->channel, first);
    EXPECT_EQ(move->channel, first);
}

TEST_F(PtzCallbackTest, NothingQueuedWhenTheCheckBoxIsClearOrNoCameraIsSelected) {
    context.ptzMode = false;
    PtzCallback(1, 1, 2, 3);
    EXPECT_EQ(commands.Pending(), 0u);
    context.ptzMode = true;
    selected = nullptr;
    PtzCallback(0, 1, 2, 3);
    EXPECT_EQ(commands.Pending(), 0u);
    // Clearing the context here is the "no main window" case; `TearDown` clears it again
    // harmlessly.
    vg::SetPtzCallbackContext(nullptr);
    PtzCallback(0, 1, 2, 3);  // no main window: nothing to do, no crash
    EXPECT_EQ(commands.Pending(), 0u);
}

// The caller waits 300 ms, which gives the main thread time to clear the context while the zoom is
// still pending.
TEST_F(PtzCallbackTest, ZoomIsDroppedWhenTheWindowClosesDuringTheWait) {
    context.ptzMode = true;
    context.zoomDelayMs = 300;
    std::thread caller([] { PtzCallback(1, 1, 2, 3); });
    // The move is queued at once; the window then shuts down while the caller waits.
    for (int i = 0; i < 200 && commands.Pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    vg::SetPtzCallbackContext(nullptr);
    caller.join();
    ASSERT_EQ(commands.Pending(), 1u);
    EXPECT_EQ(commands.Take()->kind, CCameraCommand::PanTilt);
}

// Commands come out in the order they were posted. A null post adds nothing, so three posts give
// three entries, and `Take` on an empty queue returns null.
TEST(CommandQueue, FirstInFirstOutAndNullIgnored) {
    CCommandThread q;
    q.PostPanTilt(FakeChannel(1), 1, 1);
    q.PostZoom(FakeChannel(2), 5);
    q.PostGotoPreset(FakeChannel(3), "Door");
    q.Post(nullptr);
    ASSERT_EQ(q.Pending(), 3u);
    EXPECT_EQ(q.Take()->kind, CCameraCommand::PanTilt);
    EXPECT_EQ(q.Take()->kind, CCameraCommand::Zoom);
    auto preset = q.Take();
    EXPECT_EQ(preset->kind, CCameraCommand::GotoPreset);
    EXPECT_EQ(preset->presetName, "Door");
    EXPECT_EQ(q.Take(), nullptr);
}

// Records what the worker carries out; the first command can be held until released.
class RecordingExecutor : public CCommandExecutor {
public:
    // Records the command, wakes `WaitForCount`, then blocks while `hold` is set. The record comes
    // before the wait, so a test sees that a command started even while it is held.
    void Execute(const CCameraCommand& c) override {
        std::unique_lock<std::mutex> lock(mu);
        done.push_back({c.channel, c.kind, c.zoom});
        cv.notify_all();
        cv.wait(lock, [this] { return !hold; });
    }
    // Only the channel set in `immersive` is handled at once; for any other channel this returns
    // false.
    bool MoveAtOnce(CCameraChannel* channel, int direction) override {
        if (channel != immersive) return false;
        std::lock_guard<std::mutex> lock(mu);
        atOnce.push_back(direction);
        return true;
    }
    // Bounded at 20 seconds so a worker that hangs fails the test instead of stalling the run.
    bool WaitForCount(size_t n) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return done.size() >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mu);
        hold = false;
        cv.notify_all();
    }
    struct Done {
        CCameraChannel* channel;
        int kind, zoom;
    };
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Done> done;
    std::vector<int> atOnce;
    bool hold = false;
    CCameraChannel* immersive = nullptr;
};

// No worker thread exists until the first post. Three commands across two cameras run in the order
// they were posted, and the third keeps its Zoom kind.
TEST(CommandWorker, StartsOnTheFirstCommandAndKeepsTheOrderAcrossCameras) {
    RecordingExecutor executor;
    CCommandThread worker;
    worker.SetExecutor(&executor);
    EXPECT_FALSE(worker.IsWorkerRunning());
    worker.PostMove(FakeChannel(0xA), 1);
    EXPECT_TRUE(worker.IsWorkerRunning());
    worker.PostMove(FakeChannel(0xB), 2);
    worker.PostZoom(FakeChannel(0xA), 3);
    ASSERT_TRUE(executor.WaitForCount(3));
    worker.Close();
    ASSERT_EQ(executor.done.size(), 3u);
    EXPECT_EQ(executor.done[0].channel, FakeChannel(0xA));
    EXPECT_EQ(executor.done[1].channel, FakeChannel(0xB));
    EXPECT_EQ(executor.done[2].channel, FakeChannel(0xA));
    EXPECT_EQ(executor.done[2].kind, CCameraCommand::Zoom);
}

// `hold` keeps the first zoom inside `Execute`, so the second zoom and the output pulse stay
// queued while `Close` runs.
TEST(CommandWorker, CommandsStillQueuedAtCloseNeverRun) {
    RecordingExecutor executor;
    executor.hold = true;
    CCommandThread worker;
    worker.SetExecutor(&executor);
    worker.PostZoom(FakeChannel(1), 1);
    ASSERT_TRUE(executor.WaitForCount(1));  // the first command is in progress
    worker.PostZoom(FakeChannel(1), 2);
    worker.PostTriggerOutput(nullptr);
    // `Close` runs on its own thread because it blocks until the held command finishes; the 100 ms
    // sleep lets it reach that wait before `Release`.
    std::thread closer([&] { worker.Close(); });
    // Close waits for the command in progress, then discards the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    executor.Release();
    closer.join();
    EXPECT_EQ(executor.done.size(), 1u);
    EXPECT_EQ(worker.Pending(), 0u);
    // After `Close` the queue accepts nothing, and the executor stays at one run.
    worker.PostZoom(FakeChannel(1), 4);  // after the close: ignored
    EXPECT_EQ(worker.Pending(), 0u);
    EXPECT_EQ(executor.done.size(), 1u);
}

// There are 71 posts in all: one output pulse, then zooms 0 to 69. With N = `kMaxQueued`, the
// queue keeps N entries and counts 71 − N as dropped. The pulse survives, so only N − 1 zooms
// remain. Those are the newest, 70 − (N − 1) = 71 − N through 69, so the zoom after the pulse
// carries 71 − N.
TEST(CommandWorker, AFullQueueDropsItsOldestMovesAndKeepsOutputs) {
    CCommandThread q;  // no executor: nothing drains the queue, as with a device that hangs
    q.PostTriggerOutput(nullptr);
    for (int i = 0; i < 70; ++i) q.PostZoom(FakeChannel(1), i);
    EXPECT_EQ(q.Pending(), CCommandThread::kMaxQueued);
    EXPECT_EQ(q.Dropped(), 71u - CCommandThread::kMaxQueued);
    EXPECT_EQ(q.Take()->kind, CCameraCommand::TriggerOutput);
    EXPECT_EQ(q.Take()->zoom, int(71 - CCommandThread::kMaxQueued));
    // Nothing but output pulses: the oldest pulse goes.
    CCommandThread outputs;
    // N + 1 pulses tagged 1 to N + 1 overflow the queue by one. Only the pulse tagged 1 goes, so
    // the head is tagged 2.
    for (size_t i = 0; i <= CCommandThread::kMaxQueued; ++i) outputs.PostTriggerOutput(reinterpret_cast<COutputAction*>(i + 1));
    EXPECT_EQ(outputs.Pending(), CCommandThread::kMaxQueued);
    EXPECT_EQ(outputs.Take()->output, reinterpret_cast<COutputAction*>(2));
}

TEST(CommandWorker, ImmersiveViewMovesGoAtOnceAndUnknownKindsAreIgnored) {
    RecordingExecutor executor;
    executor.immersive = FakeChannel(0x77);
    CCommandThread q;
    q.SetExecutor(&executor);
    // A move for the channel the executor accepts goes straight to `MoveAtOnce` with direction 4.
    // No thread starts and nothing is queued.
    q.PostMove(FakeChannel(0x77), 4);
    EXPECT_EQ(executor.atOnce, std::vector<int>{4});
    EXPECT_FALSE(q.IsWorkerRunning());  // nothing was queued
    auto odd = std::make_unique<CCameraCommand>();
    // Kind 7 is none of the kinds posted elsewhere in these tests; posting it leaves the queue
    // empty and starts no worker.
    odd->kind = 7;
    q.Post(std::move(odd));
    EXPECT_EQ(q.Pending(), 0u);
    EXPECT_FALSE(q.IsWorkerRunning());
}

// A database check that records what it did.
class FakeDatabases : public vg::DatabaseCheckActions {
public:
    // A tile missing from a table opens as `Opened`. After `RunRepairDialog`, opens are answered
    // from `afterRepair` instead, which is how the second pass sees repaired files.
    std::map<int, vg::DatabaseOpenResult> results;  // by tile; Opened when absent
    std::map<int, vg::DatabaseOpenResult> afterRepair;
    bool repaired = false;
    std::vector<std::string> calls;
    vg::DatabaseOpenResult OpenAndShowLast(const vg::CameraDatabase& c) override {
        calls.push_back("open " + std::to_string(c.tile));
        auto& table = repaired ? afterRepair : results;
        auto it = table.find(c.tile);
        return it == table.end() ? vg::DatabaseOpenResult::Opened : it->second;
    }
    void Archive(const vg::CameraDatabase& c) override { calls.push_back("archive " + std::to_string(c.tile)); }
    void DeleteFiles(const vg::CameraDatabase& c) override { calls.push_back("delete " + std::to_string(c.tile)); }
    void Log(int kind, const std::string& source, unsigned id) override {
        calls.push_back("log " + std::to_string(kind) + " " + source + " " + std::to_string(id));
    }
    void RunRepairDialog(const std::vector<std::string>& names) override {
        std::string all;
        for (const auto& n : names) all += " " + n;
        calls.push_back("repair" + all);
        repaired = true;
    }
    void Repaint() override { calls.push_back("repaint"); }
};

// The fourth field of each camera picks its strategy. In this test, damaged tiles with 1 or 5 are
// logged with id 213 and deleted. A damaged tile with 2 is logged with 214 and archived. A damaged
// tile with 0 is only collected for the repair dialog. Busy and missing tiles produce no action.
TEST(DatabaseCheck, EachRepairStrategyOnlyForReallyDamagedDatabases) {
    using R = vg::DatabaseOpenResult;
    std::vector<vg::CameraDatabase> cameras = {
        {0, "[A] Gate", "A_1", 0}, {1, "[A] Yard", "A_2", 1}, {2, "[B] Hall", "B_1", 2},
        {3, "[B] Dock", "B_2", 5}, {4, "[C] Lift", "C_1", 1}, {5, "[C] Roof", "C_2", 2},
    };
    FakeDatabases db;
    db.results = {{0, R::Damaged}, {1, R::Damaged}, {2, R::Damaged}, {3, R::Damaged}, {4, R::Busy}, {5, R::Missing}};
    // Tile 1 is still damaged after repair, yet the returned list holds only "A_1", so the result
    // is the list sent to the repair dialog.
    db.afterRepair = {{1, R::Damaged}};
    auto left = vg::CheckDatabases(cameras, db, true);
    EXPECT_EQ(left, std::vector<std::string>{"A_1"});
    const std::vector<std::string> expected = {
        "open 0", "open 1", "log 1 [A] Yard 213", "delete 1", "open 2", "log 1 [B] Hall 214", "archive 2",
        "open 3", "log 1 [B] Dock 213", "delete 3", "open 4", "open 5", "repair A_1",
        // The second pass only looks: nothing is repaired again.
        "open 0", "open 1", "open 2", "open 3", "open 4", "open 5", "repaint"};
    EXPECT_EQ(db.calls, expected);
}

// When no database is collected for the dialog, there is no repair call, no second pass and no
// repaint.
TEST(DatabaseCheck, NoDialogWhenNothingIsLeftForTheOperator) {
    FakeDatabases db;
    db.results = {{0, vg::DatabaseOpenResult::Damaged}};
    vg::CheckDatabases({{0, "[A] Gate", "A_1", 2}}, db, true);
    EXPECT_EQ(db.calls, (std::vector<std::string>{"open 0", "log 1 [A] Gate 214", "archive 0"}));
    FakeDatabases quiet;
    quiet.results = {{0, vg::DatabaseOpenResult::Damaged}};
    // With the last argument false, a damaged strategy-0 database is only opened and the returned
    // list is empty.
    EXPECT_TRUE(vg::CheckDatabases({{0, "[A] Gate", "A_1", 0}}, quiet, false).empty());
    EXPECT_EQ(quiet.calls, (std::vector<std::string>{"open 0"}));
}

// The plan applies only when protection is on and the window is locked (second argument false).
TEST(Protection, PermissionsDecideWhatALockedWindowAllows) {
    vg::GeneralSettings s;
    EXPECT_FALSE(vg::PlanProtection(s, false).applies);  // protection off
    s.enableProtection = 1;
    EXPECT_FALSE(vg::PlanProtection(s, true).applies);   // unlocked
    auto plan = vg::PlanProtection(s, false);
    ASSERT_TRUE(plan.applies);
    EXPECT_TRUE(plan.endInstantReplay);
    std::map<int, bool> enabled(plan.enable.begin(), plan.enable.end());
    // With every permission off, each listed control appears in the plan as disabled, and instant
    // replay is ended.
    for (int id : {1000, 1001, 1002, 1003, 1005, 1007, 1020, 1021, 1022, 2, 1024}) {
        ASSERT_TRUE(enabled.count(id)) << id;
        EXPECT_FALSE(enabled[id]) << id;
    }
    s.enableManual = s.enableBrowser = s.enablePtz = s.enableQuick = s.enableShutdown = 1;
    plan = vg::PlanProtection(s, false);
    EXPECT_FALSE(plan.endInstantReplay);
    enabled = std::map<int, bool>(plan.enable.begin(), plan.enable.end());
    for (int id : {1000, 1001, 1002, 1003, 1005, 1007, 1020, 2, 1024}) EXPECT_TRUE(enabled[id]) << id;
    EXPECT_EQ(enabled.count(1021), 0u);  // replay steps keep whatever state they have
}

// A failed load leaves every entry unbound. For a library that lacks an export, the error text
// names the missing function.
TEST(PlaybackLibrary, AbsentOrIncompleteLibraryLeavesTheBrowseFeaturesOff) {
    vg::PlaybackLibrary none;
    EXPECT_FALSE(none.Load("/nonexistent/"));
    EXPECT_FALSE(none.IsBound());

    vg::PlaybackLibrary partial;
    std::string error;
    EXPECT_FALSE(partial.Load(FAKE_DODUDUV_PARTIAL_DIR, &error));
    EXPECT_NE(error.find("UpdateHotSpotWnd"), std::string::npos);
    EXPECT_FALSE(partial.IsBound());
    EXPECT_EQ(partial.closeBrowser, nullptr);

    vg::PlaybackLibrary full;
    ASSERT_TRUE(full.Load(FAKE_DODUDUV_DIR));
    EXPECT_TRUE(full.IsBound());
    // Both exports are optional: `Load` succeeds and leaves them null.
    EXPECT_EQ(full.setPtz, nullptr);       // optional exports may be absent
    EXPECT_EQ(full.simpleBrowser, nullptr);
    EXPECT_EQ(full.closeBrowser(), 1);
    full.Unload();
    EXPECT_FALSE(full.IsBound());
}

TEST(MessageBoxes, FormatAndRecordById) {
    EXPECT_EQ(vg::FormatText("Close %s?", "Kivo Camera Recorder"), "Close Kivo Camera Recorder?");
    EXPECT_EQ(vg::FormatText("after %d seconds", "10"), "after 10 seconds");
    // `%s` and `%d` are both replaced by the given string, while the doubled percent sign stays as
    // written.
    EXPECT_EQ(vg::FormatText("100%% sure %s", "x"), "100%% sure x");
    // The recorder answers No to yes/no questions. A built-in text message is answered Ok and is
    // recorded with id 0 and its text.
    vg::RecordingPresenter recorder(vg::MessageAnswer::No);
    vg::SetMessagePresenter(&recorder);
    EXPECT_EQ(vg::ShowMessageId(160, vg::MessageButtons::YesNo, "X"), vg::MessageAnswer::No);
    EXPECT_EQ(vg::ShowBuiltInMessage("Error loading Dozadeda.dll"), vg::MessageAnswer::Ok);
    vg::SetMessagePresenter(nullptr);
    ASSERT_EQ(recorder.Entries().size(), 2u);
    EXPECT_EQ(recorder.Entries()[0].id, 160u);
    EXPECT_EQ(recorder.Entries()[1].id, 0u);
    EXPECT_EQ(recorder.Entries()[1].text, "Error loading Dozadeda.dll");
}

// The six recorder message ids must all differ, and each must be at least 0xC000.
TEST(RecorderMessages, SixDistinctRegisteredMessages) {
    const auto& m = vg::RecorderMessages();
    std::set<uint32_t> ids = {m.newImageRegistration, m.newImageNotification, m.ptzNotification,
                              m.releaseDatabase,      m.reconnectDatabase,    m.browserClosing};
    EXPECT_EQ(ids.size(), 6u);
    for (uint32_t id : ids) EXPECT_GE(id, 0xC000u);
}

}  // namespace
