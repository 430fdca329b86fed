#pragma once
// A database with known times, values and marks, and a host that records what the engine asks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser/engine/PlaybackEngine.h"
#include "common/imagedb/ImageStore.h"
#include "platform/tests/TempFolder.h"

namespace btest {

using vg::browser::kNoTime;
constexpr uint64_t kMs = 10000;  // file-time units per millisecond
// A function, not a namespace constant: the time conversion has constants of its own that a
// static initialiser of another file may run before.
inline uint64_t BaseTime() {
    static const uint64_t base = vg::SysTime(2026, 3, 1, 12, 0, 0, 0).GetFileTime();
    return base;
}

// A small JPEG-like block whose size encodes the record (the engine never decodes it).
inline std::vector<uint8_t> Block(uint32_t n) {
    std::vector<uint8_t> v(64 + n, static_cast<uint8_t>(n));
    v[0] = 0xFF, v[1] = 0xD8, v[2] = 0xFF, v[v.size() - 2] = 0xFF, v[v.size() - 1] = 0xD9;
    return v;
}

struct Record {
    uint64_t offsetMs;
    bool marked;
    uint32_t value = 0;
};

// Writes the records of camera "Lobby" number 2 under root; returns the database file path.
inline std::string WriteDatabase(const std::string& root, const std::vector<Record>& records,
                                 const std::string& name = "Lobby", int number = 2) {
    vg::ImageDatabase db;
    db.SetPath(root, number, name);
    EXPECT_TRUE(db.Open(1, 1));
    uint32_t n = 0;
    for (const Record& r : records) {
        auto b = Block(n++);
        EXPECT_TRUE(db.AddImageAt(b.data(), static_cast<uint32_t>(b.size()), BaseTime() + r.offsetMs * kMs, r.value,
                                  r.marked ? 1 : 0));
    }
    db.Flush();
    db.Close();
    return db.GetFilePath();
}

// Records one second apart with the marks of a pattern ('m' marked, anything else not).
inline std::vector<Record> Pattern(const std::string& marks, uint64_t stepMs = 1000) {
    std::vector<Record> r;
    for (size_t i = 0; i < marks.size(); ++i) r.push_back({i * stepMs, marks[i] == 'm', static_cast<uint32_t>(i * 16)});
    return r;
}

class ManualClock : public vg::browser::SteadyClock {
public:
    uint32_t TickCount() override { return now; }
    uint32_t now = 1000;
};

struct RecordingHost : vg::browser::PlaybackHost {
    void ShowCurrentTime() override { ++timeShown; }
    void InvalidateStrip(bool erase) override { ++(erase ? stripErased : stripPainted); }
    void StopAudio() override { ++audioStops; }
    int SpeedPosition() override { return speed; }
    void StartTimer(int id, int period) override { timer = id, timerPeriod = period; }
    void StopTimer(int) override { timer = 0; }
    int UpdateEventScroll(bool enabled, int max) override {
        scrollEnabled = enabled, scrollMax = max;
        return scrollPosition;
    }
    bool CanRepair() override { return repairAvailable; }
    bool AskRepair() override {
        ++repairQuestions;
        return repairAnswer;
    }
    bool RunRepair(const std::string& path) override {
        repairedPath = path;
        return repair ? repair(path) : false;
    }
    void ShowRepairFailed() override { ++repairFailedMessages; }
    void ShowDatabaseMissing(const std::string& path) override { missingPaths.push_back(path); }
    void ShowOpenFailed(const std::string& path, uint32_t status) override { openFailures.push_back({path, status}); }
    void ShowPathTooLong(const std::string& path, size_t bytes) override { pathsTooLong.push_back({path, bytes}); }
    void ShowOpenState(bool open) override { openStates.push_back(open); }
    void ShowIncomplete(const std::string& path, int error) override { incomplete.push_back({path, error}); }

    int timeShown = 0, stripErased = 0, stripPainted = 0, audioStops = 0, speed = 0;
    int timer = 0, timerPeriod = 0;
    bool scrollEnabled = false;
    int scrollMax = -1, scrollPosition = 0;
    bool repairAvailable = true, repairAnswer = true;
    int repairQuestions = 0, repairFailedMessages = 0;
    std::string repairedPath;
    std::vector<std::string> missingPaths;
    std::vector<std::pair<std::string, uint32_t>> openFailures;
    std::vector<std::pair<std::string, size_t>> pathsTooLong;
    std::vector<bool> openStates;
    std::vector<std::pair<std::string, int>> incomplete;
    std::function<bool(const std::string&)> repair;
};

// The image view as the engine sees it: the size of the last image handed over.
struct RecordingView : vg::browser::ImageSink {
    void ShowDatabaseImage(const uint8_t* jpeg, uint32_t length, const vg::browser::PictureOrigin& = {}) override {
        ++shown;
        lastLength = jpeg ? length : 0;
    }
    void SetLiveImage(const uint8_t*, int w, int, int, const vg::browser::PictureOrigin& = {}) override { liveWidth = w; }
    int shown = 0;
    uint32_t lastLength = 0;
    int liveWidth = 0;
};

struct PlaybackEngineFixture : ::testing::Test {
    void SetUp() override {
        vg::ImageStoreOptions o = vg::ImageStore::DefaultOptions();
        o.commitIntervalMs = 20;
        vg::ImageStore::SetDefaultOptions(o);
        engine.SetImageView(&view);
    }
    void Open(const std::vector<Record>& records) {
        WriteDatabase(dir.Path(), records);
        ASSERT_EQ(engine.OpenDatabase(dir.Path(), 2, "Lobby", 0, 0, 0), 1);
    }
    // The current record as an offset in milliseconds from BaseTime().
    int64_t Now() const { return static_cast<int64_t>(engine.GetCurrentTime() - BaseTime()) / static_cast<int64_t>(kMs); }
    // The index of the current record in a one-second pattern.
    int64_t Index() const { return Now() / 1000; }
    void GoIndex(int i) { engine.GoToTime(BaseTime() + uint64_t(i) * 1000 * kMs); }

    vg::test::TempFolder dir;
    ManualClock clock;
    RecordingHost host;
    RecordingView view;
    vg::browser::PlaybackEngine engine{&host, &clock};
};

}  // namespace btest
