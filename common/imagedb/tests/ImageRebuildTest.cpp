// The rebuild from ".pic" image files: record tests, merge in time order, free-space check
// before anything is touched, cancel, a kill at any step, a second rebuild after one that
// stopped, a file that cannot be read, and a database that cannot be repaired where it lies.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "DatabaseWriterLock.h"
#include "ImageDatabase.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "TestUtil.h"
#include "WritebackErrorModel.h"
#include "common/base/JpegImage.h"
#include "platform/Event.h"
#include "platform/FileOps.h"
#include "platform/tests/ReadOnlyView.h"
#include "platform/tests/SmallTmpfs.h"

namespace vg {
namespace {

using test::Exists;
using test::FakeJpeg;
using test::ListDir;
using test::TempDir;

constexpr uint64_t kSecond = 10000000ull;
constexpr uint64_t kDay = 86400 * kSecond;
const uint64_t kNow = SysTime(2026, 6, 1, 12, 0, 0, 0).GetFileTime();

struct Rec {
    uint64_t time;
    uint32_t value;
    std::vector<uint8_t> jpeg;
    uint32_t lengthField = 0;  // 0: the JPEG's own length
};

void AppendRecord(std::vector<uint8_t>* out, const Rec& r) {
    uint8_t h[16];
    uint32_t len = r.lengthField ? r.lengthField : static_cast<uint32_t>(r.jpeg.size());
    for (int i = 0; i < 8; ++i) h[i] = static_cast<uint8_t>(r.time >> (8 * i));
    for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(len >> (8 * i));
    for (int i = 0; i < 4; ++i) h[12 + i] = static_cast<uint8_t>(r.value >> (8 * i));
    out->insert(out->end(), h, h + 16);
    out->insert(out->end(), r.jpeg.begin(), r.jpeg.end());
}

struct Progress : RebuildProgress {
    std::vector<std::string> texts;
    std::function<void(const std::string&)> onText;
    void SetText(const std::string& t) override {
        texts.push_back(t);
        if (onText) onText(t);
    }
};

struct ImageDbRebuild : ::testing::Test {
    void SetUp() override {
        ImageDbEnv& env = ImageDbEnv::Current();
        env.nowFileTime = [] { return kNow; };
        env.freeBytes = [this](const std::string&) { return freeBytes; };
        // A stand-in decoder: a block that starts and ends like a JPEG decodes.
        env.jpegDecodes = [](const uint8_t* d, uint32_t n) {
            return n >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[n - 2] == 0xFF && d[n - 1] == 0xD9;
        };
        folder = dir.path() + "/Lobby_2/";
        ASSERT_TRUE(CreateFolderTree(folder));
        db.SetPath(dir.path(), 2, "Lobby");
        db.SetCancelEventName(cancelName);
    }
    void TearDown() override { ImageDbEnv::Reset(); }
    void WritePic(const std::string& name, const std::vector<Rec>& recs) {
        std::vector<uint8_t> bytes;
        for (auto& r : recs) AppendRecord(&bytes, r);
        test::WriteAll(folder + name, bytes);
    }
    // Every image of the database as a reader plays it, each checked byte for byte.
    // sizeOf: the size the test gave the image of a value (0: FakeJpeg's own).
    std::vector<std::pair<uint64_t, uint32_t>> Contents(const std::string& path = {}, size_t (*sizeOf)(uint32_t) = nullptr) {
        ImageDatabase r;
        r.SetFilePath(path.empty() ? db.GetFilePath() : path);
        std::vector<std::pair<uint64_t, uint32_t>> out;
        if (!r.Open(0, 0)) return out;
        for (int ok = r.MoveFirst(); ok; ok = r.MoveNext()) {
            EXPECT_TRUE(r.IsMarked());
            auto j = FakeJpeg(r.GetUserValue(), sizeOf ? sizeOf(r.GetUserValue()) : 0);
            EXPECT_EQ(r.GetImageSize(), j.size());
            EXPECT_EQ(0, std::memcmp(r.GetImageData(), j.data(), j.size()));
            out.push_back({r.GetTime(), r.GetUserValue()});
        }
        return out;
    }
    // Twenty images in two files whose records interleave, and a rebuild of them cancelled (or
    // killed) halfway through its adds: the new index holds the first 9 (a killed one's in its
    // image file, its log and shared memory, which a reader finds), the rest wait in working files,
    // the mark says that the database is not whole.
    void StopARebuildHalfway(bool killed = false) {
        std::vector<Rec> a, b;
        for (uint32_t i = 1; i <= 20; ++i) (i % 2 ? a : b).push_back({kNow - (100 - i) * kSecond, i, FakeJpeg(i)});
        WritePic("Lobby_2_00001.pic", a);
        WritePic("Lobby_2_00002.pic", b);
        if (killed) {
            const int rc = test::InChild([&] {
                Progress progress;
                progress.onText = [](const std::string& t) {
                    if (t.rfind("Adding Images [50.00", 0) == 0) ::kill(::getpid(), SIGKILL);
                };
                return db.Rebuild(&progress);
            });
            ASSERT_EQ(rc, 128 + SIGKILL);
            return;
        }
        auto ev = NamedEvents::Create(cancelName, false, false);
        Progress progress;
        progress.onText = [&](const std::string& t) {
            if (t.rfind("Adding Images [50.00", 0) == 0) ev->Set();
        };
        ASSERT_EQ(db.Rebuild(&progress), 1);
        ev->Reset();
    }
    std::vector<std::string> Names(const char* ext) {
        std::vector<std::string> v;
        for (auto& n : ListDir(folder))  // image and working files, not the writer's lock file
            if (n.size() > 4 && n.substr(n.size() - 4) == ext && n.rfind("Lobby_2_", 0) == 0) v.push_back(n);
        std::sort(v.begin(), v.end());
        return v;
    }

