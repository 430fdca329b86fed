// The playback engine over databases built with known times, values and marks.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "browser/engine/tests/EngineFixture.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/imagedb/tests/IndexPathFolders.h"
#include "platform/tests/ReadOnlyView.h"

namespace {

using namespace btest;
using vg::browser::PlaybackEngine;

TEST_F(PlaybackEngineFixture, OpensOnTheNewestImageAndStepsWithinTheEnds) {
    Open(Pattern("uuuuu"));
    EXPECT_EQ(Index(), 4) << "a first open shows the newest image";
    engine.GoFirst();
    EXPECT_EQ(Index(), 0);
    // Block(n) is 64 + n bytes long, so the length handed to the view identifies record n.
    EXPECT_EQ(view.lastLength, Block(0).size()) << "the view gets the current record's image";
    engine.StepBackward();
    EXPECT_EQ(Index(), 0) << "nothing moves at the start";
    engine.StepForward();
    engine.StepForward();
    EXPECT_EQ(Index(), 2);
    EXPECT_EQ(view.lastLength, Block(2).size());
    engine.GoLast();
    engine.StepForward();
    EXPECT_EQ(Index(), 4) << "nothing moves at the end";
    engine.StepBackward();
    EXPECT_EQ(Index(), 3);
    // Seven navigation calls follow the open, and at least six of them must stop the audio.
    EXPECT_GE(host.audioStops, 6) << "every navigation stops the audio";
    EXPECT_EQ(engine.GetImageCount(), 5u);
}

TEST_F(PlaybackEngineFixture, GoToTimeTakesTheNextImageOrTheLast) {
    Open(Pattern("uuuuu"));
    // 1500 ms falls between records 1 and 2, so the image at or after it is record 2.
    engine.GoToTime(BaseTime() + 1500 * kMs);
    EXPECT_EQ(Index(), 2) << "a time without image goes to the next image";
    engine.GoToTime(BaseTime() + 2000 * kMs);
    EXPECT_EQ(Index(), 2) << "an image's own time";
    engine.GoToTime(BaseTime() + 99000 * kMs);
    EXPECT_EQ(Index(), 4) << "after the last image: the last";
    // Time 0 lies before every record, so the result is the first one.
    engine.GoToTime(0);
    EXPECT_EQ(Index(), 0);
}

TEST_F(PlaybackEngineFixture, LiveViewGetsNoDatabaseImages) {
    Open(Pattern("uuu"));
    // While live view is on, database images are withheld from the view and hot spot images go to
    // SetLiveImage.
    engine.SetLiveView(true);
    const int before = view.shown;
    engine.GoFirst();
    EXPECT_EQ(view.shown, before);
    const uint8_t px[12] = {};
    engine.SetHotSpotImage(px, 2, 2, 0);
    EXPECT_EQ(view.liveWidth, 2);
    engine.SetLiveView(false);
    engine.SetHotSpotImage(px, 3, 1, 0);
    EXPECT_EQ(view.liveWidth, 2) << "live images are taken only while live is on";
    // RefreshImage draws the current record once, now that live view is off.
    engine.RefreshImage();
    EXPECT_EQ(view.shown, before + 1);
}

TEST_F(PlaybackEngineFixture, SwitchingCamerasKeepsTheViewedMoment) {
    // Lobby has records once a second from 0 to 4000 ms, and Gate has records at 1500 and 2500 ms.
    WriteDatabase(dir.Path(), Pattern("uuuuu"), "Lobby", 2);
    WriteDatabase(dir.Path(), {{1500, false}, {2500, false}}, "Gate", 1);
    ASSERT_EQ(engine.OpenDatabase(dir.Path(), 2, "Lobby", 0, 0, 0), 1);
    engine.GoToTime(BaseTime() + 2000 * kMs);
    ASSERT_EQ(engine.OpenDatabase(dir.Path(), 1, "Gate", 0, 0, 0), 1);
    EXPECT_EQ(Now(), 2500) << "the first image at or after the viewed moment";
    ASSERT_EQ(engine.OpenDatabase(dir.Path(), 2, "Lobby", 0, 0, 0), 1);
    // The moment carried over is Gate's 2500, and Lobby's first image at or after it is 3000.
    EXPECT_EQ(Now(), 3000);
    engine.GoLast();
    ASSERT_EQ(engine.OpenDatabase(dir.Path(), 1, "Gate", 0, 0, 0), 1);
    EXPECT_EQ(Now(), 2500) << "nothing after it: the last image";
    // Building the events and starting play gives the failed open below a running timer, a picture
    // and an event list to clear.
    engine.BuildEventList();
    engine.StartPlay();
    ASSERT_GT(view.lastLength, 0u);

    // A camera without a database: nothing of the previous one stays but the moment to return to.
    EXPECT_EQ(engine.OpenDatabase(dir.Path(), 3, "Nowhere", 0, 0, 0), 0);
    EXPECT_FALSE(engine.IsOpen());
    // Each of the four successful opens reports true, and the failed one reports false.
    EXPECT_EQ(host.openStates, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(engine.GetImageCount(), 0u);
    // The limit starts at 1, so the check sees GetLimitCount write 0.
    uint32_t limit = 1;
    EXPECT_EQ(engine.GetLimitCount(&limit), 0);
    EXPECT_EQ(limit, 0u);
    EXPECT_FALSE(engine.IsPlaying());
    EXPECT_EQ(host.timer, 0) << "the play timer stopped";
    EXPECT_EQ(view.lastLength, 0u) << "the picture cleared";
    EXPECT_TRUE(engine.Events().empty());
    EXPECT_FALSE(host.scrollEnabled);
    ASSERT_EQ(engine.OpenDatabase(dir.Path(), 2, "Lobby", 0, 0, 0), 1);
    // The kept moment is Gate's 2500 from before the failed open, so Lobby again lands on 3000.
    EXPECT_EQ(Now(), 3000) << "back at the moment viewed before";
}

TEST_F(PlaybackEngineFixture, ImagesAddedWhileOpenAreSeenWithoutReopening) {
    Open(Pattern("uu"));
    vg::ImageDatabase writer;
    writer.SetPath(dir.Path(), 2, "Lobby");
    // A second writer opens the same database while the engine holds it; the fixture set commits
    // to every 20 ms.
    ASSERT_TRUE(writer.Open(1, 0));
    auto b = Block(9);
    ASSERT_TRUE(writer.AddImageAt(b.data(), static_cast<uint32_t>(b.size()), BaseTime() + 5000 * kMs, 0, 0));
    ASSERT_TRUE(writer.Flush());
    // A reader may answer from rows it fetched up to 100 ms ago; then it sees the commit.
    for (int i = 0; i < 500 && Now() != 5000; ++i) {
        engine.GoLast();
        if (Now() != 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Now(), 5000);
    EXPECT_EQ(engine.GetImageCount(), 3u);
}

// Sequence runs of "mmuuumuummmu": events start at records 0, 5 (one image) and 8.
TEST_F(PlaybackEngineFixture, EventsFollowTheMarkedRuns) {
    Open(Pattern("mmuuumuummmu"));
    engine.BuildEventList();
    std::vector<int64_t> starts;
    // 10000000 file-time units is 1000 * kMs, one second, so each start is a record index.
    for (const auto& e : engine.Events()) starts.push_back(static_cast<int64_t>(e->GetTime() - BaseTime()) / 10000000);
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 5, 8})) << "the first record of the database is an event too";

