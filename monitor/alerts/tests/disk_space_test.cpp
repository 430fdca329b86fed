// The periodic disk-space work over an injected free-space table and fake cameras.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <utility>

#include "AlertPeers.h"
#include "common/base/CLogFile.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/imagedb/ImageStore.h"
#include "monitor/alerts/DiskSpaceWork.h"
#include "monitor/alerts/TimerDuties.h"
#include "monitor/camera/CameraChannel.h"
#include "platform/LanguageLibrary.h"
#include "platform/tests/SmallTmpfs.h"

using namespace alerts_test;

namespace {

struct FakeCamera : upkeep::DiskCamera {
    std::string key, name, path;
    std::string archivePath;  // empty: beside the database
    bool configured = true;
    double mib = 10;
    bool hasArchive = false;
    int purges = 0, shrinks = 0, shown = 0, cleared = 0;
    bool cutFails = false;
    bool tooFew = false;        // the database holds no image or one
    bool cutRequested = false;  // a store failed for want of space
    double freedByCut = 0;
    uint32_t removes = 5;       // images a cut removes
    double bytesPerSecond = 0;  // what it lately stored
    double bytesPerImage = 0;   // one of its images
    upkeep::CutRoom cutRoom{-1, -1};  // the room the last cut was asked to free
    bool Configured() const override { return configured; }
    std::string Key() const override { return key; }
    std::string Name() const override { return name; }
    std::string DatabaseFolder() const override { return path; }
    std::string ArchiveFolder() const override { return archivePath.empty() ? path : archivePath; }
    double DatabaseMiB() override { return mib; }
    bool PurgeArchives() override {
        ++purges;
        return hasArchive;
    }
    double WriteBytesPerSecond() override { return bytesPerSecond; }
    double BytesPerImage() override { return bytesPerImage; }
    Cut ShrinkDatabase(const upkeep::CutRoom& room) override {
        ++shrinks;
        cutRoom = room;
        if (tooFew) return {false, true, 0, 0};
        if (cutFails) return {};
        mib -= freedByCut;
        held = true;
        return {true, false, shrinks * 95, removes};
    }
    void ShowShortOfDisk() override { ++shown; }
    void ClearShortOfDisk() override { ++cleared; }
    bool TakeCutRequest() override { return std::exchange(cutRequested, false); }
    LastStore lastStore = LastStore::kWorked;  // how its last store went
    LastStore LastStoreResult() override { return lastStore; }
    uint64_t stored = 0;  // bytes its stores wrote
    uint64_t StoredBytes() override { return stored; }
    bool held = false;  // a cut holds its limit
    bool LiftHold() override { return std::exchange(held, false); }
    std::optional<double> settingGrowth;  // what its setting still keeps; none: no limit
    std::optional<double> SettingGrowthBytes() override { return settingGrowth; }
};

struct DiskFixture : ::testing::Test {
    std::map<std::string, upkeep::DriveSpace> table;  // path -> drive; missing: unmounted
    std::vector<std::string> mails, sms, calls;
    std::unique_ptr<upkeep::CDiskSpaceWork> work;
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    double now = 1000;  // the work's monotonic clock, in seconds

    void SetUp() override {
        upkeep::CDiskSpaceWork::Hooks hooks;
        hooks.release = [this] { calls.push_back("release"); };
        hooks.reconnect = [this] { calls.push_back("reconnect"); };
        hooks.mail = [this](const std::string& t) { mails.push_back(t); };
        hooks.sms = [this](const std::string& t) { sms.push_back(t); };
        hooks.seconds = [this] { return now; };
        hooks.freeSpace = [this](const std::string& path) -> std::optional<upkeep::DriveSpace> {
            auto it = table.find(path);
            if (it == table.end()) return std::nullopt;
            return it->second;
        };
        work = std::make_unique<upkeep::CDiskSpaceWork>(hooks);
    }
    FakeCamera& Add(const std::string& name, const std::string& path) {
        cameras.push_back(std::make_unique<FakeCamera>());
        cameras.back()->key = cameras.back()->name = name;
        cameras.back()->path = path;
        return *cameras.back();
    }
    std::vector<upkeep::DiskCamera*> List() {
        std::vector<upkeep::DiskCamera*> list;
        for (auto& c : cameras) list.push_back(c.get());
        return list;
    }
    void Run() {
        std::vector<upkeep::DiskCamera*> list;
        for (auto& c : cameras) list.push_back(c.get());
        mails.clear();
        sms.clear();
        calls.clear();
        work->Run(list);
    }
};

const std::string kLow = vg::LoadResString(156);

// The recorder's language library for the log texts, for the length of one test.
struct ScopedLanguage {
    vg::LanguageLibrary library;
    const bool loaded = library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll");
    ScopedLanguage() { vg::LanguageLibrary::SetCurrent(&library); }
    ~ScopedLanguage() { vg::LanguageLibrary::SetCurrent(nullptr); }
};

// A daily log in a folder of its own, and how many of its lines say something.
struct TestLog {
    fs::path dir;
    vg::CLogFile log;
    explicit TestLog(fs::path folder) : dir(std::move(folder)) { log.SetFolder(dir.string() + "/", 30); }
    size_t LinesSaying(const std::vector<std::string>& texts) const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::ifstream f(e.path());
            for (std::string line; std::getline(f, line);)
                n += std::any_of(texts.begin(), texts.end(),
                                 [&](const std::string& t) { return line.find(t) != std::string::npos; });
        }
        return n;
    }
};

// The camera these tests record with: device 00408C000001, camera 1 (or another of its cameras),
// its database under databasePath ("<databasePath><key>/").
void LoadCamera(CCameraChannel& channel, const std::string& databasePath, const std::string& programFolder,
                CDeviceDriver* driver = nullptr, const std::string& keys = "", int camera = 1) {
    channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Hof\nIPAddress=127.0.0.1\nDatabasePath" +
                                                std::to_string(camera) + "=" + databasePath + "\n" + keys),
                         vg::ProfileFile(), programFolder, "00408C000001", camera, driver);
}

// A 40 kB record that begins like a JPEG, as the store checks.
std::vector<uint8_t> RecordedPicture() {
    std::vector<uint8_t> jpeg(40000, 0x55);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
    return jpeg;
}

// Stores the picture until a store fails (at most 1,000 times); returns how many were stored.
int StoreUntilItFails(CCameraChannel& channel, const std::vector<uint8_t>& jpeg) {
    int stored = 0;
    while (stored < 1000 && channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0)) ++stored;
    return stored;
}

// Bytes free on the file system of path (-1: it cannot be asked).
double FreeBytes(const std::string& path) {
    struct statvfs vfs {};
    return ::statvfs(path.c_str(), &vfs) == 0 ? double(vfs.f_bavail) * double(vfs.f_frsize) : -1.0;
}

// A channel whose cuts are counted: those tried and those made (a cut whose commit the full disk
// refuses is tried again at the next request, and said once).
struct CountedCamera : upkeep::ChannelDiskCamera {
    using ChannelDiskCamera::ChannelDiskCamera;
    int tried = 0, made = 0;
    Cut ShrinkDatabase(const upkeep::CutRoom& room) override {
        ++tried;
        const Cut cut = ChannelDiskCamera::ShrinkDatabase(room);
        made += cut.done;
        return cut;
    }
};

// What a test on a small disk of its own needs: the recorder's texts, a folder with the mount
// point and a daily log, and the other program that fills the disk.
struct SmallDiskTest {
    ScopedLanguage language;
    fs::path dir;
    std::string mnt;
    TestLog log;
    const std::string filler = std::string(VIGIL_SOURCE_DIR) + "/monitor/alerts/tests/disk_filler.py";
    explicit SmallDiskTest(const std::string& name)
        : dir(TestFolder(name)), mnt((dir / "fs").string()), log(Made(dir / "log")) {
        fs::create_directories(mnt);
    }
    // The work's hooks: its clock (seconds) and the daily log.
    upkeep::CDiskSpaceWork::Hooks Hooks(const double& now) {
        upkeep::CDiskSpaceWork::Hooks hooks;
        hooks.log = &log.log;
        hooks.seconds = [&now] { return now; };
        return hooks;
    }
    static fs::path Made(const fs::path& folder) {
        fs::create_directories(folder);
        return folder;
    }
};

// The other program (disk_filler.py) on the small disk mounted at fs, let go on every way out;
// with a pause, it tops the disk up only that long after each time it found it full.
struct OtherProgram {
    std::string stop, full;
    pid_t pid;
    OtherProgram(const SmallDiskTest& t, const std::string& fs, const std::string& pause = "")
        : stop((t.dir / "stop").string()), full((t.dir / "full").string()) {
        std::vector<std::string> args{"/usr/bin/python3", t.filler, fs + "/other.bin", stop, full};
        if (!pause.empty()) args.push_back(pause);
        pid = Spawn(args);
    }
    ~OtherProgram() { LetGo(); }
    // Whether it has filled the disk once.
    bool Filled() const {
        return WaitFor([&] { return fs::exists(full); });
    }
    // It removes its file, and the room comes back.
    void LetGo() {
        if (pid <= 0) return;
        std::ofstream(stop).put('\n');
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
};

}  // namespace