    TempDir dir;
    std::string folder;
    ImageDatabase db;
    int64_t freeBytes = int64_t(1) << 40;
    std::string cancelName = "Pyjsbe_Elhmca_naqj!" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(ImageDbRebuild, MergesInterleavedFilesInTimeOrderAllMarked) {
    test::WriteAll(folder + "Lobby_2.pqz", {'b', 'a', 'd'});
    WritePic("Lobby_2_00001.pic", {{kNow - 50 * kSecond, 1, FakeJpeg(1)}, {kNow - 30 * kSecond, 3, FakeJpeg(3)},
                                   {kNow - 40 * kSecond, 4, FakeJpeg(4)}});
    WritePic("Lobby_2_00002.pic", {{kNow - 45 * kSecond, 2, FakeJpeg(2)}, {kNow - 10 * kSecond, 5, FakeJpeg(5)}});
    Progress progress;
    ASSERT_EQ(db.Rebuild(&progress), 1);
    auto got = Contents();
    std::vector<uint32_t> values;
    for (auto& g : got) values.push_back(g.second);
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 4, 3, 5}));
    EXPECT_TRUE(Names(".chk").empty()) << "working files are deleted once added";
    EXPECT_EQ(progress.texts.front(), "(1 of 2) /Lobby_2_00001.pic [0.00 %]");
    EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "Sorting"), progress.texts.end());
    EXPECT_EQ(progress.texts.back(), "Adding Images [100.00 %]");
    ImageDatabase r;
    r.SetFilePath(db.GetFilePath());
    ASSERT_TRUE(r.Open(0, 0));
    uint32_t limit = 0;
    EXPECT_EQ(r.GetLimitCount(&limit), 1);
    EXPECT_EQ(limit, 600000u);
}

TEST(ImageDbFiles, ImageFilesOfADatabaseAreMatchedExactly) {
    const struct {
        const char* name;
        bool ofLobby2;
    } cases[] = {
        {"Lobby_2_00001.pic", true},     {"Lobby_2_00001.chk", true},    {"Lobby_2_00001-3.chk", true},
        {"Lobby_2_123456.pic", true},    {"Lobby_2.pqz", false},         {"Lobby_2.chk", false},
        {"Lobby_2_1_00001.pic", false},  {"Lobby_2_1_00001-1.chk", false}, {"Lobby_20_00001.pic", false},
        {"Lobby_2_0001.pic", false},     {"Lobby_2_00001.jpg", false},   {"Lobby_2_00001-.chk", false},
        {"Lobby_2_00001-x.chk", false},  {"Lobby_2_.pic", false},        {"lobby_2_00001.pic", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageDatabase::IsImageFileOf(c.name, "Lobby_2"), c.ofLobby2) << c.name;
}

// One rule names every file a database writes, for everything that lists, moves or deletes them.
TEST(ImageDbFiles, EveryFileTheDatabaseWritesIsClassifiedForItsKeyOnly) {
    using K = DatabaseFileKind;
    const struct {
        const char* name;
        K kind;
        uint32_t number;
    } cases[] = {
        {"Cam_1.pqz", K::Index, 0},           {"Cam_1.pqz-wal", K::IndexSide, 0},
        {"Cam_1.pqz-shm", K::IndexSide, 0},   {"Cam_1.pqz-journal", K::IndexSide, 0},
        {"Cam_1.chk", K::WriterLock, 0},      {"Cam_1.err", K::ErrorLog, 0},
        {"Cam_1_00007.pic", K::Image, 7},     {"Cam_1_100000.pic", K::Image, 100000},
        {"Cam_1_00007.chk", K::Working, 7},   {"Cam_1_00007-12.chk", K::Working, 7},
        {"Cam_1_00007-1.pic", K::Other, 0},   {"Cam_1_1.pqz", K::Other, 0},
        {"Cam_1_1.chk", K::Other, 0},         {"Cam_1_1_00001.pic", K::Other, 0},
        {"Cam_1_1_00001-1.chk", K::Other, 0}, {"Cam_10_00001.pic", K::Other, 0},
        {"Cam_1.pqz-x", K::Other, 0},         {"Cam_1.txt", K::Other, 0},
        {"Cam_1.x_1.pqz", K::Other, 0},       {"Cam_1_99999999999.pic", K::Other, 0},
        {"Cam_1", K::Other, 0},               {"cam_1.pqz", K::Other, 0},
        {"Cam_1.rebuilding", K::RebuildMark, 0}, {"Cam_1_1.rebuilding", K::Other, 0},
    };
    for (const auto& c : cases) {
        uint32_t number = 0;
        EXPECT_EQ(ClassifyDatabaseFile(c.name, "Cam_1", &number), c.kind) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
    EXPECT_EQ(ClassifyDatabaseFile("Cam_1_1_00001.pic", "Cam_1_1"), K::Image);
    EXPECT_EQ(ClassifyDatabaseFile(".pqz", ""), K::Other);
}

// Two databases in one folder whose titles share a beginning ("Lobby_2" and "Lobby_2_1", as
// before each camera had a folder of its own): rebuilding the one takes none of the other's files.
TEST_F(ImageDbRebuild, LeavesTheFilesOfADatabaseBesideIt) {
    test::WriteAll(folder + "Lobby_2.pqz", {'b', 'a', 'd'});
    WritePic("Lobby_2_00001.pic", {{kNow - 50 * kSecond, 1, FakeJpeg(1)}});
    WritePic("Lobby_2_1_00001.pic", {{kNow - 40 * kSecond, 7, FakeJpeg(7)}});
    WritePic("Lobby_2_1_00002.chk", {{kNow - 30 * kSecond, 8, FakeJpeg(8)}});
    Progress progress;
    ASSERT_EQ(db.Rebuild(&progress), 1);
    auto got = Contents();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, 1u);
    for (const char* other : {"Lobby_2_1_00001.pic", "Lobby_2_1_00002.chk"})
        EXPECT_TRUE(Exists(folder + other)) << other;
}

// The rebuild takes what the engine could have stored: any time stamp, any length up to the
// engine's largest image; only a length that runs past the file or out of that range is refused.
TEST_F(ImageDbRebuild, TakesEveryTimeStampAndLengthTheEngineAccepts) {
    const uint32_t maxImage = ImageStore::DefaultOptions().maxImageBytes;
    std::vector<Rec> recs = {
        {kNow + 3600 * kSecond, 10, FakeJpeg(10)},          // a camera whose clock runs fast
        {kNow, 11, FakeJpeg(11)},                           // the rebuild's start
        {kNow - 1460 * kDay, 12, FakeJpeg(12)},             // four years old
        {kNow - 5 * kSecond, 14, FakeJpeg(14), maxImage + 1},  // length field out of range
        {kNow - 4 * kSecond, 15, FakeJpeg(15, 1300000)},    // larger than the scan window
    };
    std::vector<uint8_t> bytes;
    for (auto& r : recs) AppendRecord(&bytes, r);
    // A record whose length runs past the end of the file.
    AppendRecord(&bytes, {kNow - 3 * kSecond, 16, FakeJpeg(16, 64), 500000});
    test::WriteAll(folder + "Lobby_2_00001.pic", bytes);
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    std::vector<uint32_t> values;
    ImageDatabase r;
    r.SetFilePath(db.GetFilePath());
    ASSERT_TRUE(r.Open(0, 0));
    for (int ok = r.MoveFirst(); ok; ok = r.MoveNext()) {
        const auto j = FakeJpeg(r.GetUserValue(), r.GetUserValue() == 15 ? 1300000 : 0);
        ASSERT_EQ(r.GetImageSize(), j.size());
        EXPECT_EQ(0, std::memcmp(r.GetImageData(), j.data(), j.size()));
        values.push_back(r.GetUserValue());
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{12, 15, 11, 10}));
}