    struct Case {
        int from, next, previous;
    } cases[] = {{0, 5, 0}, {2, 5, 0}, {5, 8, 0}, {8, 11, 5}, {9, 11, 5}, {11, 11, 8}};
    for (const Case& c : cases) {
        GoIndex(c.from);
        engine.NextEvent();
        EXPECT_EQ(Index(), c.next) << "next event from " << c.from;
        GoIndex(c.from);
        engine.PreviousEvent();
        EXPECT_EQ(Index(), c.previous) << "previous event from " << c.from;
    }
}

// Without marks there is no sequence change, so next and previous go to the last and first records
// and the event list stays empty.
TEST_F(PlaybackEngineFixture, WithoutSequenceChangesEventsGoToTheEnds) {
    Open(Pattern("uuuu"));
    GoIndex(1);
    engine.NextEvent();
    EXPECT_EQ(Index(), 3);
    engine.PreviousEvent();
    EXPECT_EQ(Index(), 0);
    engine.BuildEventList();
    EXPECT_TRUE(engine.Events().empty());
}

TEST_F(PlaybackEngineFixture, EventListIsBuiltInSlicesBetweenNavigation) {
    // Ten records with marks at 0, 2, 4, 6 and 8 make five events. Slices of three records return
    // false three times and complete on the fourth call.
    Open(Pattern("mumumumumu"));
    EXPECT_FALSE(engine.IsEventListComplete());
    int slices = 0;
    while (!engine.ContinueEventList(3)) {
        engine.StepBackward();  // navigation between slices moves the shared database
        ++slices;
    }
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(engine.Events().size(), 5u);
    // The open lands on record 9, and three steps back bring it to 6.
    EXPECT_EQ(Index(), 6) << "the walk does not move the current image";
}

// A thumbnail that records what the engine hands it and clears everything on Clear.
struct Thumb : vg::browser::ThumbnailSlot {
    void Clear() override { entry = nullptr, length = 0, owner = nullptr; }
    void Show(PlaybackEngine* o, const vg::browser::EventEntry* e, const uint8_t*, uint32_t len) override {
        owner = o, entry = e, length = len;
    }
    void Invalidate() override { ++invalidated; }
    PlaybackEngine* owner = nullptr;
    const vg::browser::EventEntry* entry = nullptr;
    uint32_t length = 0;
    int invalidated = 0;
};