// A store that failed for want of space is cut at the next tick, sized for what the database
// grows until the next round, and the camera is marked once; a camera whose stores keep failing is not cut at
// every tick. Nobody is mailed between rounds, and no outside program is asked to let go.
TEST_F(DiskFixture, FailedStoreIsCutAtTheNextTickNotTheNextRound) {
    FakeCamera& a = Add("Door", "/e/db1/");
    FakeCamera& b = Add("Yard", "/e/db1/");
    FakeCamera& idle = Add("unset", "/e/db1/");
    idle.configured = false;
    idle.cutRequested = true;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks + b.shrinks + idle.shrinks, 0) << "no store failed";

    a.cutRequested = true;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks, 1);
    EXPECT_EQ(a.cutRoom.storeBytes, 0) << "no earlier cut to measure from, nothing known to need room";
    EXPECT_EQ(a.cutRoom.limitBytes, 0) << "between rounds only the stores count";
    EXPECT_EQ(b.shrinks + idle.shrinks, 0);
    EXPECT_EQ(a.shown, 1);
    EXPECT_TRUE(work->IsMarked("Door"));
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(sms.empty());
    EXPECT_TRUE(calls.empty());

    // Failing again right after the cut: the request waits for the spacing to pass.
    a.cutRequested = true;
    now += upkeep::CDiskSpaceWork::kCutSpacingSeconds - 1;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks, 1);
    // The database grew by 1 MiB in the 5 s since its cut (its journal refilling): the cut
    // frees that much, not that rate for the rest of the round.
    a.cutRequested = true;
    now += 1;
    a.mib += 1;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks, 2);
    EXPECT_DOUBLE_EQ(a.cutRoom.storeBytes, 1048576.0);
    EXPECT_EQ(a.shown, 1) << "marked once per shortage";
    // Over a span longer than the round, the growth is a rate: 3 MiB in 153 s is 1 MiB a round.
    a.cutRequested = true;
    now += 3 * upkeep::CDiskSpaceWork::kRoundSeconds;
    a.mib += 3;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks, 3);
    EXPECT_DOUBLE_EQ(a.cutRoom.storeBytes, 1048576.0);
}

// The engine refuses a store that would take the room it keeps free for its cuts' commits: a
// camera whose stores fail with that room still free is cut for what its stores need beyond it,
// however slowly it records (its headroom less than that room), or it would never store again.
TEST_F(DiskFixture, TheRoomTheEngineKeepsForItsCutsIsNotFreeForStores) {
    FakeCamera& slow = Add("Slow", "/e/db1/");
    slow.bytesPerSecond = 40000;  // one image of 40 kB a second
    const double kept = double(vg::ImageStore::RoomKeptFree());
    table["/e/db1/"] = {7, kept + 10000};
    slow.cutRequested = true;
    work->CutWhereStoresFail(List());
    ASSERT_EQ(slow.shrinks, 1);
    EXPECT_DOUBLE_EQ(slow.cutRoom.storeBytes, 40000 * upkeep::CDiskSpaceWork::kHeadroomSeconds - 10000);
}

// A camera that stores one image of 100 kB every 10 s needs less in its headroom than one image
// takes: with free space between the two, its failed store still frees that image. A camera
// taken along, whose stores work, gives only its share.
TEST_F(DiskFixture, AFailedStoreOfASlowCameraFreesAtLeastItsNextImage) {
    FakeCamera& slow = Add("Slow", "/e/a/");
    FakeCamera& other = Add("Other", "/e/b/");
    slow.bytesPerSecond = 10000, slow.bytesPerImage = 100000;
    other.bytesPerSecond = 10000, other.bytesPerImage = 100000;
    table["/e/a/"] = table["/e/b/"] = {7, double(vg::ImageStore::RoomKeptFree()) + 50000};
    slow.cutRequested = true;
    work->CutWhereStoresFail(List());
    ASSERT_EQ(slow.shrinks, 1);
    EXPECT_DOUBLE_EQ(slow.cutRoom.storeBytes, 100000);
    ASSERT_EQ(other.shrinks, 1);
    EXPECT_DOUBLE_EQ(other.cutRoom.storeBytes, 0);
}

// Less free than the room the engine keeps: the cut gives back what is missing of that room too,
// or the next store is refused again and recording waits for the next cut.
TEST_F(DiskFixture, ACutWithLessFreeThanTheEngineKeepsGivesBackTheMissingRoom) {
    FakeCamera& slow = Add("Slow", "/e/db1/");
    slow.bytesPerSecond = 40000;
    const double kept = double(vg::ImageStore::RoomKeptFree());
    table["/e/db1/"] = {7, kept - 30000};
    slow.cutRequested = true;
    work->CutWhereStoresFail(List());
    ASSERT_EQ(slow.shrinks, 1);
    EXPECT_DOUBLE_EQ(slow.cutRoom.storeBytes, 40000 * upkeep::CDiskSpaceWork::kHeadroomSeconds + 30000);
}

// Cameras on one file system, two of whose stores fail: the room all of them need until the next
// round (each one's headroom for its stores and its growth), less what is free already (beyond the
// room the engine keeps for its cuts), is shared by the size of their databases among them and
// the other camera there that records; a camera elsewhere is left alone. Between rounds only the stores count; the round keeps the low-space
// limit free as well (each camera's part, at most 5 % of its images, is the camera's to cap).
TEST_F(DiskFixture, CutsOfOneFileSystemShareWhatAllItsCamerasNeed) {
    const double MiB = 1048576.0;
    const double headroom = upkeep::CDiskSpaceWork::kHeadroomSeconds * MiB;  // at 1 MiB a second
    FakeCamera& a = Add("A", "/e/a/");
    FakeCamera& b = Add("B", "/e/b/");
    FakeCamera& c = Add("C", "/e/c/");     // records, its stores still work
    FakeCamera& idle = Add("I", "/e/i/");  // does not record
    FakeCamera& d = Add("D", "/other/");   // another file system
    a.mib = 300, b.mib = 100, c.mib = 200, idle.mib = 400, d.mib = 10;
    for (FakeCamera* cam : {&a, &b, &c, &d}) cam->bytesPerSecond = 1 * MiB;
    table["/e/a/"] = table["/e/b/"] = table["/e/c/"] = table["/e/i/"] = {7, 2 * MiB};
    table["/other/"] = {8, 0};
    a.cutRequested = b.cutRequested = true;
    work->CutWhereStoresFail(List());
    const double need = 3 * headroom - (2 * MiB - double(vg::ImageStore::RoomKeptFree()));
    EXPECT_DOUBLE_EQ(a.cutRoom.storeBytes, need * 300 / 600);
    EXPECT_DOUBLE_EQ(b.cutRoom.storeBytes, need * 100 / 600);
    EXPECT_DOUBLE_EQ(c.cutRoom.storeBytes, need * 200 / 600);
    EXPECT_EQ(idle.shrinks + d.shrinks, 0);
    EXPECT_EQ(a.cutRoom.limitBytes + b.cutRoom.limitBytes + c.cutRoom.limitBytes, 0);
    EXPECT_TRUE(work->IsMarked("C")) << "cut for want of space: marked with the others";

    // Enough free already: the cut frees nothing.
    table["/e/a/"].freeBytes = table["/e/b/"].freeBytes = table["/e/c/"].freeBytes = table["/e/i/"].freeBytes =
        100 * MiB;
    now += upkeep::CDiskSpaceWork::kCutSpacingSeconds;
    a.cutRequested = true;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks, 2);
    EXPECT_EQ(a.cutRoom.storeBytes, 0);

    // The round on the low file system: 230 000 000 bytes kept free for four cameras, 100 MiB
    // free, no growth: the rest is shared by size among all four.
    Run();
    const double keep = upkeep::CDiskSpaceWork::kLowBase + 4 * upkeep::CDiskSpaceWork::kLowPerCamera - 100 * MiB;
    EXPECT_DOUBLE_EQ(a.cutRoom.limitBytes, keep * 300 / 1000);
    EXPECT_DOUBLE_EQ(idle.cutRoom.limitBytes, keep * 400 / 1000);
    EXPECT_EQ(c.cutRoom.storeBytes, 0);
    // A file system the limit is out of reach on (all its databases are less than the limit's
    // need) is not cut for it: 5 % a round would only take its history.
    EXPECT_EQ(d.shrinks, 1) << "its own file system is low too";
    EXPECT_EQ(d.cutRoom.limitBytes, 0);
    EXPECT_DOUBLE_EQ(d.cutRoom.storeBytes, headroom);
}