// What the engine stored survives a rebuild, and a file holding a record the rebuild refused
// (here one whose image does not decode) is kept and reported, never deleted.
TEST_F(ImageDbRebuild, KeepsEveryImageTheEngineStoredAndEveryFileWithARefusedRecord) {
    std::vector<std::string> reports;
    ImageDbEnv::Current().report = [&](const std::string& t) { reports.push_back(t); };
    {
        ImageDatabase w;
        w.SetPath(dir.path(), 2, "Lobby");
        ASSERT_TRUE(w.Open(1, 1));
        const uint32_t sizes[] = {34000, 1260000, 34000, 34000};
        for (uint32_t i = 0; i < 4; ++i) {
            const auto j = FakeJpeg(i + 1, sizes[i]);
            const uint64_t t = i == 3 ? kNow + 3600 * kSecond : kNow - (10 - i) * kSecond;  // one an hour ahead
            ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), t, i + 1, 0));
        }
        ASSERT_TRUE(w.Close());
    }
    uint64_t bytes = 0;
    for (const auto& n : Names(".pic")) bytes += test::ReadAll(folder + n).size();
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    ImageDatabase r;
    r.SetFilePath(db.GetFilePath());
    ASSERT_TRUE(r.Open(0, 0));
    EXPECT_EQ(r.GetImageCount(), 4u);
    uint64_t total = 0;
    for (const auto& n : Names(".pic")) total += test::ReadAll(folder + n).size();
    EXPECT_EQ(total, bytes);

    // A second file: a good image and one the decoder refuses.
    auto bad = FakeJpeg(9, 500);
    bad.back() = 0;  // no end marker: does not decode with the stand-in decoder
    WritePic("Lobby_2_00007.pic", {{kNow - 100 * kSecond, 8, FakeJpeg(8)}, {kNow - 99 * kSecond, 9, bad}});
    reports.clear();
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    EXPECT_EQ(Names(".chk"), (std::vector<std::string>{"Lobby_2_00007.chk"})) << "the file with a refused record stays";
    bool reported = false;
    for (const auto& t : reports) reported = reported || t.find("Lobby_2_00007.chk") != std::string::npos;
    EXPECT_TRUE(reported);
    ASSERT_TRUE(r.Open(0, 0));
    EXPECT_EQ(r.GetImageCount(), 5u);
    // The next rebuild finds the kept file again and doubles nothing.
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    ASSERT_TRUE(r.Open(0, 0));
    EXPECT_EQ(r.GetImageCount(), 5u);
    EXPECT_EQ(Names(".chk").size(), 1u);
}