TEST_F(PlaybackEngineFixture, ThumbnailsShowSixEventsFromTheScrollPosition) {
    // Nine one-image events at records 0, 2, ..., 16.
    Open(Pattern("mumumumumumumumumu"));
    std::array<Thumb, 6> thumbs;
    // Six slots hold the event list from the scroll position onward.
    engine.SetThumbnails({&thumbs[0], &thumbs[1], &thumbs[2], &thumbs[3], &thumbs[4], &thumbs[5]});
    engine.BuildEventList();
    host.scrollPosition = 2;
    // Nine events in six slots give a scroll maximum of 3 = 9 - 6. At position 2, slot i shows
    // event i + 2, which starts at record 2(i + 2).
    engine.UpdateEventScroll();
    EXPECT_TRUE(host.scrollEnabled);
    EXPECT_EQ(host.scrollMax, 3);
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(thumbs[i].entry, nullptr);
        EXPECT_EQ(thumbs[i].entry->GetTime(), BaseTime() + uint64_t(2 * (i + 2)) * 1000 * kMs);
        EXPECT_EQ(thumbs[i].length, Block(2 * (i + 2)).size()) << "the event's first image";
        EXPECT_EQ(thumbs[i].owner, &engine);
        EXPECT_EQ(thumbs[i].invalidated, 1);
    }
    // A click on a thumbnail goes to its event.
    engine.GoToTime(thumbs[3].entry->GetTime());
    // thumbs[3] holds event 5, whose first record is 10.
    EXPECT_EQ(Index(), 10);

    // Reopening starts the event list again from nothing.
    ASSERT_EQ(engine.OpenDatabase(dir.Path(), 2, "Lobby", 0, 0, 0), 1);
    engine.ContinueEventList(2);  // only records 0 and 1 walked: one event so far
    engine.UpdateEventScroll();
    EXPECT_FALSE(host.scrollEnabled) << "six events or fewer: no scrolling";
    // The single event found so far fills slot 0, and the other five slots are cleared with no
    // owner.
    EXPECT_NE(thumbs[0].entry, nullptr);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(thumbs[i].owner, nullptr) << "empty thumbnails ignore clicks";
}

// Real-time playback: the tick (ms since start) at which each image was shown.
std::vector<std::pair<uint32_t, int64_t>> PlayRealTime(PlaybackEngineFixture& f, uint32_t ticks, uint32_t stallAt = 0,
                                                       uint32_t stallMs = 0) {
    std::vector<std::pair<uint32_t, int64_t>> shown;
    // Each tick adds 40 ms. From stallAt onward, every tick also carries the extra stallMs, and a
    // pair is recorded each time the current record changes.
    const uint32_t start = f.clock.now;
    f.engine.StartPlay();
    int64_t last = f.Now();
    for (uint32_t t = 40; t <= ticks; t += 40) {
        f.clock.now = start + t + (stallAt && t >= stallAt ? stallMs : 0);
        f.engine.OnTimer();
        if (f.Now() != last) shown.emplace_back(f.clock.now - start, last = f.Now());
    }
    return shown;
}

TEST_F(PlaybackEngineFixture, RealTimePlaybackWaitsForTheRecordedGapsUpToOneSecond) {
    Open({{0, false}, {500, false}, {1000, false}, {4000, false}, {4040, false}});
    engine.GoFirst();
    // Records sit at 0, 500, 1000, 4000 and 4040 ms. The first tick (40) moves on at once. Each
    // later image waits for its gap from the image before, counted from when that image was shown
    // and rounded up to a 40 ms tick: 40 + 500 = 540 becomes 560, and 560 + 1000 = 1560.
    auto shown = PlayRealTime(*this, 4000);
    EXPECT_EQ(host.timer, vg::browser::kPlayTimerId);
    EXPECT_EQ(host.timerPeriod, 40);
    using P = std::pair<uint32_t, int64_t>;
    // 3 s between the third and fourth image: waits only 1000 ms.
    EXPECT_EQ(shown, (std::vector<P>{{40, 500}, {560, 1000}, {1560, 4000}, {1600, 4040}}));
}

TEST_F(PlaybackEngineFixture, PlaybackFollowingAudioWaitsTheFullGap) {
    Open({{0, false}, {500, false}, {1000, false}, {4000, false}, {4040, false}});
    engine.GoFirst();
    engine.SetAudioFollow(true);
    auto shown = PlayRealTime(*this, 4000);
    using P = std::pair<uint32_t, int64_t>;
    // Following audio, the 3000 ms gap is waited in full: 560 + 3000 = 3560.
    EXPECT_EQ(shown, (std::vector<P>{{40, 500}, {560, 1000}, {3560, 4000}, {3600, 4040}}));
}