// The cameras a failed store takes along are cut at once no more often than the one that asked:
// a camera that starts recording and fails a moment after the others were cut is cut alone.
TEST_F(DiskFixture, CamerasTakenAlongAreNotCutAgainWithinTheSpacing) {
    FakeCamera& a = Add("A", "/e/a/");
    FakeCamera& b = Add("B", "/e/b/");
    FakeCamera& late = Add("L", "/e/l/");  // starts recording after the first cut
    a.mib = b.mib = late.mib = 100;
    a.bytesPerSecond = b.bytesPerSecond = 1048576.0;
    table["/e/a/"] = table["/e/b/"] = table["/e/l/"] = {7, 0};
    a.cutRequested = true;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks, 1);
    EXPECT_EQ(b.shrinks, 1);
    EXPECT_EQ(late.shrinks, 0);

    now += 2;
    late.bytesPerSecond = 1048576.0;
    late.cutRequested = true;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(late.shrinks, 1);
    EXPECT_EQ(a.shrinks + b.shrinks, 2) << "cut 2 s ago: not again";

    now += upkeep::CDiskSpaceWork::kCutSpacingSeconds;
    b.cutRequested = true;
    work->CutWhereStoresFail(List());
    EXPECT_EQ(a.shrinks, 2);
    EXPECT_EQ(b.shrinks, 2);
    EXPECT_EQ(late.shrinks, 2);
}

// Whether the room of a cut went to another program is read from the disk: its free space fell
// by more than the recorder wrote since the cut there (the images stored, or what its files grew
// by). Such a cut is not made again, by the tick nor by the round, for a camera whose stores fail
// for want of space, whatever store slipped through meanwhile; room the recorder filled itself,
// or a while of recording since, is cut for as ever.
TEST_F(DiskFixture, ACutWhoseRoomAnotherProgramTookIsNotRepeated) {
    const double MiB = 1048576.0;
    FakeCamera& a = Add("Door", "/e/db1/");
    FakeCamera& b = Add("Yard", "/e/db1/");  // records beside it, its stores still work
    a.mib = b.mib = 100;
    a.freedByCut = b.freedByCut = 1;
    a.bytesPerSecond = a.bytesPerImage = b.bytesPerSecond = 40000;
    a.lastStore = upkeep::DiskCamera::LastStore::kNoSpace;
    table["/e/db1/"] = {1, 0};
    auto setFree = [&](double bytes) { table["/e/db1/"].freeBytes = bytes; };
    using W = upkeep::CDiskSpaceWork;
    const double band = W::kLowBase + 2 * W::kLowPerCamera + 1e6;  // under the regained limit
    auto fails = [&] {
        now += upkeep::CDiskSpaceWork::kCutSpacingSeconds;
        a.cutRequested = true;
        work->CutWhereStoresFail(List());
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        int shrinks;  // of Door
    } steps[] = {
        {"a failed store: both cut, 2 MiB free", [&] { fails(); }, 1},
        {"another program took the 2 MiB", [&] { setFree(0); fails(); }, 1},
        {"an image slipped through before it took the rest",
         [&] { a.stored += 40000, a.mib += 0.04, setFree(0); fails(); }, 1},
        {"a round on the low drive", [&] { Run(); }, 1},
        {"it gave the room back and the cameras filled it",
         [&] { a.stored += MiB, a.mib += 1, b.stored += MiB, b.mib += 1, setFree(0); fails(); }, 2},
        {"hours of recording since (the limits drop as much), the disk full",
         [&] { a.stored += 900 * MiB, b.stored += 900 * MiB, setFree(0); fails(); }, 3},
        {"taken again: its stores still work, so the round cuts it",
         [&] { setFree(0), a.lastStore = upkeep::DiskCamera::LastStore::kWorked; Run(); }, 4},
        {"the drive has room again", [&] { setFree(1e12); Run(); }, 4},
        {"a later shortage", [&] { setFree(0), a.lastStore = upkeep::DiskCamera::LastStore::kNoSpace; fails(); }, 5},
        {"another program took its room", [&] { fails(); }, 5},
        {"it let go: the drive between its limits", [&] { setFree(band); Run(); }, 5},
        // Cameras that wrote little since, and another program that took more than that once:
        // a shortage of its own, cut for before its room can be said to be taken.
        {"much later, the disk filled again", [&] { setFree(0); fails(); }, 6},
        {"and is kept full", [&] { fails(); }, 6},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(a.shrinks, step.shrinks) << step.what;
    }
    // Taken along by each cut of Door and cut by the low rounds (its stores work), never by a
    // request of Door's that was spared.
    EXPECT_EQ(b.shrinks, 7);
}

TEST_F(DiskFixture, LowDriveIsCutMarkedAndReportedOncePerShortage) {
    FakeCamera& a = Add("[Gate] Door", "/e/db1/");
    FakeCamera& b = Add("[Gate] Yard", "/e/db2/");
    FakeCamera& idle = Add("unset", "/e/db3/");
    idle.configured = false;
    table["/e/db1/"] = table["/e/db2/"] = table["/e/db3/"] = {7, 180000000};  // limit 190 000 000

    Run();
    EXPECT_EQ(calls, (std::vector<std::string>{"release", "reconnect"}));
    EXPECT_EQ(a.purges, 1);
    EXPECT_EQ(a.shrinks, 1);  // no archive to delete: cut to 95 %
    EXPECT_EQ(b.shrinks, 1);
    EXPECT_EQ(a.shown + b.shown, 2);
    EXPECT_EQ(idle.purges + idle.shrinks + idle.shown, 0);
    EXPECT_TRUE(work->IsMarked("[Gate] Door"));
    EXPECT_EQ(mails, std::vector<std::string>{kLow + "\n[Gate] Door\n[Gate] Yard\n"});
    EXPECT_EQ(sms, std::vector<std::string>{kLow + "[Gate] Door,[Gate] Yard,"});

    // Between the limits (low below 190 000 000, regained above 240 000 000): nothing happens,
    // the marks stay.
    table["/e/db1/"].freeBytes = table["/e/db2/"].freeBytes = 200000000;
    Run();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(work->IsMarked("[Gate] Yard"));

    // Low again with both marked: archives go, the header alone is sent.
    a.hasArchive = true;
    table["/e/db1/"].freeBytes = table["/e/db2/"].freeBytes = 100000000;
    Run();
    EXPECT_EQ(a.shrinks, 1);  // an archive was deleted on the drive: no cut
    EXPECT_EQ(mails, std::vector<std::string>{kLow + "\n"});
    EXPECT_EQ(sms, std::vector<std::string>{kLow});
    EXPECT_EQ(a.shown, 1);

    // Regained: marks cleared, so the next shortage reports the cameras again.
    table["/e/db1/"].freeBytes = table["/e/db2/"].freeBytes = 250000000;
    Run();
    EXPECT_FALSE(work->IsMarked("[Gate] Door"));
    EXPECT_TRUE(mails.empty());
}

TEST_F(DiskFixture, DrivesAreFileSystemsAndMissingPathsAreSkipped) {
    FakeCamera& local = Add("local", "/data/a/");
    FakeCamera& other = Add("other", "/data/b/");       // same file system as local
    FakeCamera& unmounted = Add("usb", "/media/usb/");  // not in the table: unmounted
    table["/data/a/"] = table["/data/b/"] = {1, 200000000};  // two cameras: limit 190 000 000
    Run();
    EXPECT_TRUE(calls.empty());
    // With the unmounted disk counted on the root file system the limit would be 210 000 000.
    EXPECT_EQ(unmounted.purges + unmounted.shown, 0);
    EXPECT_EQ(local.shown + other.shown, 0);

    // The databases together beyond 163840 MiB make every drive low, whatever it has free.
    local.mib = 163000;
    other.mib = 1000;
    table["/data/a/"].freeBytes = table["/data/b/"].freeBytes = 1e12;
    Run();
    EXPECT_EQ(local.shown + other.shown, 2);
    // An image count is no size: 163 840 small images are a few MiB.
    local.mib = other.mib = 5;
    Run();
    EXPECT_TRUE(calls.empty());
}

// A cut made for the databases' total leaves them just under it: the shortage, and the cameras'
// hold, last until the total is well under, or the hold would be lifted and the same cut, purge
// and warning made again every other round while the disk itself has plenty of room.
TEST_F(DiskFixture, AShortageOfTheTotalEndsOnlyWellUnderIt) {
    FakeCamera& camera = Add("Gate", "/data/a/");
    table["/data/a/"] = {1, 1e12};
    camera.mib = 164000;
    Run();
    EXPECT_EQ(camera.shown, 1);
    ASSERT_TRUE(work->IsMarked(camera.Key()));
    camera.mib = 163000;  // just under the total after the cut
    Run();
    EXPECT_TRUE(work->IsMarked(camera.Key())) << "the shortage goes on while the total is only just under";
    EXPECT_EQ(camera.cleared, 0);
    camera.mib = 100000;
    Run();
    EXPECT_FALSE(work->IsMarked(camera.Key()));
    EXPECT_EQ(camera.cleared, 1);
}