// The engine stores any bytes: a record whose data does not begin like a JPEG is not taken, and
// its file stays (reported) rather than going with the records that were taken from it.
TEST_F(ImageDbRebuild, KeepsTheFileOfARecordThatDoesNotBeginLikeAJpeg) {
    std::vector<std::string> reports;
    ImageDbEnv::Current().report = [&](const std::string& t) { reports.push_back(t); };
    const std::vector<uint8_t> odd(300, 0x47);
    WritePic("Lobby_2_00001.pic", {{kNow - 3 * kSecond, 1, FakeJpeg(1)}, {kNow - 2 * kSecond, 2, odd},
                                   {kNow - kSecond, 3, FakeJpeg(3)}});
    WritePic("Lobby_2_00002.pic", {{kNow - 4 * kSecond, 4, FakeJpeg(4)}});
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    std::vector<uint32_t> values;
    for (auto& g : Contents()) values.push_back(g.second);
    EXPECT_EQ(values, (std::vector<uint32_t>{4, 1, 3}));
    EXPECT_EQ(Names(".chk"), (std::vector<std::string>{"Lobby_2_00001.chk"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Lobby_2_00001.chk: "), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("hold no record the rebuild could take"), std::string::npos) << reports[0];
}

// A sync of the new database that fails (met by the engine's own commit between the rebuild's
// flushes) lost images that only the working files still hold: the working files stay, and the
// next rebuild takes every image.
TEST_F(ImageDbRebuild, AFailedSyncOfTheNewDatabaseKeepsTheWorkingFiles) {
    std::vector<Rec> a, b;
    for (uint32_t i = 1; i <= 12; ++i) (i <= 6 ? a : b).push_back({kNow - (100 - i) * kSecond, i, FakeJpeg(i)});
    WritePic("Lobby_2_00001.pic", a);
    WritePic("Lobby_2_00002.pic", b);
    const ImageStoreOptions saved = ImageStore::DefaultOptions();
    ImageStoreOptions o = saved;
    o.commitIntervalMs = 1;
    ImageStore::SetDefaultOptions(o);
    test::WritebackErrorModel model(folder, "Lobby_2");
    model.Install();
    std::vector<std::string> reports;
    std::mutex reportsMu;  // the engine's flusher reports too
    ImageDbEnv::Current().report = [&](const std::string& t) {
        std::lock_guard<std::mutex> lock(reportsMu);
        reports.push_back(t);
    };
    // The engine's flusher meets the error: its first sync fails. Before the first file's last
    // add (and the flush that would let the file go) the rebuild waits, in its progress text,
    // until that has happened.
    const std::thread::id rebuilder = std::this_thread::get_id();
    std::atomic<bool> failed{false};
    model.failThis = [&] { return std::this_thread::get_id() != rebuilder && !failed.exchange(true); };
    Progress progress;
    progress.onText = [&](const std::string& t) {
        if (t.rfind("Adding Images [50.00", 0) != 0) return;
        for (int i = 0; i < 400 && !failed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    EXPECT_EQ(db.Rebuild(&progress), 0);
    ASSERT_TRUE(failed) << "the flusher never synced";
    EXPECT_FALSE(Names(".chk").empty()) << "the working files that hold the lost images stay";
    {
        std::lock_guard<std::mutex> lock(reportsMu);
        const auto said = [&](const char* what) {
            return std::any_of(reports.begin(), reports.end(), [&](const std::string& t) { return t.find(what) != std::string::npos; });
        };
        EXPECT_TRUE(said("(a sync failed)")) << "the engine reports the loss";
        EXPECT_TRUE(said("the working files are kept")) << "the rebuild says why it stopped";
    }
    {
        std::lock_guard<std::mutex> lock(model.mu_);
        for (const std::string& f : model.failures) ADD_FAILURE() << f;
    }
    model.failThis = nullptr;
    EXPECT_EQ(db.Rebuild(nullptr), 1);
    ImageStore::SetDefaultOptions(saved);
    std::vector<uint32_t> values;
    for (auto& g : Contents()) values.push_back(g.second);
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(Names(".chk").empty());
}

TEST_F(ImageDbRebuild, RealJpegDecoderDecidesWhatIsKept) {
    ImageDbEnv::Reset();
    ImageDbEnv::Current().nowFileTime = [] { return kNow; };
    std::vector<uint8_t> pixels(16 * 16 * 3, 128);
    JpegImage img;
    img.Attach(pixels.data(), 16, 16, 75);
    std::vector<uint8_t> jpeg(64 * 1024);
    uint32_t size = static_cast<uint32_t>(jpeg.size());
    ASSERT_TRUE(img.Encode(nullptr, jpeg.data(), &size));
    jpeg.resize(size);
    auto broken = jpeg;
    broken.resize(20);
    std::vector<uint8_t> bytes;
    AppendRecord(&bytes, {kNow - 2 * kSecond, 1, jpeg});
    AppendRecord(&bytes, {kNow - kSecond, 2, broken});
    test::WriteAll(folder + "Lobby_2_00001.pic", bytes);
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    ImageDatabase r;
    r.SetFilePath(db.GetFilePath());
    ASSERT_TRUE(r.Open(0, 0));
    EXPECT_EQ(r.GetImageCount(), 1u);
    ASSERT_TRUE(r.MoveFirst());
    EXPECT_EQ(std::vector<uint8_t>(r.GetImageData(), r.GetImageData() + r.GetImageSize()), jpeg);
}

TEST_F(ImageDbRebuild, NothingToDoLeavesTheOldDatabase) {
    test::WriteAll(folder + "Lobby_2.pqz", {1, 2, 3});
    test::WriteAll(folder + "lobby_2_00001.pic", {1, 2, 3});  // other case: another database's file
    ImageDatabase noPath;
    EXPECT_EQ(noPath.Rebuild(nullptr), 0);
    EXPECT_EQ(db.Rebuild(nullptr), 1);
    EXPECT_TRUE(Exists(folder + "Lobby_2.pqz"));
    EXPECT_TRUE(Exists(folder + "lobby_2_00001.pic"));
}

// The room a rebuild asks is what it takes (its records, less the files it deletes on the way,
// the index and the room the engine keeps free), not a fixed size a file; too little touches
// nothing, and says how much it needs and how much there is, once.
TEST_F(ImageDbRebuild, TooLittleSpaceTouchesNothingAndSaysHowMuchItNeeds) {
    std::vector<std::string> reports;
    ImageDbEnv::Current().report = [&](const std::string& t) { reports.push_back(t); };
    test::WriteAll(folder + "Lobby_2.pqz", {1, 2, 3});
    WritePic("Lobby_2_00001.pic", {{kNow - 2 * kSecond, 1, FakeJpeg(1)}, {kNow - 3 * kSecond, 2, FakeJpeg(2)}});
    freeBytes = 0;
    EXPECT_EQ(db.Rebuild(nullptr), 0);
    const RebuildProblem asked = db.LastRebuildProblem();
    ASSERT_EQ(asked.kind, RebuildProblem::Kind::NoRoom);
    EXPECT_GT(asked.neededBytes, ImageStore::RoomKeptFree());
    EXPECT_LT(asked.neededBytes, 4u << 20) << "two small images";
    freeBytes = int64_t(asked.neededBytes) - 1;
    reports.clear();
    EXPECT_EQ(db.Rebuild(nullptr), 0);
    EXPECT_EQ(db.LastRebuildProblem().neededBytes, asked.neededBytes);
    EXPECT_EQ(db.LastRebuildProblem().freeBytes, asked.neededBytes - 1);
    ASSERT_EQ(reports.size(), 1u) << "said once";
    EXPECT_NE(reports[0].find(std::to_string(asked.neededBytes) + " bytes"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(std::to_string(asked.neededBytes - 1) + " are free"), std::string::npos) << reports[0];
    EXPECT_TRUE(Exists(folder + "Lobby_2.pqz"));
    EXPECT_FALSE(Exists(folder + "Lobby_2.rebuilding"));
    EXPECT_EQ(Names(".pic"), (std::vector<std::string>{"Lobby_2_00001.pic"}));
    freeBytes = int64_t(asked.neededBytes);
    EXPECT_EQ(db.Rebuild(nullptr), 1);
    EXPECT_EQ(db.LastRebuildProblem().kind, RebuildProblem::Kind::None);
    EXPECT_EQ(Contents().size(), 2u);
}

// The free space of the file system a path lies on, as the engine asks it.
int64_t FreeOnDisk(const std::string& path) {
    struct statvfs vfs {};
    return ::statvfs(path.c_str(), &vfs) == 0 ? int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize) : -1;
}

// What a small disk holds for the tests below: a damaged index and 160 images of about 20 KB in
// four image files, two whose records interleave in time and two in order after them.
constexpr uint32_t kSmallDiskImages = 160;
size_t SmallDiskImageSize(uint32_t value) { return 20000 + value; }
void WriteSmallDiskDatabase(const std::string& at) {
    std::vector<uint8_t> files[4];
    for (uint32_t i = 1; i <= kSmallDiskImages; ++i) {
        const uint32_t f = i <= kSmallDiskImages / 2 ? i % 2 : 2 + (i > kSmallDiskImages * 3 / 4);
        AppendRecord(&files[f], {kNow - (1000 - i) * kSecond, i, FakeJpeg(i, SmallDiskImageSize(i))});
    }
    for (int f = 0; f < 4; ++f) test::WriteAll(at + "Lobby_2_0000" + std::to_string(f + 1) + ".pic", files[f]);
    test::WriteAll(at + "Lobby_2.pqz", {0xde, 0xad});
}

// Another program takes the disk's free space but about bytes (a file filler).
uint64_t LeaveFree(const std::string& fs, const std::string& filler, uint64_t bytes) {
    ::unlink(filler.c_str());
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    const std::vector<char> block(4096, 'o');
    while (FreeOnDisk(fs) >= int64_t(bytes + block.size()) && ::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return uint64_t(FreeOnDisk(fs));
}

// On a real small disk: the room a rebuild asks is enough, and no more than a little over what it
// takes at its highest, for a first rebuild and for one resumed after it stopped halfway (whose
// new index's image files, named before the working files and holding later images than some, once
// made it ask for a file more than it needed): with a little less free it touches nothing and says
// so; with what it asks it brings every image back, each once.
TEST_F(ImageDbRebuild, TheRoomAskedOnASmallDiskIsTheRoomTaken) {
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed after a cancel at half" : "a first rebuild");
        const std::string mnt = dir.path() + (resumed ? "/resumed" : "/first");
        ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
        const int rc = test::OnSmallTmpfs(mnt, 12 * 1024, [&](const std::string& fs) {
            ImageDbEnv& env = ImageDbEnv::Current();
            env.freeBytes = FreeOnDisk;
            const std::string at = fs + "/Lobby_2/";
            if (::mkdir(at.c_str(), 0755) != 0) return 2;
            WriteSmallDiskDatabase(at);
            ImageDatabase rebuild;
            rebuild.SetPath(fs, 2, "Lobby");
            rebuild.SetCancelEventName(cancelName);
            if (resumed) {
                auto ev = NamedEvents::Create(cancelName, false, false);
                Progress progress;
                progress.onText = [&](const std::string& t) {
                    if (t.rfind("Adding Images [50.00", 0) == 0) ev->Set();
                };
                if (rebuild.Rebuild(&progress) != 1 || !test::Exists(at + "Lobby_2.rebuilding")) return 3;
                ev->Reset();
            }
            // What it asks, with nothing free.
            env.freeBytes = [](const std::string&) -> int64_t { return 0; };
            if (rebuild.Rebuild(nullptr) != 0 || rebuild.LastRebuildProblem().kind != RebuildProblem::Kind::NoRoom) return 4;
            const uint64_t asked = rebuild.LastRebuildProblem().neededBytes;
            env.freeBytes = FreeOnDisk;
            // Another program takes the rest of the disk but a little less, then exactly, what it asks.
            const std::string filler = fs + "/filler";
            const auto before = test::ListDir(at);
            if (LeaveFree(fs, filler, asked - 64 * 1024) >= asked) return 5;
            if (rebuild.Rebuild(nullptr) != 0 || rebuild.LastRebuildProblem().kind != RebuildProblem::Kind::NoRoom) return 6;
            if (rebuild.LastRebuildProblem().neededBytes != asked) return 7;
            if (test::ListDir(at) != before) return 8;  // touched nothing
            const uint64_t had = LeaveFree(fs, filler, asked);
            if (had < asked) return 9;
            // The least free space at each of its steps: its highest use of the disk.
            int64_t least = int64_t(had);
            env.rebuildStep = [&](const char*) { least = std::min(least, FreeOnDisk(fs)); };
            if (rebuild.Rebuild(nullptr) != 1) return 10;
            env.rebuildStep = nullptr;
            const auto got = Contents(rebuild.GetFilePath(), SmallDiskImageSize);
            if (got.size() != kSmallDiskImages) return 11;
            for (uint32_t i = 0; i < kSmallDiskImages; ++i)
                if (got[i].second != i + 1) return 12;
            if (test::Exists(at + "Lobby_2.rebuilding")) return 13;
            // Past what it took, only the room the engine keeps free and some for the index's log.
            if (asked > had - uint64_t(least) + ImageStore::RoomKeptFree() + (2u << 20)) return 14;
            return 0;
        });
        if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
        EXPECT_EQ(rc, 0) << "step that failed";
    }
}

// A disk that another program fills while the rebuild adds (after its room was checked): the add
// that finds no room ends the rebuild, which says so; the mark and every working file whose images
// are not all committed stay, so the database is offered for repair again, and once there is room
// the next rebuild brings every image back, each once.
TEST_F(ImageDbRebuild, ADiskThatFillsWhileTheRebuildAddsLosesNoImage) {
    const std::string mnt = dir.path() + "/filled";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const int rc = test::OnSmallTmpfs(mnt, 8 * 1024, [&](const std::string& fs) {
        ImageDbEnv& env = ImageDbEnv::Current();
        const std::string at = fs + "/Lobby_2/";
        if (::mkdir(at.c_str(), 0755) != 0) return 2;
        WriteSmallDiskDatabase(at);
        // The room is there when the rebuild checks it; by its first add 1 MB is left.
        const std::string filler = fs + "/filler";
        env.freeBytes = [](const std::string&) -> int64_t { return int64_t(1) << 40; };
        env.rebuildStep = [&](const char* step) {
            if (std::strcmp(step, "mark") != 0) return;
            LeaveFree(fs, filler, 1u << 20);
            ImageDbEnv::Current().freeBytes = FreeOnDisk;
        };
        ImageDatabase rebuild;
        rebuild.SetPath(fs, 2, "Lobby");
        if (rebuild.Rebuild(nullptr) != 0 || rebuild.LastRebuildProblem().kind != RebuildProblem::Kind::NoRoom) return 3;
        env.rebuildStep = nullptr;
        if (!test::Exists(at + "Lobby_2.rebuilding")) return 4;
        ImageDatabase reader;
        reader.SetFilePath(rebuild.GetFilePath());
        if (reader.Open(1, 0) || reader.GetOpenStatus() != kStoreDamaged) return 5;
        ::unlink(filler.c_str());
        if (rebuild.Rebuild(nullptr) != 1) return 6;
        const auto got = Contents(rebuild.GetFilePath(), SmallDiskImageSize);
        if (got.size() != kSmallDiskImages) return 7;
        for (uint32_t i = 0; i < kSmallDiskImages; ++i)
            if (got[i].second != i + 1) return 8;
        return test::Exists(at + "Lobby_2.rebuilding") ? 9 : 0;
    });
    if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(rc, 0) << "step that failed";
}

// A working file that cannot be read whole (an I/O error at its open, or from some byte on, as a
// failing disk or share gives for a moment) is kept, and so is the mark: the database is offered
// for repair again, and once the disk reads again the next rebuild brings every image back, each
// once.
TEST_F(ImageDbRebuild, AFileThatCannotBeReadKeepsTheDatabaseUnfinished) {
    struct Case {
        const char* what;
        bool atOpen;            // the open fails
        bool fromTheAdds;       // the scan reads it whole; the adds fail
    } cases[] = {{"at its open", true, false}, {"from some byte on", false, false}, {"while its images are added", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir.path() + "/" + std::to_string(&c - cases) + "/";
        const std::string at = root + "Lobby_2/";
        ASSERT_TRUE(CreateFolderTree(at));
        std::vector<uint8_t> bytes[3];
        uint64_t failFrom = 0;  // the fifth record of the second file
        for (uint32_t i = 1; i <= 30; ++i) {
            std::vector<uint8_t>& file = bytes[(i - 1) / 10];
            if (i == 15) failFrom = file.size();
            AppendRecord(&file, {kNow - (100 - i) * kSecond, i, FakeJpeg(i)});
        }
        for (int f = 0; f < 3; ++f) test::WriteAll(at + "Lobby_2_0000" + std::to_string(f + 1) + ".pic", bytes[f]);
        test::WriteAll(at + "Lobby_2.pqz", {0xde, 0xad});

        ImageDbEnv& env = ImageDbEnv::Current();
        std::vector<std::string> reports;
        env.report = [&](const std::string& t) { reports.push_back(t); };
        bool failing = !c.fromTheAdds;
        int failingFd = -1;
        env.openImageForReading = [&](const std::string& path) {
            const bool second = path.find("Lobby_2_00002.") != std::string::npos;
            if (second && failing && c.atOpen) {
                errno = EIO;
                return -1;
            }
            const int fd = OpenRegularFile(path, O_RDONLY, true);
            if (second) failingFd = fd;
            return fd;
        };
        env.readImage = [&](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
            if (fd == failingFd && failing && uint64_t(offset) + size > failFrom) {
                errno = EIO;
                return -1;
            }
            return ::pread(fd, buffer, size, offset);
        };
        Progress progress;
        progress.onText = [&](const std::string& t) {
            if (t == "Sorting") failing = true;
        };
        ImageDatabase rebuild;
        rebuild.SetPath(root, 2, "Lobby");
        EXPECT_EQ(rebuild.Rebuild(&progress), 0);
        const RebuildProblem problem = rebuild.LastRebuildProblem();
        EXPECT_EQ(problem.kind, RebuildProblem::Kind::Unreadable);
        EXPECT_EQ(problem.path, at + "Lobby_2_00002.chk");
        EXPECT_EQ(problem.systemError, EIO);
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                                [](const std::string& t) { return t.find("could not be read whole") != std::string::npos; }),
                  1)
            << "why the rebuild did not end is said once";
        EXPECT_TRUE(Exists(at + "Lobby_2.rebuilding")) << "the database is not whole";
        EXPECT_TRUE(Exists(at + "Lobby_2_00002.chk")) << "the file is kept";
        ImageDatabase next;
        next.SetPath(root, 2, "Lobby");
        EXPECT_FALSE(next.Open(1, 1));
        EXPECT_EQ(next.GetOpenStatus(), kStoreDamaged) << "so the repair is offered again";

        // The disk reads again.
        env.openImageForReading = [](const std::string& path) { return OpenRegularFile(path, O_RDONLY, true); };
        env.readImage = nullptr;
        ASSERT_EQ(next.Rebuild(nullptr), 1);
        const auto got = Contents(next.GetFilePath());
        ASSERT_EQ(got.size(), 30u);
        for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(got[i].second, i + 1);
        for (const std::string& n : ListDir(at)) EXPECT_FALSE(n.ends_with(".chk") && n != "Lobby_2.chk") << n;
        EXPECT_FALSE(Exists(at + "Lobby_2.rebuilding"));
    }
}

// A database whose rebuild stopped, on a folder that cannot be written (a read-only medium or
// share): it cannot be repaired there, so a reader opens it with the images its index holds and
// is told that it is incomplete and why; the recorder's open (which must write) and the rebuild
// are refused, saying why; nothing is written. Where it can be written it is repaired as before.
// Cancelled, the rebuild closed its new index; killed, it left the index's log and shared memory,
// which a reader there can neither make nor change. A reader of it changes nothing, also once the
// medium can be written again while it is open.
TEST_F(ImageDbRebuild, AnUnfinishedRebuildOnAReadOnlyFolderIsReadAsItsIndexHolds) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed while adding" : "cancelled while adding");
        RemoveFolderTree(folder);
        ASSERT_TRUE(CreateFolderTree(folder));
        ASSERT_NO_FATAL_FAILURE(StopARebuildHalfway(killed));
        ASSERT_TRUE(Exists(folder + "Lobby_2.rebuilding"));
        if (killed) ASSERT_TRUE(Exists(folder + "Lobby_2.pqz-wal") && Exists(folder + "Lobby_2.pqz-shm"));
        std::map<std::string, std::vector<uint8_t>> before;
        for (const std::string& n : ListDir(folder)) before[n] = test::ReadAll(folder + n);
        const std::string mountPoint = dir.path() + (killed ? "/ro-killed" : "/ro");
        ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
        const int rc = test::InChild([&] {
            if (!test::ViewReadOnly(folder, mountPoint)) return 77;
            std::vector<std::string> reports;
            ImageDbEnv::Current().report = [&](const std::string& t) { reports.push_back(t); };
            const std::string path = mountPoint + "/Lobby_2.pqz";
            ImageDatabase reader;
            reader.SetFilePath(path);
            if (!reader.Open(1, 0)) return 10 + int(reader.GetOpenStatus());
            if (!reader.Incomplete() || reader.UnrepairableHere() != EROFS) return 20;
            uint32_t n = 0;
            for (int ok = reader.MoveFirst(); ok; ok = reader.MoveNext()) {
                if (reader.GetUserValue() != ++n) return 21;
            }
            if (n != 9 || reader.GetImageCount() != 9) return 22;  // what was added before it stopped
            if (reports.size() != 1 || reports[0].find("Read-only file system") == std::string::npos) return 23;
            ImageDatabase recorder;
            recorder.SetFilePath(path);
            if (recorder.Open(0, 1) || recorder.GetOpenStatus() != kStoreDamaged || recorder.UnrepairableHere() != EROFS)
                return 30;
            ImageDatabase repair;
            repair.SetFilePath(path);
            if (repair.Rebuild(nullptr) != 0) return 40;
            const RebuildProblem& why = repair.LastRebuildProblem();
            if (why.kind != RebuildProblem::Kind::FolderReadOnly || why.systemError != EROFS) return 41;
            // The medium made writable while the reader has it open: the reader still changes
            // nothing and never becomes the writer; only a rebuild finishes the database.
            if (!test::RemountView(mountPoint, false)) return 50;
            const auto jpeg = FakeJpeg(99);
            if (reader.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 99, 0) || reader.SetLimitCount(3) ||
                reader.SetInfoFlags(1, 5) || reader.HoldWriterClaim())
                return 51;
            reader.Close();
            return 0;
        });
        if (rc == 77) GTEST_SKIP() << "this process may not make a mount namespace and a read-only mount";
        EXPECT_EQ(rc, 0) << "10 + n: the reader's open failed with status n; 20s: what it read; 30: the writer's open; "
                            "40s: the rebuild; 50s: the reader once the medium can be written";
        std::map<std::string, std::vector<uint8_t>> after;
        for (const std::string& n : ListDir(folder)) after[n] = test::ReadAll(folder + n);
        EXPECT_TRUE(after == before) << "a file was made or changed";

        ImageDatabase reader;
        reader.SetFilePath(db.GetFilePath());
        EXPECT_FALSE(reader.Open(1, 0)) << "where it can be repaired, it is";
        EXPECT_EQ(reader.GetOpenStatus(), kStoreDamaged);
        EXPECT_EQ(reader.UnrepairableHere(), 0);
        ASSERT_EQ(db.Rebuild(nullptr), 1);
        EXPECT_EQ(Contents().size(), 20u);
    }
}

TEST_F(ImageDbRebuild, CancelBeforeAddingTouchesNothing) {
    WritePic("Lobby_2_00001.pic", {{kNow - 2 * kSecond, 1, FakeJpeg(1)}});
    auto ev = NamedEvents::Create(cancelName, false, false);
    ev->Set();
    EXPECT_EQ(db.Rebuild(nullptr), 1);
    EXPECT_EQ(Names(".pic"), (std::vector<std::string>{"Lobby_2_00001.pic"}));
    EXPECT_TRUE(Names(".chk").empty());
}

TEST_F(ImageDbRebuild, CancelWhileAddingKeepsImagesForTheNextRebuild) {
    ASSERT_NO_FATAL_FAILURE(StopARebuildHalfway());
    EXPECT_EQ(Names(".chk").size(), 2u) << "the rest stays in working files";
    // The new index holds 9 of the 20 images: it does not pass for the database, to any open.
    ImageDatabase reader;
    reader.SetFilePath(db.GetFilePath());
    EXPECT_FALSE(reader.Open(1, 1));
    EXPECT_EQ(reader.GetOpenStatus(), kStoreDamaged) << "so the repair is offered again";
    EXPECT_TRUE(Exists(folder + "Lobby_2.rebuilding"));
    // The next rebuild finds everything, once.
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    auto got = Contents();
    ASSERT_EQ(got.size(), 20u);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(got[i].second, i + 1);
    EXPECT_TRUE(Names(".chk").empty());
    EXPECT_FALSE(Exists(folder + "Lobby_2.rebuilding"));
}

// A kill at any step of a rebuild leaves no image out of reach: until the rebuild has ended,
// every open of the database says it is damaged (its mark is there), so the repair is offered
// again, and the next rebuild brings every image back, each once. The steps, and what each leaves:
// see ImageRebuild.cpp.
TEST_F(ImageDbRebuild, AKillAtAnyStepLeavesEveryImageForTheNextRebuild) {
    ImageDbEnv::Current().report = [](const std::string&) {};
    constexpr uint32_t kImages = 12;
    std::vector<std::string> stepsSeen;
    for (int killAt = 1;; ++killAt) {
        const std::string root = dir.path() + "/" + std::to_string(killAt) + "/";
        const std::string at = root + "Lobby_2/";
        ASSERT_TRUE(CreateFolderTree(at));
        std::vector<uint8_t> a, b;
        for (uint32_t i = 1; i <= kImages; ++i) AppendRecord(i % 2 ? &a : &b, {kNow - (100 - i) * kSecond, i, FakeJpeg(i)});
        test::WriteAll(at + "Lobby_2_00001.pic", a);
        test::WriteAll(at + "Lobby_2_00002.pic", b);
        test::WriteAll(at + "Lobby_2.pqz", {0xde, 0xad});  // the damaged index
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const int rc = test::InChild([&] {
            int steps = 0;
            ImageDbEnv::Current().rebuildStep = [&](const char* step) {
                if (++steps < killAt) return;
                (void)!::write(pipeFd[1], step, std::strlen(step));
                ::kill(::getpid(), SIGKILL);
            };
            ImageDatabase rebuild;
            rebuild.SetPath(root, 2, "Lobby");
            return rebuild.Rebuild(nullptr) == 1 ? 0 : 1;
        });
        ::close(pipeFd[1]);
        char name[32] = {};
        (void)!::read(pipeFd[0], name, sizeof name - 1);
        ::close(pipeFd[0]);
        const std::string step = rc == 0 ? "end" : name;
        SCOPED_TRACE("killed before step " + std::to_string(killAt) + ", " + step);
        stepsSeen.push_back(step);
        ASSERT_TRUE(rc == 0 || rc == 128 + SIGKILL) << rc;

        ImageDatabase next;
        next.SetPath(root, 2, "Lobby");
        if (rc != 0) {
            EXPECT_FALSE(next.Open(1, 1)) << "the recorder's open neither takes nor makes it";
            EXPECT_EQ(next.GetOpenStatus(), kStoreDamaged);
            ASSERT_EQ(next.Rebuild(nullptr), 1);
        }
        const auto got = Contents(next.GetFilePath());
        ASSERT_EQ(got.size(), kImages);
        for (uint32_t i = 0; i < kImages; ++i) EXPECT_EQ(got[i].second, i + 1);
        for (const std::string& n : ListDir(at))
            EXPECT_TRUE(n.ends_with(".pic") || n == "Lobby_2.pqz" || n == "Lobby_2.chk") << n;
        if (rc == 0) break;
        ASSERT_LT(killAt, 60) << "the rebuild has no end";
    }
    for (const char* step : {"mark", "rename", "unindex", "create", "add", "flush", "unlink", "close", "unmark"})
        EXPECT_NE(std::find(stepsSeen.begin(), stepsSeen.end(), step), stepsSeen.end()) << step;
}

// A rebuild of a database without images killed before its mark went: the next rebuild has no
// image file to take and only ends what was left (the mark), and the database opens.
TEST_F(ImageDbRebuild, AMarkLeftWithoutImageFilesIsOnlyRemoved) {
    test::WriteAll(folder + "Lobby_2.rebuilding", {});
    ImageDatabase reader;
    reader.SetFilePath(db.GetFilePath());
    EXPECT_FALSE(reader.Open(1, 1));
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    EXPECT_FALSE(Exists(folder + "Lobby_2.rebuilding"));
    EXPECT_TRUE(reader.Open(0, 1));
}

// Only the writer changes a database: a rebuild meeting the writer's claim held (a recorder
// writing, a rebuild in another program) changes nothing, and a rebuild under way holds the claim
// until its mark is gone, so a second one started meanwhile changes nothing either.
TEST_F(ImageDbRebuild, ARebuildHoldsTheWriterClaimAndYieldsToAnotherHolder) {
    std::vector<std::string> reports;
    ImageDbEnv::Current().report = [&](const std::string& text) { reports.push_back(text); };
    test::WriteAll(folder + "Lobby_2.pqz", {'b', 'a', 'd'});
    WritePic("Lobby_2_00001.pic", {{kNow - 50 * kSecond, 1, FakeJpeg(1)}, {kNow - 40 * kSecond, 2, FakeJpeg(2)}});
    WritePic("Lobby_2_00002.pic", {{kNow - 30 * kSecond, 3, FakeJpeg(3)}});
    const std::string lock = folder + "Lobby_2.chk";
    {
        DatabaseWriterClaim other;
        ASSERT_EQ(other.Take(lock, true), DatabaseWriterClaim::Result::Taken);
        EXPECT_EQ(db.Rebuild(nullptr), 0);
        EXPECT_EQ(Names(".pic").size(), 2u);
        EXPECT_TRUE(Names(".chk").empty());
        EXPECT_FALSE(Exists(folder + "Lobby_2.rebuilding"));
        EXPECT_EQ(test::ReadAll(folder + "Lobby_2.pqz"), (std::vector<uint8_t>{'b', 'a', 'd'}));
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports.back().find("changed nothing"), std::string::npos) << reports.back();
    }
    std::vector<std::string> held;
    int secondRebuild = -1;
    ImageDbEnv::Current().rebuildStep = [&](const char* step) {
        held.push_back(std::string(step) + (WriterClaimHeld(lock) ? "" : " unclaimed"));
        if (std::string(step) == "add" && secondRebuild < 0) {
            ImageDatabase second;
            second.SetFilePath(db.GetFilePath());
            secondRebuild = second.Rebuild(nullptr);
        }
    };
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    ImageDbEnv::Current().rebuildStep = nullptr;
    EXPECT_EQ(secondRebuild, 0) << "the second rebuild met the first one's claim";
    for (const std::string& step : held) EXPECT_EQ(step.find("unclaimed"), std::string::npos) << step;
    EXPECT_NE(std::find(held.begin(), held.end(), "unmark"), held.end());
    EXPECT_FALSE(WriterClaimHeld(lock)) << "let go once the rebuild ended";
    const auto got = Contents();
    ASSERT_EQ(got.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].second, i + 1);
    EXPECT_TRUE(Names(".chk").empty());
    EXPECT_FALSE(Exists(folder + "Lobby_2.rebuilding"));
}