TEST_F(PlaybackEngineFixture, PlaybackBehindByMoreThan100MsSkipsImages) {
    std::vector<Record> records;
    // Records every 40 ms from 0 to 3000 ms.
    for (uint64_t t = 0; t <= 3000; t += 40) records.push_back({t, false});
    Open(records);
    engine.GoFirst();
    // The machine stalls for a second after the second tick.
    auto shown = PlayRealTime(*this, 400, 80, 1000);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], (std::pair<uint32_t, int64_t>{40, 40}));
    // The tick at 80 ms reads the clock as 80 + 1000 = 1080.
    EXPECT_EQ(shown[1].first, 1080u);
    EXPECT_EQ(shown[1].second, 1080) << "skipped until the record time is no longer behind";
}

TEST_F(PlaybackEngineFixture, ALagOfExactly100MsSkipsNothing) {
    // Playback starts at record 0. After 200 ms, record 100 is exactly 100 ms late, which is still
    // shown.
    Open({{0, false}, {100, false}, {200, false}});
    engine.GoFirst();
    engine.StartPlay();
    clock.now += 200;
    engine.OnTimer();
    EXPECT_EQ(Now(), 100);

    // GoFirst and a new StartPlay restart the pacing from the current clock.
    engine.GoFirst();
    engine.StartPlay();
    clock.now += 201;
    engine.OnTimer();
    EXPECT_EQ(Now(), 200) << "101 ms behind: the next image is skipped";
}

TEST_F(PlaybackEngineFixture, CatchUpIsBoundedPerTick) {
    std::vector<Record> records;
    // 12000 records one millisecond apart, so one tick 11000 ms late could skip almost all of them
    // without the bound.
    for (uint64_t t = 0; t < 12000; t += 1) records.push_back({t, false});
    Open(records);
    engine.GoFirst();
    engine.StartPlay();
    clock.now += 11000;
    engine.OnTimer();
    // One tick makes the first step plus at most kMaxCatchUpPerTick skips.
    EXPECT_EQ(Now(), 1 + vg::browser::kMaxCatchUpPerTick) << "one tick skips a bounded number of images";
    clock.now += 40;
    engine.OnTimer();
    EXPECT_GT(Now(), 1 + 2 * vg::browser::kMaxCatchUpPerTick) << "the next tick goes on catching up";
}

TEST_F(PlaybackEngineFixture, RealTimePlaybackShowsTheNewestImage) {
    // The second record is the last, so catching up ends on it and it must be drawn.
    Open({{0, false}, {40, false}});
    engine.GoFirst();
    engine.StartPlay();
    const int before = view.shown;
    clock.now += 40;
    engine.OnTimer();
    EXPECT_EQ(Now(), 40);
    EXPECT_EQ(view.shown, before + 1) << "the last image is drawn, not only made current";
}

TEST_F(PlaybackEngineFixture, PlaybackThatCatchesUpWithTheNewestImageShowsIt) {
    Open(Pattern("uuuuu"));
    engine.GoFirst();
    engine.StartPlay();
    // At 10000 ms, every record in the one-second pattern is due.
    clock.now += 10000;  // far behind: the catch-up runs into the end of the recording
    engine.OnTimer();
    EXPECT_EQ(Index(), 4);
    EXPECT_EQ(view.lastLength, Block(4).size()) << "the newest image is drawn, not only made current";
}

TEST_F(PlaybackEngineFixture, SpeedSliderStepsImagesPerTick) {
    Open(Pattern("uuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"));  // 30 images
    struct Case {
        int speed, start, ticks, expected;
    } cases[] = {
        {4, 0, 3, 1}, {4, 0, 9, 3}, {1, 0, 6, 1}, {1, 0, 5, 0}, {3, 0, 8, 2},   // one image every 7 - m ticks
        {5, 0, 2, 2}, {7, 0, 1, 3}, {20, 0, 1, 16},                           // m - 4 images a tick
        {-20, 29, 1, 13}, {-4, 29, 3, 28},
        {-20, 3, 1, 3},   // the start reached: back to where playback began
        {20, 20, 1, 20},  // the end reached likewise
    };
    for (const Case& c : cases) {
        // A fresh slow-step count: run at the slowest speed until it steps once.
        GoIndex(0);
        host.speed = 1;
        // At most ten slow ticks, more than the six needed at speed 1.
        for (int i = 0; i < 10 && Index() == 0; ++i) engine.OnTimer();
        ASSERT_EQ(Index(), 1);
        GoIndex(c.start);
        engine.StartPlay();
        host.speed = c.speed;
        for (int i = 0; i < c.ticks; ++i) engine.OnTimer();
        EXPECT_EQ(Index(), c.expected) << "speed " << c.speed << " from " << c.start << ", " << c.ticks << " ticks";
        engine.StopPlay();
    }
    EXPECT_EQ(host.timer, 0);
    EXPECT_FALSE(engine.IsPlaying());
}