// A hold belongs to the shortage that set it and ends with it: the drive's by the drive, the
// total's only well under the total, whatever the drive's free space. Databases at 92 % of the
// total keep no drive's hold; a shortage of the total keeps its own, and a camera held for both
// waits for both.
TEST_F(DiskFixture, AHoldEndsWithTheShortageThatSetIt) {
    using W = upkeep::CDiskSpaceWork;
    const double GB = 1e9;
    struct Case {
        const char* what;
        double totalMiB;  // the databases together when the drive runs short
        double lowFree;   // the drive's free space then
        double afterMiB;  // the databases together at the round after
        bool held;        // still held after that round
        double afterFree = 90e9;  // the drive's free space then
    } cases[] = {
        {"the drive's shortage, databases at 92 % of the total", 150010, 100e6, 150010, false},
        {"the drive's shortage, databases at 73 %", 120000, 100e6, 120000, false},
        {"the total's shortage, just under it after the cut", 164000, 90 * GB, 163000, true},
        {"the total's shortage, at 92 %", 164000, 90 * GB, 150010, true},
        {"the total's shortage, well under it", 164000, 90 * GB, 140000, false},
        // A drive that never ran short ends none of it by its own limits.
        {"the total's shortage, well under it, the drive between its limits", 164000, 90 * GB, 140000, false,
         (W::kLowBase + W::kLowPerCamera + W::kRegainedBase + W::kRegainedPerCamera) / 2},
        {"both, the drive has room, the total just under it", 164000, 100e6, 163000, true},
    };
    for (const Case& c : cases) {
        SetUp();
        cameras.clear();
        FakeCamera& camera = Add("Gate", "/data/a/");
        camera.mib = c.totalMiB;
        table["/data/a/"] = {1, c.lowFree};
        Run();
        ASSERT_TRUE(camera.held) << c.what;
        camera.mib = c.afterMiB;
        table["/data/a/"].freeBytes = c.afterFree;
        Run();
        EXPECT_EQ(camera.held, c.held) << c.what;
        EXPECT_EQ(work->IsMarked("Gate"), c.held) << c.what << ": the mark goes with it";
    }
}

// The hold, which lowers what the administrator set, ends once the drive has room for what the
// settings keep with the low limit still free, also while its free space sits between the low
// and the regained limits, where the marks stay. Every camera on the drive takes its part: a
// setting's images it does not hold yet, or a round of its writes for one with no limit.
TEST_F(DiskFixture, AHoldEndsOnceTheDriveHasRoomForWhatTheSettingsKeep) {
    using W = upkeep::CDiskSpaceWork;
    const double low = W::kLowBase + 2 * W::kLowPerCamera, regained = W::kRegainedBase + 2 * W::kRegainedPerCamera;
    const double band = (low + regained) / 2;
    const double nothing = -1;  // no limit
    struct Case {
        const char* what;
        double freeBytes;    // at the round after the other program let go
        double growth;       // what the held camera's setting still keeps
        double otherGrowth;  // the other camera's
        double otherWrites;  // what the other camera writes a second
        bool lifted;
    } cases[] = {
        {"in the band, room for the setting", band, 3e6, 0, 0, true},
        {"in the band, the setting would take the low limit", band, band - low + 1e6, 0, 0, false},
        {"in the band, with the other camera's setting", band, 3e6, band - low - 2e6, 0, false},
        {"in the band, the other camera has no limit: a round of its writes", band, 3e6, nothing, 10000, true},
        {"in the band, ... and writes more than there is room for", band, 3e6, nothing, 1e6, false},
        {"a camera with no limit waits for the regained limit", band, nothing, 0, 0, false},
        {"... and ends there", regained + 1, nothing, 0, 0, true},
        {"regained: the hold ends, even for a setting the drive cannot hold", regained + 1, 1e12, 0, 0, true},
    };
    for (const Case& c : cases) {
        SetUp();
        cameras.clear();
        FakeCamera& held = Add("Door", "/e/a/");
        FakeCamera& other = Add("Yard", "/e/b/");
        table["/e/a/"] = table["/e/b/"] = {7, 0};
        held.lastStore = upkeep::DiskCamera::LastStore::kNoSpace;
        held.cutRequested = true;
        work->CutWhereStoresFail(List());
        ASSERT_TRUE(held.held) << c.what;
        other.held = false;  // taken along: only Door's hold is looked at here
        held.settingGrowth = c.growth == nothing ? std::nullopt : std::optional<double>(c.growth);
        other.settingGrowth = c.otherGrowth == nothing ? std::nullopt : std::optional<double>(c.otherGrowth);
        other.bytesPerSecond = c.otherWrites;
        table["/e/a/"].freeBytes = table["/e/b/"].freeBytes = c.freeBytes;
        Run();
        EXPECT_EQ(!held.held, c.lifted) << c.what;
        EXPECT_EQ(work->IsMarked("Door"), c.freeBytes <= regained) << c.what << ": the marks keep their two limits";
    }
}

// A database folder that is a file system of its own, short of space while the database path's
// file system has plenty: the camera's drive is its folder's, and an archive on the other file
// system frees nothing there, so the round cuts the database rather than deleting archives.
TEST_F(DiskFixture, ADatabaseFolderOfItsOwnIsItsDrive) {
    FakeCamera& own = Add("Door", "/e/db/Door_1/");
    own.archivePath = "/e/db/Archives/Door_1/";
    own.hasArchive = true;
    FakeCamera& beside = Add("Yard", "/e/db/Yard_1/");
    table["/e/db/Door_1/"] = {9, 1000};
    table["/e/db/Yard_1/"] = table["/e/db/Archives/Door_1/"] = {1, 1e12};
    Run();
    EXPECT_EQ(own.purges, 0);
    EXPECT_EQ(own.shrinks, 1);
    EXPECT_EQ(own.shown, 1);
    EXPECT_EQ(beside.shrinks + beside.shown, 0);
}

TEST_F(DiskFixture, LongSmsListIsSentInPartsThatEachBeginWithTheHeader) {
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Camera%02d", i);
        Add(name, "/e/db/");
    }
    table["/e/db/"] = {3, 1000};
    Run();
    ASSERT_GT(sms.size(), 1u);
    size_t names = 0;
    for (size_t i = 0; i < sms.size(); ++i) {
        EXPECT_EQ(sms[i].rfind(kLow, 0), 0u) << sms[i];
        if (i + 1 < sms.size()) {
            EXPECT_GT(sms[i].size(), upkeep::CDiskSpaceWork::kSmsPartLength);
        }
        EXPECT_LE(sms[i].size(), upkeep::CDiskSpaceWork::kSmsPartLength + 9);
        for (size_t at = sms[i].find("Camera"); at != std::string::npos; at = sms[i].find("Camera", at + 1)) ++names;
    }
    EXPECT_EQ(names, 20u);
}

TEST(DiskSpace, SizeFigureIsMiBOfTheDatabaseFiles) {
    const fs::path dir = TestFolder("disk_mib");
    auto write = [&](const std::string& name, size_t bytes) { std::ofstream(dir / name) << std::string(bytes, 'x'); };
    write("ABC_1.pqz", 1 << 20);
    write("ABC_1.pqz-wal", 1 << 19);
    write("ABC_1_00001.pic", 3 << 20);
    write("ABC_10_00001.pic", 7 << 20);  // another camera's key
    write("ABC_1.chk", 1 << 20);         // the writer lock is no data
    EXPECT_DOUBLE_EQ(upkeep::DatabaseFilesMiB(dir.string() + "/", "ABC_1"), 4.5);
    EXPECT_DOUBLE_EQ(upkeep::DatabaseFilesMiB((dir / "missing").string(), "ABC_1"), 0);
    // The system's free-space table: a missing path is no drive.
    const auto query = upkeep::SystemFreeSpace();
    EXPECT_TRUE(query(dir.string()).has_value());
    EXPECT_FALSE(query((dir / "unmounted").string()).has_value());
}