// A file of any size is scanned through a bounded window: a sparse file past 4 GiB (no blocks
// used) with one record behind its hole gives that record, at its 64-bit offset.
TEST_F(ImageDbRebuild, LargeSparseFileIsScannedWholeInBoundedMemory) {
    WritePic("Lobby_2_00001.pic", {{kNow - 2 * kSecond, 1, FakeJpeg(1)}});
    const std::string big = folder + "Lobby_2_00002.pic";
    std::vector<uint8_t> rec;
    AppendRecord(&rec, {kNow - kSecond, 2, FakeJpeg(2)});
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, rec.data(), rec.size(), (off_t(1) << 32) + 100), static_cast<ssize_t>(rec.size()));
    ::close(fd);
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew by KiB";
    auto got = Contents();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].second, 2u);
    EXPECT_TRUE(Names(".chk").empty());
}

TEST_F(ImageDbRebuild, RebuildOfADatabaseTheEngineWrote) {
    ImageDatabase w;
    w.SetPath(dir.path(), 2, "Lobby");
    ASSERT_TRUE(w.Open(1, 1));
    for (uint32_t i = 1; i <= 30; ++i) {
        auto j = FakeJpeg(i);
        ASSERT_TRUE(w.AddImageAt(j.data(), static_cast<uint32_t>(j.size()), kNow - (40 - i) * kSecond - 1234, i, i % 3 == 0));
    }
    ASSERT_TRUE(w.Close());
    test::WriteAll(folder + "Lobby_2.pqz", {0xde, 0xad});  // the index is damaged
    ASSERT_EQ(db.Rebuild(nullptr), 1);
    auto got = Contents();
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got[0].first, kNow - 39 * kSecond - 1234) << "time stamps are kept to 100 ns";
}

}  // namespace
}  // namespace vg