TEST_F(PlaybackEngineFixture, DraggingTheStripMovesOneImagePerPixel) {
    Open(Pattern("uuuuuuuuuuuuuuuuuuuu"));
    GoIndex(15);
    const int shownBefore = view.shown;
    engine.OnLButtonDown(100, 5);
    // Offsets are measured from the press point against the record current at the press. Ten
    // pixels right from 15 gives 5, and 4 pixels right (104) gives 11.
    engine.OnMouseMove(110, 5);
    EXPECT_EQ(Index(), 5) << "dragging right moves back";
    engine.OnMouseMove(104, 5);
    EXPECT_EQ(Index(), 11) << "dragging left moves forward";
    // 100 pixels right of 15 is clamped at record 0.
    engine.OnMouseMove(200, 5);
    EXPECT_EQ(Index(), 0) << "fewer at the start";
    EXPECT_EQ(view.shown, shownBefore) << "the view is not updated during the drag";
    // Each of the three moves erased the strip.
    EXPECT_GE(host.stripErased, 3);
    engine.OnLButtonUp();
    EXPECT_EQ(view.shown, shownBefore + 1);
    // After release, moves no longer navigate.
    engine.OnMouseMove(100, 5);
    EXPECT_EQ(Index(), 0) << "no drag after the release";
}

TEST_F(PlaybackEngineFixture, StripShowsNoDataBeyondTheRecords) {
    Open({{0, false, 0}, {1000, false, 160}, {2000, true, 1600}, {3000, true, 16000}, {4000, false, 32}});
    GoIndex(2);
    // A strip 20 wide has a half of 10, and the current record 2 is drawn at x = 10.
    const vg::browser::StripLayout s = engine.BuildStrip(20, 100);
    EXPECT_EQ(s.half, 10);
    EXPECT_EQ(s.noDataLeftEnd, 8);
    EXPECT_EQ(s.noDataLeftOrigin, 8);
    EXPECT_EQ(s.startX, 8);
    ASSERT_EQ(s.columns.size(), 4u);
    EXPECT_EQ(s.columns[1].x, 10) << "the current record falls on the middle";
    EXPECT_EQ(s.columns[0].y, 100 - 10 - 4);
    EXPECT_EQ(s.columns[1].y, 4) << "at least 4";
    // (3 * 155) % 256 = 465 % 256 = 209.
    EXPECT_EQ(s.columns[1].red, (3 * 155) % 256) << "colour of sequence 3";
    EXPECT_EQ(s.columns[3].red, (4 * 155) % 256);
    EXPECT_EQ(s.noDataRightStart, 12);
    // C++ integer % keeps the dividend's sign, so the right origin stays negative.
    EXPECT_EQ(s.noDataRightOrigin, -8) << "remainder with the sign of the dividend";

    GoIndex(4);
    // In a strip 6 wide, the last record, 4, sits at the middle, x = 3. Four records on its left
    // fill the left half, and the no-data area starts right at 3.
    const vg::browser::StripLayout narrow = engine.BuildStrip(6, 50);
    EXPECT_EQ(narrow.noDataLeftEnd, 0) << "enough records on the left";
    EXPECT_EQ(narrow.startX, 0);
    EXPECT_EQ(narrow.columns.back().x, 3);
    EXPECT_EQ(narrow.noDataRightStart, 3);
}

TEST(RepairedArchiveFolder, OnlyTheLastFolderNameChanges) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/db/Archives/Lobby_2/2026-03-01-12-00Corrupt/Lobby_2.pqz", "/db/Archives/Lobby_2/2026-03-01-12-00Repaired"},
        {"/Corrupt/x/2026-03-01-12-00/Lobby_2.pqz", ""},
        {"/Corrupt/CorruptCorrupt/a.pqz", "/Corrupt/RepairedRepaired"},
        {"a.pqz", ""},
    };
    // Every "Corrupt" in the last folder name becomes "Repaired" and earlier folders stay as they
    // are. A last folder without it, or a path with no folder, gives an empty string.
    for (const Case& c : cases) EXPECT_EQ(vg::browser::RepairedArchiveFolder(c.path), c.expected) << c.path;
}

struct PlaybackArchiveFixture : PlaybackEngineFixture {
    // A damaged database in an archive folder marked "Corrupt".
    std::string MakeDamaged() {
        folder = dir / "Archives/Lobby_2/2026-03-01-12-00Corrupt";
        std::filesystem::create_directories(folder);
        // A 4096-byte filler file in place of the index makes the database damaged.
        std::ofstream(folder + "/Lobby_2.pqz") << std::string(4096, 'x');
        return folder + "/Lobby_2.pqz";
    }
    std::string folder;
};