TEST(DiskSpace, ChannelReportsTheFilesOfItsOwnDatabaseFolder) {
    const fs::path dir = TestFolder("disk_channel");
    const std::string program = dir.string() + "/";
    CDeviceDriver driver;
    CCameraChannel channel;
    LoadCamera(channel, program + "db", program, &driver);
    // Where the image database keeps them: "<database path><key>/<key>.pqz" and its image files.
    fs::create_directories(dir / "db" / "00408C000001_1");
    std::ofstream(dir / "db" / "00408C000001_1" / "00408C000001_1.pqz") << std::string(1 << 20, 'x');
    std::ofstream(dir / "db" / "00408C000001_1" / "00408C000001_1_00001.pic") << std::string(2 << 20, 'x');
    upkeep::ChannelDiskCamera camera(channel, nullptr);
    EXPECT_DOUBLE_EQ(camera.DatabaseMiB(), 3.0);
}

TEST_F(DiskFixture, LogSaysWhatTheCutFreedOrThatItFailed) {
    ScopedLanguage language;
    ASSERT_TRUE(language.loaded);
    const fs::path dir = TestFolder("disk_cutlog");
    vg::CLogFile log;
    log.SetFolder(dir.string() + "/", 30);
    upkeep::CDiskSpaceWork::Hooks hooks;
    hooks.log = &log;
    hooks.freeSpace = [](const std::string&) { return std::optional<upkeep::DriveSpace>({1, 1000}); };
    upkeep::CDiskSpaceWork logged(hooks);
    FakeCamera& ok = Add("Door", "/e/db1/");
    ok.mib = 100;
    ok.freedByCut = 2.5;
    FakeCamera& failing = Add("Yard", "/e/db2/");
    failing.cutFails = true;
    FakeCamera& empty = Add("Porch", "/e/db3/");
    empty.tooFew = true;
    FakeCamera& enough = Add("Hall", "/e/db4/");  // the free space was enough: its cut removed nothing
    enough.removes = 0;
    logged.Run({&ok, &failing, &empty, &enough});
    std::string text;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream f(e.path());
        text.append(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_NE(text.find("Door: the image database was cut to 95 images to free disk space (5 images removed, 2.6 MB freed)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Yard: the image database could not be cut to free disk space"), std::string::npos) << text;
    EXPECT_EQ(text.find("Yard: the image database was cut"), std::string::npos) << text;
    // A database with no images yet (a recorder that has just started) was not cut, and the log
    // says why rather than that the cut failed.
    EXPECT_NE(text.find("Porch: the image database holds too few images to cut to free disk space"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Porch: the image database could not be cut"), std::string::npos) << text;
    // A cut is logged when it removed images; one that only held the count says nothing.
    EXPECT_EQ(enough.shrinks, 1);
    EXPECT_EQ(text.find("Hall:"), std::string::npos) << text;

    // Space regained: the tiles stop showing the shortage.
    hooks.freeSpace = [](const std::string&) { return std::optional<upkeep::DriveSpace>({1, 1e12}); };
    upkeep::CDiskSpaceWork regained(hooks);
    regained.Run({&ok, &failing, &empty});
    EXPECT_EQ(ok.cleared, 1);
}

// A cut that keeps failing is said once per episode of the camera, whatever asks for it (the tick
// after each failed store, the round), and each of its two problems once however they take turns:
// the episode ends when a cut of it works, when a store of it works again, or when its drive has
// regained space; a store that fails for another reason meanwhile ends nothing.
TEST_F(DiskFixture, ACutThatKeepsFailingIsSaidOncePerEpisode) {
    using LastStore = upkeep::DiskCamera::LastStore;
    ScopedLanguage language;
    ASSERT_TRUE(language.loaded);
    TestLog log(TestFolder("disk_cut_episodes"));
    upkeep::CDiskSpaceWork::Hooks hooks;
    hooks.log = &log.log;
    hooks.seconds = [this] { return now; };
    hooks.freeSpace = [this](const std::string& path) -> std::optional<upkeep::DriveSpace> { return table[path]; };
    upkeep::CDiskSpaceWork logged(hooks);
    FakeCamera& yard = Add("Yard", "/e/db1/");
    yard.cutFails = true;
    table["/e/db1/"] = {1, 0};
    auto said = [&] { return log.LinesSaying({"Yard: the image database could not be cut"}); };
    auto saidTooFew = [&] { return log.LinesSaying({"Yard: the image database holds too few images"}); };
    // Seconds of failed stores, each asking for a cut at the next tick.
    auto storesFail = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            yard.lastStore = LastStore::kNoSpace;
            yard.cutRequested = true;
            now += 1;
            logged.CutWhereStoresFail(List());
        }
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        size_t said, saidTooFew;
    } steps[] = {
        {"twelve seconds of failed stores", [&] { storesFail(12); }, 1, 0},
        {"a round meanwhile", [&] { logged.Run(List()); }, 1, 0},
        {"too few images and a failed cut in turn",
         [&] {
             for (int i = 0; i < 6; ++i) {
                 yard.tooFew = i % 2 == 0;
                 storesFail(1);
             }
             yard.tooFew = false;
         },
         1, 1},
        {"a store that failed otherwise (a lost sync), then for want of space again",
         [&] {
             yard.lastStore = LastStore::kFailed;
             now += 1;
             logged.CutWhereStoresFail(List());
             storesFail(3);
         },
         1, 1},
        {"room came back: stored again", [&] { yard.lastStore = LastStore::kWorked; now += 1; logged.CutWhereStoresFail(List()); }, 1, 1},
        {"full again", [&] { storesFail(12); }, 2, 1},
        {"a cut that works, the camera stores into its room, then a cut fails again",
         [&] {
             yard.cutFails = false;
             now += upkeep::CDiskSpaceWork::kCutSpacingSeconds;
             storesFail(1);
             yard.stored += 3 * 40000;
             yard.cutFails = true;
             now += upkeep::CDiskSpaceWork::kCutSpacingSeconds;
             storesFail(3);
         },
         3, 1},
        // A store works again, so the round's failed cut is news, but only once.
        {"rounds while the stores work", [&] { yard.lastStore = LastStore::kWorked; logged.Run(List()); logged.Run(List()); }, 4, 1},
        {"the drive regained space, then ran short again",
         [&] {
             table["/e/db1/"].freeBytes = 1e12;
             logged.Run(List());
             table["/e/db1/"].freeBytes = 0;
             logged.Run(List());
             logged.Run(List());
         },
         5, 1},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(said(), step.said) << step.what;
        EXPECT_EQ(saidTooFew(), step.saidTooFew) << step.what;
    }
    EXPECT_GT(yard.shrinks, 25) << "a cut is still tried at every request";
}

// A camera on a small file system that fills (image writes refused beyond it, free space told
// from what its files take): storing fails, the disk-space work cuts the database, the space of
// the cut images is free at once, the tile is marked short of disk space, and the next image is
// stored without anyone stepping in.
TEST(DiskSpace, RecordingResumesByItselfAfterTheCut) {
    const fs::path dir = TestFolder("disk_fills");
    const std::string program = dir.string() + "/";
    const fs::path folder = dir / "db" / "00408C000001_1";
    const double quota = 8 << 20;
    auto used = [&] {
        double bytes = 0;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            struct stat st {};
            if (::stat(it->path().c_str(), &st) == 0) bytes += double(st.st_blocks) * 512;
        }
        return bytes;
    };
    vg::ImageDbEnv::Current().writeImage = [&](int fd, const iovec* iov, int count, off_t offset) -> ssize_t {
        size_t bytes = 0;
        for (int i = 0; i < count; ++i) bytes += iov[i].iov_len;
        if (used() + double(bytes) > quota) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwritev(fd, iov, count, offset);
    };
    CDeviceDriver driver;
    CCameraChannel channel;
    LoadCamera(channel, program + "db", program, &driver);
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const std::vector<uint8_t> jpeg = RecordedPicture();
    int stored = 0;
    while (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) && stored < 1000) ++stored;
    ASSERT_GT(stored, 100);
    ASSERT_LT(stored, 1000) << "the file system never filled";
    EXPECT_TRUE(channel.IsInError());
    const double full = used();

    int repaints = 0;
    upkeep::ChannelDiskCamera camera(channel, [&] { ++repaints; });
    upkeep::CDiskSpaceWork::Hooks hooks;
    hooks.freeSpace = [&](const std::string&) { return std::optional<upkeep::DriveSpace>({1, quota - used()}); };
    upkeep::CDiskSpaceWork work(hooks);
    work.Run({&camera});
    // At least the round's 5 %, and more for the room the camera's stores need (it stored as fast
    // as it could), at most a quarter.
    EXPECT_LE(int(channel.DiskHold()), int(0.95 * stored));
    EXPECT_GE(int(channel.DiskHold()), int(0.75 * stored));
    EXPECT_EQ(channel.Settings().dbLimitCount, 0) << "the camera's own limit (none) stays as set";
    EXPECT_LT(used(), full - 4 * double(jpeg.size())) << "the cut images' space is free at once";
    EXPECT_TRUE(channel.stoppedForDisk.load());
    EXPECT_TRUE(channel.ShowsStatusText()) << "the tile shows it is short of disk space";
    EXPECT_EQ(channel.GetStatusText(), vg::LoadResString(156));
    EXPECT_GE(repaints, 1);

    EXPECT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0), 1) << "recording resumed by itself";
    channel.CloseDatabase();
    vg::ImageDbEnv::Reset();
}