TEST_F(PlaybackArchiveFixture, RepairIsOfferedOnlyForADamagedDatabase) {
    // The last argument 1 opens by file path, which here names a file that does not exist.
    EXPECT_EQ(engine.OpenDatabase(dir / "missing/Lobby_2.pqz", 0, "", 0, 0, 1), 0);
    EXPECT_EQ(host.repairQuestions, 0) << "a missing database is not damaged";
    const std::string path = MakeDamaged();
    host.repairAnswer = false;
    EXPECT_EQ(engine.OpenDatabase(path, 0, "", 0, 0, 1), 0);
    EXPECT_EQ(host.repairQuestions, 1);
    EXPECT_FALSE(engine.IsBusy()) << "busy only while asking";
    host.repairAnswer = true;
    // No repair function is set, so RunRepair returns false and the failure is reported.
    EXPECT_EQ(engine.OpenDatabase(path, 0, "", 0, 0, 1), 0);
    EXPECT_EQ(host.repairFailedMessages, 1) << "a failed repair is reported";
    EXPECT_TRUE(std::filesystem::exists(folder)) << "and renames nothing";
}

// A database that does not open for want of its index: repaired when image files of it remain
// (a rebuild that stopped leaves them as working files), said to be missing when nothing is there.
TEST_F(PlaybackArchiveFixture, AMissingIndexIsRepairedOnlyWhenItsImagesRemain) {
    const std::string path = WriteDatabase(dir.Path(), Pattern("uuu"));
    const std::string folder = path.substr(0, path.rfind('/'));
    // With the index removed and the .pic image files renamed to .chk working files, the images
    // remain for a rebuild.
    std::filesystem::remove(path);
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".pic") std::filesystem::rename(e.path(), std::filesystem::path(e.path()).replace_extension(".chk"));
    host.repairAnswer = false;
    EXPECT_EQ(engine.OpenDatabase(path, 0, "", 0, 0, 1), 0);
    EXPECT_EQ(host.repairQuestions, 1) << "working files remain: the repair is offered";
    EXPECT_TRUE(host.missingPaths.empty());

    struct Case {
        const char* what;
        std::string path;
    } nothing[] = {{"an empty folder", dir / "empty/Lobby_2.pqz"}, {"no folder", dir / "gone/Lobby_2.pqz"}};
    std::filesystem::create_directories(dir / "empty");
    // The name begins with Lobby_2 but belongs to Lobby_20, so it does not count as an image of
    // this database.
    std::ofstream(dir / "empty/Lobby_20_00001.pic") << "another camera's";
    for (const Case& c : nothing) {
        host.missingPaths.clear();
        EXPECT_EQ(engine.OpenDatabase(c.path, 0, "", 0, 0, 1), 0) << c.what;
        EXPECT_EQ(host.repairQuestions, 1) << c.what << ": no repair offered";
        EXPECT_EQ(host.missingPaths, std::vector<std::string>{c.path}) << c.what;
    }
    EXPECT_FALSE(vg::HasImageFilesOf(dir / "empty/Lobby_2.pqz"));
    EXPECT_TRUE(vg::HasImageFilesOf(path));
    // The images of the database "Lobby_2_1" beside it are not this database's to rebuild from.
    std::ofstream(dir / "empty/Lobby_2_1_00001.pic") << "camera 1 of the device Lobby_2";
    std::ofstream(dir / "empty/Lobby_2_1_00002.chk") << "camera 1 of the device Lobby_2";
    EXPECT_FALSE(vg::HasImageFilesOf(dir / "empty/Lobby_2.pqz"));
    EXPECT_TRUE(vg::HasImageFilesOf(dir / "empty/Lobby_2_1.pqz"));
}