using vg::test::OnSmallTmpfs;

// Another program keeps the disk of a camera's database full, taking every block that comes free:
// every store fails and asks for a cut, and the tick cuts at once. The camera has just started:
// its database holds too few images to cut, so no cut can give the stores room. The log says so
// once while that lasts; once room came back (the camera stored again) and the disk filled
// again, once more.
TEST(DiskSpace, ACutThatCannotHelpIsLoggedOncePerEpisodeWhileAnotherProgramFillsTheDisk) {
    SmallDiskTest t("disk_kept_full");
    ASSERT_TRUE(t.language.loaded);
    const int rc = OnSmallTmpfs(t.mnt, 3072, [&](const std::string& fs) {
        CCameraChannel channel;
        LoadCamera(channel, fs + "/db", fs + "/");
        if (channel.OpenDatabase() != 1) return 2;
        const std::vector<uint8_t> jpeg = RecordedPicture();
        double now = 0;
        upkeep::CDiskSpaceWork work(t.Hooks(now));
        upkeep::ChannelDiskCamera camera(channel, nullptr);
        // The lines that say a cut could not free room: it failed, or found too few images.
        auto cutProblems = [&] { return t.log.LinesSaying({"could not be cut", "too few images to cut"}); };
        // Twelve seconds of a camera storing a picture a second beside the other program.
        auto episode = [&](int round) {
            const std::string stop = (t.dir / ("stop" + std::to_string(round))).string();
            const std::string full = (t.dir / ("full" + std::to_string(round))).string();
            pid_t other = Spawn({"/usr/bin/python3", t.filler, fs + "/other.bin", stop, full});
            if (!WaitFor([&] { return fs::exists(full); })) return false;
            for (int second = 0; second < 12; ++second) {
                if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 0) return false;
                now += 1;
                work.CutWhereStoresFail({&camera});
            }
            // Room comes back: the other program lets its file go, and the camera stores again.
            std::ofstream(stop).put('\n');
            ::waitpid(other, nullptr, 0);
            if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) return false;
            now += 1;
            work.CutWhereStoresFail({&camera});
            return true;
        };
        if (!episode(1)) return 3;
        if (cutProblems() != 1) {
            std::fprintf(stderr, "first episode: %zu lines\n", cutProblems());
            return 4;
        }
        if (!episode(2)) return 5;
        if (cutProblems() != 2) {
            std::fprintf(stderr, "after the second episode: %zu lines in all\n", cutProblems());
            return 6;
        }
        channel.CloseDatabase();
        return 0;
    });
    if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs of its own";
    EXPECT_EQ(rc, 0);
}

// Another program holds the disk of a camera set to keep 20,000 images full. The first failed
// store is cut at the next tick, and the camera's limit is held at the cut's count (the log says
// so). The other program takes the room the cut freed, and the stores go on failing: the cut is
// not repeated (the log says why, once), so the history is not drained for that program. When it
// lets go, the round finds that the drive has regained space: the hold is lifted (said in the
// log), and the database holds the camera's own limit of 20,000 again.
TEST(DiskSpace, AHoldOnTheLimitEndsWhenTheDiskHasRoomAndACutWhoseRoomWasTakenIsNotRepeated) {
    SmallDiskTest t("disk_hold");
    ASSERT_TRUE(t.language.loaded);
    const int rc = OnSmallTmpfs(t.mnt, 3072, [&](const std::string& fs) {
        CCameraChannel channel;
        LoadCamera(channel, fs + "/db", fs + "/", nullptr, "DbLimitCount1=20000\n");
        if (channel.OpenDatabase() != 1) return 2;
        const std::vector<uint8_t> jpeg = RecordedPicture();
        for (int i = 0; i < 20; ++i)
            if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) return 3;
        double now = 0;
        upkeep::CDiskSpaceWork work(t.Hooks(now));
        CountedCamera camera(channel, nullptr);
        auto freeBytes = [&] { return FreeBytes(fs); };
        OtherProgram other(t, fs);
        if (!other.Filled()) return 4;
        // Thirty seconds of a camera storing a picture a second beside the other program, which
        // takes what a cut frees before the camera's next store.
        for (int second = 0; second < 30; ++second) {
            if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 0) return 5;
            now += 1;
            work.CutWhereStoresFail({&camera});
            if (!WaitFor([&] { return freeBytes() < double(jpeg.size()); })) return 6;
        }
        const size_t cuts = t.log.LinesSaying({"was cut to"}), held = t.log.LinesSaying({"image limit is held at"}),
                     taken = t.log.LinesSaying({"was taken by another program"});
        std::fprintf(stderr,
                     "30 s beside the other program: %d cuts tried, %d made, %zu logged, hold %u images, %zu hold lines, "
                     "%zu taken lines\n",
                     camera.tried, camera.made, cuts, channel.DiskHold(), held, taken);
        if (camera.made != 1 || cuts != 1 || held != 1 || taken != 1) return 7;
        if (channel.DiskHold() == 0 || channel.DiskHold() >= 20 || channel.Settings().dbLimitCount != 20000) return 8;

        // The other program lets go: the drive has room again.
        other.LetGo();
        work.Run({&camera});
        std::fprintf(stderr, "after the round with %.0f bytes free: hold %u, %zu lifted lines\n", freeBytes(),
                     channel.DiskHold(), t.log.LinesSaying({"applies again"}));
        if (channel.DiskHold() != 0 || t.log.LinesSaying({"applies again"}) != 1) return 9;
        if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) return 10;
        work.Run({&camera});
        if (t.log.LinesSaying({"applies again"}) != 1) return 11;  // said once
        channel.CloseDatabase();
        vg::ImageDatabase db;
        db.SetPath(fs + "/db/", 1, "00408C000001");
        vg::ImageInfo info;
        if (!db.Open(0, 0) || !db.ReadInfo(&info)) return 12;
        std::fprintf(stderr, "the database's count limit: %u\n", info.countLimit);
        return info.limitKind == 1 && info.countLimit == 20000 ? 0 : 13;
    });
    if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs of its own";
    EXPECT_EQ(rc, 0);
}

// A camera at its setting of 20 images on a small disk whose free space then sits between its
// low and regained limits (2 and 3 MB of 6 MB). Three times another program fills the disk: the
// failed store cuts the database and holds its limit. When the program lets go, the free space is
// still under the regained limit, but the disk has room for the setting's images with the low
// limit free: the round lifts the hold, the camera records up to its setting again, and the next
// episode's cut starts from there (before, the hold stayed and each cut went lower: 15, 11, 8).
TEST(DiskSpace, AHoldBetweenTheLimitsEndsAndNeverRatchetsDown) {
    SmallDiskTest t("disk_band");
    ASSERT_TRUE(t.language.loaded);
    const int rc = OnSmallTmpfs(t.mnt, 6144, [&](const std::string& fs) {
        CCameraChannel channel;
        LoadCamera(channel, fs + "/db", fs + "/", nullptr, "DbLimitCount1=20\n");
        if (channel.OpenDatabase() != 1) return 2;
        const std::vector<uint8_t> jpeg = RecordedPicture();
        auto store = [&](int n) {
            for (int i = 0; i < n; ++i)
                if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) return false;
            return true;
        };
        auto freeBytes = [&] { return FreeBytes(fs); };
        // Another program's file, grown until the disk has at most `leave` bytes free.
        auto fill = [&](const std::string& name, double leave) {
            std::ofstream file(fs + "/" + name, std::ios::binary | std::ios::app);
            const std::string block(4096, 'o');
            while (freeBytes() > leave && file.write(block.data(), std::streamsize(block.size())).flush()) {
            }
        };
        if (!store(20)) return 3;
        fill("ballast.bin", 2.6e6);  // between the limits with the camera at its setting
        double now = 0;
        upkeep::CDiskSpaceWork work(t.Hooks(now));
        upkeep::ChannelDiskCamera camera(channel, nullptr);
        const upkeep::CDiskSpaceWork::Limits limits = upkeep::CDiskSpaceWork::DriveLimits(1, 6144 * 1024);
        for (int episode = 1; episode <= 3; ++episode) {
            fill("other.bin", 64 * 1024);
            if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 0) return 4;
            now += 1;
            work.CutWhereStoresFail({&camera});
            const uint32_t hold = channel.DiskHold();
            fs::remove(fs + "/other.bin");
            const double free = freeBytes();
            now += upkeep::CDiskSpaceWork::kRoundSeconds;
            work.Run({&camera});
            std::fprintf(stderr, "episode %d: held at %u, %.0f bytes free at the round (limits %.0f / %.0f), hold %u after it\n",
                         episode, hold, free, limits.low, limits.regained, channel.DiskHold());
            // Cut from the setting each time, at most a quarter of it.
            if (hold < 15 || hold >= 20) return 5;
            if (free <= limits.low || free >= limits.regained) return 6;  // the round found it between the limits
            if (channel.DiskHold() != 0 || !work.IsMarked(camera.Key())) return 7;
            if (!store(int(20 - hold))) return 8;  // back to the setting
        }
        if (t.log.LinesSaying({"applies again"}) != 3) return 9;
        channel.CloseDatabase();
        vg::ImageDatabase db;
        db.SetPath(fs + "/db/", 1, "00408C000001");
        vg::ImageInfo info;
        if (!db.Open(0, 0) || !db.ReadInfo(&info)) return 10;
        std::fprintf(stderr, "at the end: %u images, count limit %u\n", info.imageCount, info.countLimit);
        return info.countLimit == 20 && info.imageCount == 20 ? 0 : 11;
    });
    if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs of its own";
    EXPECT_EQ(rc, 0);
}

// Four cameras on one disk that another program keeps full, topping it up half a second after
// each time it found it full: right after a cut, each camera stores an image into the room before
// the other program takes the rest. The free space fell by more than the cameras wrote: the cut
// is not tried again at their failed stores (before, every 5 s for each), and the log says why
// once per camera.
TEST(DiskSpace, CamerasBesideAProgramThatKeepsTheDiskFullAreCutOnce) {
    SmallDiskTest t("disk_topped_up");
    ASSERT_TRUE(t.language.loaded);
    const int rc = OnSmallTmpfs(t.mnt, 4096, [&](const std::string& fs) {
        std::vector<std::unique_ptr<CCameraChannel>> channels;
        std::vector<std::unique_ptr<CountedCamera>> diskCameras;
        std::vector<upkeep::DiskCamera*> list;
        const std::vector<uint8_t> jpeg = RecordedPicture();
        for (int n = 1; n <= 4; ++n) {
            channels.push_back(std::make_unique<CCameraChannel>());
            LoadCamera(*channels.back(), fs + "/db", fs + "/", nullptr, "", n);
            if (channels.back()->OpenDatabase() != 1) return 2;
            for (int i = 0; i < 10; ++i)
                if (channels.back()->StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) return 3;
            diskCameras.push_back(std::make_unique<CountedCamera>(*channels.back(), nullptr));
            list.push_back(diskCameras.back().get());
        }
        double now = 0;
        upkeep::CDiskSpaceWork work(t.Hooks(now));
        OtherProgram other(t, fs, "0.5");
        if (!other.Filled()) return 4;
        // Thirty seconds of each camera storing a picture a second.
        for (int second = 0; second < 30; ++second) {
            for (auto& channel : channels) channel->StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0);
            now += 1;
            const int tried = diskCameras[0]->tried;
            work.CutWhereStoresFail(list);
            if (diskCameras[0]->tried == tried) continue;
            // Each stores into the room before the other program wakes and takes the rest.
            for (auto& channel : channels) channel->StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0);
            if (!WaitFor([&] { return FreeBytes(fs) < double(jpeg.size()); })) return 5;
        }
        other.LetGo();
        int tried = 0;
        for (auto& camera : diskCameras) tried += camera->tried;
        const size_t cuts = t.log.LinesSaying({"was cut to"}), taken = t.log.LinesSaying({"was taken by another program"});
        std::fprintf(stderr, "30 s beside the other program: %d cuts tried, %zu logged, %zu taken lines\n", tried, cuts,
                     taken);
        for (auto& channel : channels) channel->CloseDatabase();
        return tried == 4 && cuts == 4 && taken == 4 ? 0 : 6;
    });
    if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs of its own";
    EXPECT_EQ(rc, 0);
}

// The limits of a drive: the fixed ones, and shares of a file system too small to ever have the
// regained limit free (a 25 MB disk with 24 MB free has room).
TEST(DiskSpace, AFileSystemSmallerThanTheLimitsHasLimitsOfItsSize) {
    using W = upkeep::CDiskSpaceWork;
    const W::Limits big = W::DriveLimits(2, 600e6);
    EXPECT_DOUBLE_EQ(big.low, W::kLowBase + 2 * W::kLowPerCamera);
    EXPECT_DOUBLE_EQ(big.regained, W::kRegainedBase + 2 * W::kRegainedPerCamera);
    EXPECT_DOUBLE_EQ(W::DriveLimits(2, 0).low, big.low) << "a size not known";
    const W::Limits small = W::DriveLimits(1, 25e6);
    EXPECT_LT(small.low, 24e6);
    EXPECT_LT(small.regained, 24e6);
    EXPECT_GT(small.regained, small.low);
}

// The daily archive pumps the window's events while it waits for the cameras, and the disk tick
// may come at any step of an archive (the recorder's repair archives a damaged database on a
// worker meanwhile too). The folder an archive is filling may be the oldest, here the only one:
// a purge at each of its steps never takes it, and what the archive holds is whole afterwards.
TEST(DiskSpace, TheArchiveBeingMadeIsNeverPurged) {
    ScopedLanguage language;
    ASSERT_TRUE(language.loaded);
    const fs::path dir = TestFolder("disk_archive_purge");
    const std::string program = dir.string() + "/";
    fs::create_directories(dir / "log");
    TestLog log(dir / "log");
    CCameraChannel channel;
    LoadCamera(channel, program + "db", program, nullptr, "ArchiveDb1=1\n");
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const std::vector<uint8_t> jpeg = RecordedPicture();
    for (int i = 0; i < 12; ++i) ASSERT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0), 1);
    channel.CloseDatabase();

    upkeep::CDiskSpaceWork::Hooks hooks;
    hooks.log = &log.log;
    hooks.freeSpace = [](const std::string&) { return std::optional<upkeep::DriveSpace>({1, 1000}); };  // low
    upkeep::CDiskSpaceWork disk(hooks);
    upkeep::ChannelDiskCamera diskCamera(channel, nullptr);
    std::vector<std::string> steps;
    vg::ImageDbEnv::Current().archiveStep = [&](const char* step) {
        steps.push_back(step);
        disk.Run({&diskCamera});  // the disk tick inside the archive
    };
    upkeep::CDailyArchive::Hooks archiveHooks;
    archiveHooks.log = &log.log;
    archiveHooks.wait = [&](int) { disk.Run({&diskCamera}); };
    upkeep::CDailyArchive archive(archiveHooks);
    upkeep::ChannelArchiveCamera archiveCamera(channel, [] {}, [] {}, 0);
    archive.Schedule(true, 0, 0, 0);
    ASSERT_TRUE(archive.RunIfDue(std::time(nullptr), {&archiveCamera}, false));
    vg::ImageDbEnv::Reset();
    EXPECT_GE(steps.size(), 4u);
    EXPECT_EQ(log.LinesSaying({"the oldest archive was deleted"}), 0u);

    const fs::path archives = dir / "db" / "Archives" / "00408C000001_1";
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(archives)) folders.push_back(e.path());
    ASSERT_EQ(folders.size(), 1u);
    vg::ImageDatabase archived;
    archived.SetFilePath((folders[0] / "00408C000001_1.pqz").string());
    ASSERT_TRUE(archived.Open(0, 0));
    EXPECT_EQ(archived.GetImageCount(), 12u);
    archived.Close();
    // A whole archive is purged as ever.
    fs::last_write_time(folders[0], fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(channel.PurgeArchives(), 1);
    EXPECT_FALSE(fs::exists(folders[0]));
}