// A database whose repair did not finish, on a read-only medium or share: it cannot be repaired
// there, so it opens for reading with the images its index holds, by camera and by file, and the
// window is told that it is incomplete and why; no repair is offered. Where it can be written, the
// repair is offered as before.
TEST_F(PlaybackArchiveFixture, AnUnfinishedRepairOnAReadOnlyFolderOpensWithWhatItsIndexHolds) {
    const std::string path = WriteDatabase(dir.Path(), Pattern("uumuu"));
    // The rebuild mark beside the index flags an unfinished repair.
    std::ofstream(vg::ImageDatabase::RebuildMarkPath(path)).close();
    const std::string view = dir / "medium";
    std::filesystem::create_directories(view);
    // The read-only mount is made in a child process so the test process keeps its own view. Exit
    // code 77 means skip, and 2 to 5 name the failing check.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!vg::test::ViewReadOnly(dir.Path(), view)) ::_exit(77);
        const std::string file = view + "/Lobby_2/Lobby_2.pqz";
        if (engine.OpenDatabase(view, 2, "Lobby", 0, 0, 0) != 1 || engine.GetImageCount() != 5) ::_exit(2);
        if (engine.OpenDatabase(file, 0, "", 0, 0, 1) != 1 || engine.GetImageCount() != 5) ::_exit(3);
        // Both opens report the file as incomplete with EROFS.
        const std::vector<std::pair<std::string, int>> told{{file, EROFS}, {file, EROFS}};
        if (host.incomplete != told) ::_exit(4);
        ::_exit(host.repairQuestions == 0 && host.openFailures.empty() ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this process may not make a mount namespace and a read-only mount";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2, 3: the open by camera, by file; 4: what the window was told; 5: a repair offered";
    // The writable copy has the same mark, so a repair is offered; with no repair function the
    // open fails.
    EXPECT_EQ(engine.OpenDatabase(path, 0, "", 0, 0, 1), 0);
    EXPECT_EQ(host.repairQuestions, 1) << "where it can be written, its repair is offered";
    EXPECT_TRUE(host.incomplete.empty());
}

TEST_F(PlaybackArchiveFixture, ARepairedArchiveFolderIsRenamedWithoutReplacing) {
    const std::string path = MakeDamaged();
    host.repair = [&](const std::string& p) {
        std::filesystem::remove(p);
        WriteDatabase(dir.Path(), Pattern("uu"));
        std::filesystem::rename(dir / "Lobby_2/Lobby_2.pqz", p);
        for (auto& e : std::filesystem::directory_iterator(dir / "Lobby_2"))
            std::filesystem::rename(e.path(), folder + "/" + e.path().filename().string());
        return true;
    };
    // With the archive folder set, a successful repair renames the folder to its Repaired name and
    // opens from there.
    engine.SetArchiveFolder(true);
    ASSERT_EQ(engine.OpenDatabase(path, 0, "", 0, 0, 1), 1);
    const std::string repaired = dir / "Archives/Lobby_2/2026-03-01-12-00Repaired";
    EXPECT_TRUE(std::filesystem::exists(repaired + "/Lobby_2.pqz"));
    EXPECT_EQ(engine.Database()->GetFilePath(), repaired + "/Lobby_2.pqz");
    EXPECT_EQ(host.repairedPath, path);
}

TEST_F(PlaybackArchiveFixture, AnExistingRepairedFolderIsNeverReplaced) {
    const std::string path = MakeDamaged();
    const std::string repaired = dir / "Archives/Lobby_2/2026-03-01-12-00Repaired";
    std::filesystem::create_directories(repaired);
    std::ofstream(repaired + "/keep.txt") << "keep";
    // The repair succeeds, but the Repaired name is taken, so the folder is not renamed over it.
    host.repair = [&](const std::string& p) {
        std::filesystem::remove(p);
        return true;
    };
    engine.SetArchiveFolder(true);
    engine.OpenDatabase(path, 0, "", 0, 0, 1);
    EXPECT_TRUE(std::filesystem::exists(repaired + "/keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder)) << "the archive keeps its name";
}

// A folder under base whose camera database "Lobby_2" has an index path of `bytes` bytes.
std::string RootForIndexBytes(const std::string& base, size_t bytes) {
    return vg::test::FolderForIndexBytes(base, "Lobby_2", bytes);
}

// The daily archive and the setting aside of a damaged database, of a database whose folder is
// the longest a camera may be given: both open in playback with every image, also once a repair
// renamed the damaged one's folder. A folder given before that limit (the longest the index
// library opens) keeps its database whole where it is instead of a daily archive playback
// could not open; a damaged one there still goes aside, and playback says why it cannot open it.
TEST_F(PlaybackArchiveFixture, ArchivesOpenWithEveryImageOrTheirPathIsSaidTooLong) {
    namespace fs = std::filesystem;
    // The canonical path makes the measured byte counts those of the real path.
    const std::string base = fs::canonical(dir.Path()).string();
    std::vector<std::string> reports;
    vg::ImageDbEnv::Current().report = [&](const std::string& text) { reports.push_back(text); };
    // The hook captures reports by reference, so it must be reset before reports goes away,
    // including on an early return.
    struct ResetEnv {  // also when an assertion ends the test: the hook refers to reports
        ~ResetEnv() { vg::ImageDbEnv::Reset(); }
    } resetEnv;
    const auto images = [] {
        std::string marks(40, 'u');
        // Forty records with records 7 and 8 marked.
        marks[7] = marks[8] = 'm';
        return Pattern(marks);
    }();
    auto archive = [&](const std::string& root, bool damaged, bool write = true) {
        if (write) WriteDatabase(root, images);
        vg::ImageDatabase db;
        db.SetPath(root, 2, "Lobby");
        db.SetDamaged(damaged ? 1 : 0);
        // Asserted as 1 when the archive is made and 0 when it is refused.
        return db.Archive();
    };
    auto archiveFolders = [](const std::string& root) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root + "Archives/Lobby_2")) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // The folder leaves room under kMaxIndexPathBytes for an archive folder name of the longest
    // length plus 10 bytes.
    const std::string longest = RootForIndexBytes(base + "/a", vg::kMaxIndexPathBytes - 10 - vg::kMaxArchiveFolderNameBytes);
    // The camera's own index path is exactly at the limit allowed to a camera.
    ASSERT_EQ(vg::CameraIndexPathLimit(longest, "Lobby_2"), vg::IndexPathBytes(vg::CameraIndexPath(longest, "Lobby_2")));
    ASSERT_EQ(archive(longest, false), 1);
    // One normal archive and one damaged one give the two folders below.
    ASSERT_EQ(archive(longest, true), 1);
    const std::vector<std::string> archived = archiveFolders(longest);
    ASSERT_EQ(archived.size(), 2u);
    for (const std::string& folder : archived) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(engine.OpenDatabase(folder + "/Lobby_2.pqz", 0, "", 0, 0, 1), 1);
        EXPECT_EQ(engine.Database()->GetImageCount(), images.size());
        const std::string repaired = vg::browser::RepairedArchiveFolder(folder + "/Lobby_2.pqz");
        if (!repaired.empty()) {
            // Renaming the damaged archive's folder to Repaired must keep its index within the
            // limit.
            EXPECT_LE(vg::IndexPathBytes(repaired + "/Lobby_2.pqz"), vg::kMaxIndexPathBytes);
        }
    }
    EXPECT_TRUE(host.openFailures.empty());

    // Here the camera's index path alone already uses the whole limit, so no archive folder fits.
    const std::string legacy = RootForIndexBytes(base + "/b", vg::kMaxIndexPathBytes);
    reports.clear();
    EXPECT_EQ(archive(legacy, false), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("not archived: the path of its archive's index"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(" 530 bytes long"), std::string::npos) << reports[0];
    ASSERT_EQ(engine.OpenDatabase(legacy, 2, "Lobby", 0, 0, 0), 1) << "whole where it was";
    EXPECT_EQ(engine.Database()->GetImageCount(), images.size());
    engine.CloseDatabase();
    // The damaged database still goes aside; false reuses the database already written.
    ASSERT_EQ(archive(legacy, true, false), 1);
    const std::string damaged = archiveFolders(legacy).at(0) + "/Lobby_2.pqz";
    // Chosen while the camera's database is on screen: refused before anything changes, so the
    // window goes on showing the camera's picture where it stood.
    WriteDatabase(legacy, images);
    ASSERT_EQ(engine.OpenDatabase(legacy, 2, "Lobby", 0, 0, 0), 1);
    engine.GoLast();
    const std::string camera = engine.Database()->GetFilePath();
    const uint64_t shownAt = engine.GetCurrentTime();
    const size_t states = host.openStates.size();
    ASSERT_GT(view.lastLength, 0u);
    // The open is refused with the path and its byte count, and the shown database, time and
    // picture stay as they were.
    EXPECT_EQ(engine.OpenDatabase(damaged, 0, "", 0, 0, 1), 0);
    EXPECT_TRUE(engine.IsOpen());
    EXPECT_EQ(engine.Database()->GetFilePath(), camera);
    EXPECT_EQ(engine.GetCurrentTime(), shownAt);
    EXPECT_GT(view.lastLength, 0u) << "the picture on screen was taken away";
    EXPECT_EQ(host.openStates.size(), states) << "nothing was opened or closed";
    EXPECT_EQ(host.pathsTooLong, (std::vector<std::pair<std::string, size_t>>{{damaged, vg::IndexPathBytes(damaged)}}));
    EXPECT_GT(vg::IndexPathBytes(damaged), vg::kMaxIndexPathBytes);
    EXPECT_TRUE(host.openFailures.empty());
    EXPECT_EQ(host.repairQuestions, 0) << "a rebuild could not make an index there either";
}

TEST_F(PlaybackEngineFixture, CountImagesCountsTheClosedRange) {
    Open(Pattern("uuuuu"));
    // The range is closed: 1000 to 3000 ms holds records 1, 2 and 3. A reversed range counts
    // nothing.
    EXPECT_EQ(engine.CountImages(BaseTime() + 1000 * kMs, BaseTime() + 3000 * kMs), 3u);
    EXPECT_EQ(engine.CountImages(BaseTime() + 3000 * kMs, BaseTime() + 1000 * kMs), 0u);
}

}  // namespace