// A real small file system that fills before the camera's first commit: nothing is in the index
// yet, so a cut by the committed count would find nothing. The failed store asks for a cut, the
// next tick makes it from the images added, their space comes free, and recording goes on.
TEST(DiskSpace, DiskThatFillsBeforeTheFirstCommitIsCutAndRecordingGoesOn) {
    const fs::path dir = TestFolder("disk_first_commit");
    const std::string mnt = (dir / "fs").string();
    fs::create_directories(mnt);
    const int rc = OnSmallTmpfs(mnt, 3072, [](const std::string& fs) {
        // No commit by the clock during the test: only the cut's own.
        vg::ImageStoreOptions options = vg::ImageStore::DefaultOptions();
        options.commitIntervalMs = 3600 * 1000;
        vg::ImageStore::SetDefaultOptions(options);
        CCameraChannel channel;
        LoadCamera(channel, fs + "/db", fs + "/");
        if (channel.OpenDatabase() != 1) return 2;
        const std::vector<uint8_t> jpeg = RecordedPicture();
        const int stored = StoreUntilItFails(channel, jpeg);
        if (stored < 10 || stored >= 1000) return 3;
        // Whatever room is left goes to another file: the index cannot take a page.
        {
            std::ofstream other(fs + "/other.bin", std::ios::binary);
            const std::string block(4096, 'o');
            while (other.write(block.data(), std::streamsize(block.size()))) {
            }
        }
        if (!channel.cutWanted.load()) return 4;  // the store failed for want of space

        upkeep::ChannelDiskCamera camera(channel, nullptr);
        upkeep::CDiskSpaceWork work({});
        work.CutWhereStoresFail({&camera});
        if (!channel.stoppedForDisk.load()) return 5;
        const int limit = int(channel.DiskHold());
        if (limit < 1 || limit >= stored) return 6;
        if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) return 7;  // recording goes on
        if (channel.GetStatusText() != vg::LoadResString(156)) return 8;
        channel.CloseDatabase();
        // What stays is in the index and reads back.
        vg::ImageDatabase db;
        db.SetPath(fs + "/db/", 1, "00408C000001");
        if (!db.Open(0, 0) || db.GetImageCount() == 0 || !db.MoveLast(true) || db.GetImageSize() != jpeg.size())
            return 9;
        return 0;
    });
    if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs of its own";
    EXPECT_EQ(rc, 0);
}

// The camera's database folder "<database path><key>/" is a small file system of its own; the
// database path's file system has plenty of room. The folder fills while the camera records:
// the cut at the next tick is sized by the folder's free space and removes images, the round
// sees the shortage, and recording goes on.
TEST(DiskSpace, ADatabaseFolderOnItsOwnSmallFileSystemIsCutWhenItFills) {
    const fs::path dir = TestFolder("disk_own_fs");
    const std::string program = dir.string() + "/";
    const fs::path folder = dir / "db" / "00408C000001_1";
    fs::create_directories(folder);
    const int rc = OnSmallTmpfs(folder.string(), 3072, [&](const std::string&) {
        CCameraChannel channel;
        LoadCamera(channel, program + "db", program);
        if (channel.OpenDatabase() != 1) return 2;
        const std::vector<uint8_t> jpeg = RecordedPicture();
        const int stored = StoreUntilItFails(channel, jpeg);
        if (stored < 10 || stored >= 1000) return 3;
        if (!channel.cutWanted.load()) return 4;  // the store failed for want of space

        upkeep::ChannelDiskCamera camera(channel, nullptr);
        if (camera.DatabaseFolder() != program + "db/00408C000001_1/") return 5;
        upkeep::CDiskSpaceWork work({});
        work.CutWhereStoresFail({&camera});
        const int limit = int(channel.DiskHold());
        if (limit < 1 || limit >= stored) return 6;  // sized by the database path's free space: 0
        if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) return 7;  // recording goes on
        upkeep::CDiskSpaceWork round({});
        round.Run({&camera});
        if (!round.IsMarked(camera.Key())) return 8;  // the round sees the shortage

        // The folder fills again and again: every cut's own commit finds room in the index's
        // log, removes images, and the camera stores again after it; it never stops for good.
        double now = 0;
        upkeep::CDiskSpaceWork::Hooks hooks;
        hooks.seconds = [&] { return now; };
        upkeep::CDiskSpaceWork ticks(hooks);
        for (int cycle = 0; cycle < 30; ++cycle) {
            int more = 0;
            while (more < 1000 && channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0)) ++more;
            if (more >= 1000 || !channel.cutWanted.load()) return 9;
            now += upkeep::CDiskSpaceWork::kCutSpacingSeconds + 1;
            ticks.CutWhereStoresFail({&camera});
            if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) != 1) {
                std::fprintf(stderr, "cycle %d: nothing stored after the cut\n", cycle);
                return 10;
            }
        }
        channel.CloseDatabase();
        return 0;
    });
    if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs of its own";
    EXPECT_EQ(rc, 0);
}

// The sizing of the cuts of one file system, in bytes: what all its cameras need until the next
// round less the free space already there, shared among the cameras cut by database size.
TEST(DiskCutSizing, SharesWhatTheFileSystemNeedsByDatabaseSize) {
    using upkeep::CutCamera;
    struct Case {
        const char* what;
        upkeep::DriveNeed drive;
        std::vector<CutCamera> cameras;
        std::vector<upkeep::CutRoom> rooms;
    } cases[] = {
        {"full, one camera: its headroom and growth", {0, 0}, {{100, 10, 5, true}}, {{15, 0}}},
        {"the free space already there counts", {12, 0}, {{100, 10, 5, true}}, {{3, 0}}},
        {"free space beyond the need: nothing for the stores", {40, 0}, {{100, 10, 5, true}}, {{0, 0}}},
        {"four cameras share one need by size, not each the whole",
         {0, 0},
         {{100, 10, 0, true}, {100, 10, 0, true}, {100, 10, 0, true}, {100, 10, 0, true}},
         {{10, 0}, {10, 0}, {10, 0}, {10, 0}}},
        {"a camera not cut takes room but frees none",
         {5, 0},
         {{300, 10, 0, true}, {100, 10, 0, true}, {400, 10, 5, false}},
         {{22.5, 0}, {7.5, 0}, {0, 0}}},
        {"the round keeps its limit free: the limit's need beside the stores'",
         {30, 100},
         {{100, 10, 5, true}, {300, 10, 5, true}},
         {{0, 20}, {0, 60}}},
        {"above the limit nothing is asked for it", {130, 100}, {{100, 10, 5, true}}, {{0, 0}}},
        {"a limit that cutting every image would not reach is not cut for",
         {0, 1000},
         {{100, 10, 0, true}, {200, 10, 0, true}},
         {{20.0 / 3, 0}, {40.0 / 3, 0}}},
        {"databases of no size share equally", {0, 0}, {{0, 4, 0, true}, {0, 4, 0, true}}, {{4, 0}, {4, 0}}},
        {"nobody cut", {0, 100}, {{100, 10, 5, false}}, {{0, 0}}},
        {"negative figures are none", {0, 0}, {{100, -10, -5, true}}, {{0, 0}}},
        {"a store that failed: at least its next image, though the free space holds its headroom",
         {12, 0},
         {{100, 10, 0, true, 20}, {100, 10, 0, true}},
         {{20, 0}, {4, 0}}},
        {"a store that failed: its share where that is more than one image",
         {0, 0},
         {{100, 10, 5, true, 4}},
         {{15, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<upkeep::CutRoom> rooms = upkeep::SizeCuts(c.drive, c.cameras);
        ASSERT_EQ(rooms.size(), c.rooms.size()) << c.what;
        for (size_t i = 0; i < rooms.size(); ++i) {
            EXPECT_DOUBLE_EQ(rooms[i].storeBytes, c.rooms[i].storeBytes) << c.what << ", camera " << i;
            EXPECT_DOUBLE_EQ(rooms[i].limitBytes, c.rooms[i].limitBytes) << c.what << ", camera " << i;
        }
    }
}

// A camera that has not recorded yet has only an empty folder where its database will be: the
// first round on a short drive has nothing to cut and says so (222), not that the cut failed.
TEST(DiskSpace, ADatabaseNotMadeYetIsNothingToCutNotACutThatFailed) {
    ScopedLanguage language;
    ASSERT_TRUE(language.loaded);
    const fs::path dir = TestFolder("disk_not_made");
    const std::string program = dir.string() + "/";
    fs::create_directories(dir / "db" / "00408C000001_1");  // new and empty
    fs::create_directories(dir / "log");
    CCameraChannel channel;
    LoadCamera(channel, program + "db", program);
    const CCameraChannel::ShrinkResult r = channel.ShrinkDatabase();
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(r.tooFew);
    EXPECT_TRUE(fs::is_empty(dir / "db" / "00408C000001_1")) << "a cut makes no database, nor any file of one";

    vg::CLogFile log;
    log.SetFolder((dir / "log").string() + "/", 30);
    upkeep::CDiskSpaceWork::Hooks hooks;
    hooks.log = &log;
    hooks.freeSpace = [](const std::string&) { return std::optional<upkeep::DriveSpace>({1, 1000}); };
    upkeep::CDiskSpaceWork work(hooks);
    upkeep::ChannelDiskCamera camera(channel, nullptr);
    work.Run({&camera});
    std::string text;
    for (const auto& e : fs::directory_iterator(dir / "log")) {
        std::ifstream f(e.path());
        text.append(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_NE(text.find("holds too few images to cut"), std::string::npos) << text;
    EXPECT_EQ(text.find("could not be cut"), std::string::npos) << text;

    // Image files without their index are a database that cannot be cut: that is no empty one.
    std::ofstream(dir / "db" / "00408C000001_1" / "00408C000001_1_00001.pic") << "x";
    EXPECT_FALSE(channel.ShrinkDatabase().tooFew);
}
