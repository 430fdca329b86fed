// The access class: paths, open sequence, adding, limits and navigation.
#include "ImageDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "DatabaseFileNames.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "IndexPathFolders.h"
#include "TestUtil.h"

namespace vg {
namespace {

using test::FakeJpeg;
using test::TempDir;

constexpr uint64_t kSecond = 10000000ull;
const uint64_t kBase = SysTime(2026, 3, 1, 12, 0, 0, 0).GetFileTime();

struct ImageDbFixture : ::testing::Test {
    void SetUp() override {
        saved = ImageStore::DefaultOptions();
        ImageStoreOptions o = saved;
        o.commitIntervalMs = 50;
        ImageStore::SetDefaultOptions(o);
        db.SetPath(dir.path(), 2, "Lobby");
    }
    void TearDown() override {
        ImageDbEnv::Reset();
        ImageStore::SetDefaultOptions(saved);
    }
    ImageStoreOptions saved;
    void AddAt(uint64_t t, uint32_t value, bool marked) {
        auto j = FakeJpeg(value);
        ASSERT_TRUE(db.AddImageAt(j.data(), static_cast<uint32_t>(j.size()), t, value, marked ? 1 : 0));
    }
    TempDir dir;
    ImageDatabase db;
};

TEST(ImageDbPaths, FileNamesFollowRootNameAndNumber) {
    struct Case {
        const char* root;
        const char* expect;
    } cases[] = {{"/rec", "/rec/Lobby_2/Lobby_2.pqz"}, {"/rec/", "/rec/Lobby_2/Lobby_2.pqz"}};
    for (auto& c : cases) {
        ImageDatabase db;
        db.SetPath(c.root, 2, "Lobby");
        EXPECT_EQ(db.GetFilePath(), c.expect);
        EXPECT_EQ(db.GetRoot(), "/rec/");
    }
    ImageDatabase db;
    db.SetOldPath("/rec", 3);
    EXPECT_EQ(db.GetFilePath(), "/rec/Cam3.pqz");
    EXPECT_EQ(db.GetCameraName(), "");
    db.SetFilePath("/arch/x/Lobby_2.pqz");
    EXPECT_EQ(db.GetFilePath(), "/arch/x/Lobby_2.pqz");
    EXPECT_EQ(db.GetRoot(), "");
    EXPECT_EQ(db.GetCameraNumber(), 0);
}

// The longest index path is the index library's own: a database whose index path is that long
// (counted in bytes, letters of other scripts two to four each) is created and opened; one byte
// more and it cannot be, also when a short path leads there through a symbolic link.
TEST(ImageDbPaths, LongestIndexPathIsTheOneTheIndexLibraryOpens) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string base = fs::canonical(dir.path()).string();
    const std::string key = "Lobby_2";
    // A database folder under base whose index path is `bytes` long, of Greek letters.
    auto rootFor = [&](const std::string& under, size_t bytes) {
        return test::FolderForIndexBytes(under, key, bytes, "\xCE\xB1");
    };
    struct Case {
        size_t bytes;
        bool fits;
    } cases[] = {{kMaxIndexPathBytes - 1, true}, {kMaxIndexPathBytes, true}, {kMaxIndexPathBytes + 1, false}};
    for (const Case& c : cases) {
        const std::string root = rootFor(base + "/n" + std::to_string(c.bytes), c.bytes);
        ImageDatabase db;
        db.SetPath(root, 2, "Lobby");
        ASSERT_EQ(db.GetFilePath(), CameraIndexPath(root, key));
        ASSERT_EQ(IndexPathBytes(db.GetFilePath()), c.bytes);
        EXPECT_EQ(IndexPathFits(db.GetFilePath()), c.fits) << c.bytes;
        EXPECT_EQ(db.Open(0, 1) != 0, c.fits) << c.bytes << " bytes";
        db.Close();
    }
    // The library counts the path the link leads to.
    const std::string far = rootFor(base + "/far", kMaxIndexPathBytes + 1);
    fs::create_directories(far);
    fs::create_symlink(far, base + "/near");
    ImageDatabase db;
    db.SetPath(base + "/near", 2, "Lobby");
    EXPECT_FALSE(IndexPathFits(db.GetFilePath()));
    EXPECT_FALSE(db.Open(0, 1));
}

// However short the whole path, one folder name longer than the file system takes cannot be
// created: such a folder does not fit, and a name at the limit does.
TEST(ImageDbPaths, AFolderNameLongerThanTheFileSystemTakesDoesNotFit) {
    TempDir dir;
    auto letters = [](const char* letter, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += letter;
        return s;
    };
    struct Case {
        std::string name;
        bool fits;
    } cases[] = {{"x" + letters("\xCE\xB1", 127), true},  // 255 bytes
                 {letters("\xCE\xB1", 128), false},
                 {letters("\xE6\x97\xA5", 86), false}};
    for (const Case& c : cases) {
        ImageDatabase db;
        db.SetPath(dir.path() + "/" + c.name + "/", 2, "Lobby");
        ASSERT_LE(IndexPathBytes(db.GetFilePath()), kMaxIndexPathBytes);
        EXPECT_EQ(IndexPathFits(db.GetFilePath()), c.fits) << c.name.size() << " bytes";
        EXPECT_EQ(db.Open(0, 1) != 0, c.fits) << c.name.size() << " bytes";
        db.Close();
    }
}

TEST_F(ImageDbFixture, OpenCreatesFolderOnlyWhenAsked) {
    EXPECT_EQ(db.Open(0, 0), 0);
    EXPECT_EQ(db.GetOpenStatus(), kStoreNotFound) << "missing, not damaged";
    EXPECT_FALSE(test::Exists(dir.path() + "/Lobby_2"));
    EXPECT_EQ(db.Open(1, 1), 1);
    EXPECT_TRUE(test::Exists(dir.path() + "/Lobby_2/Lobby_2.pqz"));
    EXPECT_EQ(db.Close(), 1);
    EXPECT_EQ(db.Close(), 1) << "closing a closed database succeeds";
    EXPECT_EQ(db.Open(0, 0), 1);
    ImageDatabase empty;
    EXPECT_EQ(empty.Open(1, 1), 0) << "no path";
}

TEST_F(ImageDbFixture, ClosedDatabaseFailsEveryOperation) {
    auto j = FakeJpeg(1);
    SysTimeSpan span;
    uint32_t count = 7;
    EXPECT_EQ(db.AddImage(j.data(), static_cast<uint32_t>(j.size()), nullptr, 0, 1), 0);
    EXPECT_EQ(db.MoveFirst(), 0);
    EXPECT_EQ(db.MoveLast(), 0);
    EXPECT_EQ(db.MoveNextMarked(), 0);
    EXPECT_EQ(db.SetLimitCount(5), 0);
    EXPECT_EQ(db.GetImageCount(), 0u);
    EXPECT_EQ(db.GetLimitCount(&count), 0);
    EXPECT_EQ(count, 7u) << "a failed refresh writes nothing";
    EXPECT_EQ(db.GetLimitAge(&span), 0);
    EXPECT_EQ(db.QueryOrdinal20(), 0u);
}

TEST_F(ImageDbFixture, NavigationByTime) {
    ASSERT_TRUE(db.Open(1, 1));
    AddAt(kBase + 10 * kSecond, 1, false);
    AddAt(kBase + 20 * kSecond, 2, true);
    AddAt(kBase + 20 * kSecond, 3, false);  // same time as the one before
    AddAt(kBase + 30 * kSecond, 4, true);
    ASSERT_TRUE(db.MoveFirst());
    EXPECT_EQ(db.GetUserValue(), 1u);
    auto j = FakeJpeg(1);
    ASSERT_EQ(db.GetImageSize(), j.size());
    EXPECT_EQ(0, std::memcmp(db.GetImageData(), j.data(), j.size()));
    ASSERT_TRUE(db.MoveNext());
    EXPECT_EQ(db.GetUserValue(), 2u);
    ASSERT_TRUE(db.MoveNext(false));
    EXPECT_EQ(db.GetUserValue(), 4u) << "strictly greater time skips the record of equal time";
    EXPECT_EQ(db.MoveNext(), 0);
    EXPECT_EQ(db.GetUserValue(), 4u) << "a failed step keeps the current record";
    ASSERT_TRUE(db.MovePrev());
    EXPECT_EQ(db.GetUserValue(), 3u);
    ASSERT_TRUE(db.MoveToTime(kBase + 15 * kSecond));
    EXPECT_EQ(db.GetUserValue(), 2u) << "between two records: the later one";
    ASSERT_TRUE(db.MoveToTime(kBase + 10 * kSecond));
    EXPECT_EQ(db.GetUserValue(), 1u) << "at or after the time";
    ASSERT_TRUE(db.MoveToTime(SysTime::FromFileTime(kBase + 30 * kSecond)));
    EXPECT_EQ(db.GetUserValue(), 4u);
    EXPECT_EQ(db.MoveToTime(kBase + 31 * kSecond), 0);
    EXPECT_EQ(db.GetUserValue(), 4u);
    ASSERT_TRUE(db.MoveLast(false));
    EXPECT_EQ(db.GetImageData(), nullptr);
    const uint8_t* img = db.GetImage();
    auto j4 = FakeJpeg(4);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(0, std::memcmp(img, j4.data(), j4.size()));
    EXPECT_TRUE(db.IsMarked());
    // Marked steps.
    ASSERT_TRUE(db.MoveFirst(false));
    EXPECT_EQ(db.MoveNextMarked(), 1);
    EXPECT_EQ(db.GetUserValue(), 2u);
    EXPECT_EQ(db.MoveNextMarked(), 1);
    EXPECT_EQ(db.GetUserValue(), 4u);
    EXPECT_EQ(db.MoveNextMarked(), 1) << "open: 1 even when no further marked record";
    EXPECT_EQ(db.MovePrevMarked(), 1);
    EXPECT_EQ(db.GetUserValue(), 1u) << "the strict rule steps over the marked record tied with value 3";
    // The caller's buffer.
    std::vector<uint8_t> buf(j4.size());
    EXPECT_TRUE(db.ReadLastInto(buf.data(), static_cast<uint32_t>(buf.size())));
    EXPECT_EQ(buf, j4);
}

// A count of a time range takes in both ends and the writer's own records before their commit,
// and agrees with a walk of the range: a step visits one record per time, so records that share
// a time (committed or not) count once.
TEST_F(ImageDbFixture, CountImagesTakesBothEndsAndRecordsNotCommittedYet) {
    ImageStoreOptions slow = saved;
    slow.commitIntervalMs = 600000;  // the last four stay pending while they are counted
    ImageStore::SetDefaultOptions(slow);
    ASSERT_TRUE(db.Open(1, 1));
    for (uint32_t n = 0; n < 10; ++n) AddAt(kBase + n * kSecond, n, false);
    AddAt(kBase + 5 * kSecond, 10, false);  // same time as another
    ASSERT_TRUE(db.Flush());
    for (uint32_t n = 11; n < 14; ++n) AddAt(kBase + (n - 1) * kSecond, n, false);
    AddAt(kBase + 9 * kSecond, 14, false);  // pending, same time as a committed one
    ASSERT_EQ(db.GetPendingCount(), 4u);
    struct Case {
        uint64_t first, last;
        uint32_t count;
    } cases[] = {{kBase, kBase + 12 * kSecond, 13},
                 {kBase + 4 * kSecond, kBase + 6 * kSecond, 3},
                 {kBase + 9 * kSecond, kBase + 11 * kSecond, 3},
                 {kBase + kSecond / 2, kBase + kSecond / 2, 0},
                 {kBase + 13 * kSecond, kBase + 99 * kSecond, 0}};
    for (const Case& c : cases) {
        uint32_t n = 99;
        ASSERT_TRUE(db.CountImages(c.first, c.last, &n));
        EXPECT_EQ(n, c.count) << (c.first - kBase) / kSecond << " s to " << (c.last - kBase) / kSecond << " s";
        uint32_t walked = 0;
        for (bool ok = db.MoveToTime(c.first, false); ok && db.GetTime() <= c.last; ok = db.MoveNext(false)) ++walked;
        EXPECT_EQ(walked, c.count) << (c.first - kBase) / kSecond << " s to " << (c.last - kBase) / kSecond << " s";
    }
    uint32_t n = 0;
    ImageDatabase closed;
    EXPECT_EQ(closed.CountImages(kBase, kBase + kSecond, &n), 0);
}

// A reader counts the records a killed writer left past the indexed end as its walk answers
// them: one of them shares a time with an indexed row and counts once.
TEST_F(ImageDbFixture, CountImagesTakesARecoveredTailOnce) {
    ASSERT_TRUE(db.Open(1, 1));
    for (uint32_t n = 1; n <= 3; ++n) AddAt(kBase + n * kSecond, n, false);
    db.Close();
    std::string pic;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".pic") pic = e.path().string();
    ASSERT_FALSE(pic.empty());
    auto bytes = test::ReadAll(pic);
    for (uint32_t n : {3u, 4u}) {
        const auto jpeg = FakeJpeg(10 + n);
        const uint64_t t = kBase + n * kSecond;
        uint8_t h[16];
        for (int k = 0; k < 8; ++k) h[k] = uint8_t(t >> (8 * k));
        for (int k = 0; k < 4; ++k) h[8 + k] = uint8_t(jpeg.size() >> (8 * k));
        for (int k = 0; k < 4; ++k) h[12 + k] = uint8_t((10 + n) >> (8 * k));
        bytes.insert(bytes.end(), h, h + 16);
        bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    }
    test::WriteAll(pic, bytes);
    ImageDatabase reader;
    reader.SetPath(dir.path(), 2, "Lobby");
    ASSERT_TRUE(reader.Open(1, 0));
    uint32_t n = 0, walked = 0;
    ASSERT_TRUE(reader.CountImages(kBase + kSecond, kBase + 4 * kSecond, &n));
    for (bool ok = reader.MoveToTime(kBase + kSecond, false); ok && reader.GetTime() <= kBase + 4 * kSecond;
         ok = reader.MoveNext(false))
        ++walked;
    EXPECT_EQ(walked, 4u) << "the recovered record at 4 s is walked";
    EXPECT_EQ(n, walked);
}

// A step whose record cannot be read (damaged, or its file removed by limits meanwhile) fails
// and leaves the current record as it was, its image bytes included.
TEST_F(ImageDbFixture, FailedReadLeavesTheCurrentImageIntact) {
    ASSERT_TRUE(db.Open(1, 1));
    const auto a = FakeJpeg(1, 3000), b = FakeJpeg(2, 500), c = FakeJpeg(3, 6000);
    ASSERT_TRUE(db.AddImageAt(a.data(), 3000, kBase + kSecond, 1, 0));
    ASSERT_TRUE(db.AddImageAt(b.data(), 500, kBase + 2 * kSecond, 2, 0));
    ASSERT_TRUE(db.AddImageAt(c.data(), 6000, kBase + 3 * kSecond, 3, 0));
    ASSERT_TRUE(db.Close());
    // Damage the stored time of the second and third records.
    const std::string pic = dir.path() + "/Lobby_2/Lobby_2_00001.pic";
    auto bytes = test::ReadAll(pic);
    ASSERT_EQ(bytes.size(), 3u * 16 + 3000 + 500 + 6000);
    bytes[16 + 3000] ^= 0x55;
    bytes[2 * 16 + 3000 + 500] ^= 0x55;
    test::WriteAll(pic, bytes);

    ASSERT_TRUE(db.Open(0, 0));
    ASSERT_TRUE(db.MoveFirst());
    const uint8_t* image = db.GetImageData();
    struct Step {
        const char* what;
        std::function<int()> step;
    } steps[] = {
        {"a smaller record", [&] { return db.MoveNext(); }},
        {"a larger record", [&] { return db.MoveToTime(kBase + 3 * kSecond); }},
    };
    for (auto& s : steps) {
        EXPECT_EQ(s.step(), 0) << s.what;
        EXPECT_EQ(db.GetUserValue(), 1u) << s.what;
        ASSERT_EQ(db.GetImageSize(), a.size()) << s.what;
        EXPECT_EQ(db.GetImageData(), image) << s.what;
        EXPECT_EQ(0, std::memcmp(db.GetImageData(), a.data(), a.size())) << s.what;
    }
    const uint8_t* again = db.GetImage();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(0, std::memcmp(again, a.data(), a.size())) << "re-reading the current record still works";
}

TEST_F(ImageDbFixture, SequenceRunsAndTheirDescription) {
    ASSERT_TRUE(db.Open(1, 1));
    // unmarked x3 (run 2), marked x2 (run 3), unmarked x1 (run 4)
    for (uint32_t i = 0; i < 6; ++i) AddAt(kBase + i * kSecond, 100 + i, i == 3 || i == 4);
    ASSERT_TRUE(db.MoveFirst(false));
    EXPECT_EQ(db.GetSequence(), 2u);
    ImageRun run;
    ASSERT_TRUE(db.MoveNextSequence(&run));
    EXPECT_EQ(run.sequence, 3u);
    EXPECT_EQ(run.count, 2u);
    EXPECT_EQ(run.startTime, kBase + 3 * kSecond);
    EXPECT_EQ(run.endTime, kBase + 4 * kSecond);
    EXPECT_EQ(run.marked, 1u);
    EXPECT_EQ(db.GetUserValue(), 103u) << "the run's first record is current";
    EXPECT_NE(db.GetImageData(), nullptr);
    ASSERT_TRUE(db.MoveNextSequence(&run));
    EXPECT_EQ(run.sequence, 4u);
    EXPECT_EQ(run.count, 1u);
    EXPECT_EQ(db.MoveNextSequence(&run), 0);
    ASSERT_TRUE(db.MovePrevSequence(&run));
    EXPECT_EQ(run.sequence, 3u);
    ASSERT_TRUE(db.MovePrevSequence(&run));
    EXPECT_EQ(run.sequence, 2u);
    EXPECT_EQ(run.count, 3u);
    EXPECT_EQ(db.GetUserValue(), 100u);
}

TEST_F(ImageDbFixture, LimitsInTheInformationRecord) {
    ASSERT_TRUE(db.Open(1, 1));
    ASSERT_TRUE(db.SetLimitAge(SysTimeSpan(7, 0, 0, 0, 0)));
    ImageInfo info;
    ASSERT_TRUE(db.ReadInfo(&info));
    EXPECT_EQ(info.limitKind, 3u);
    EXPECT_EQ(info.countLimit, 600000u);
    EXPECT_EQ(info.ageLimit, 6048000000000);
    SysTimeSpan span;
    EXPECT_EQ(db.GetLimitAge(&span), 1);
    EXPECT_EQ(span.GetValue(), 6048000000000);
    uint32_t count = 0;
    EXPECT_EQ(db.GetLimitCount(&count), 1);
    EXPECT_EQ(count, 600000u);
    ASSERT_TRUE(db.SetLimitCount(1000));
    EXPECT_EQ(db.GetLimitAge(&span), 0);
    EXPECT_EQ(span.GetValue(), 0);
    ASSERT_TRUE(db.SetLimitAgeAndCount(SysTimeSpan(1, 0, 0, 0, 0), 50));
    EXPECT_EQ(db.GetLimitCount(&count), 1);
    EXPECT_EQ(count, 50u);
    ASSERT_TRUE(db.SetInfoFlags(0, 5));
    ASSERT_TRUE(db.ReadInfo(&info));
    EXPECT_EQ(info.saveMode, 0u);
    EXPECT_EQ(info.preAlarmSeconds, 5u);
    // Words the access class does not name pass back unchanged.
    info.engineWords[0] = 0x11;
    info.engineWord = 0x22;
    uint32_t st = 0;
    ImageStore* other = ImageStore::Open(db.GetFilePath().c_str(), 0, 0, &st);
    ASSERT_NE(other, nullptr);
    info.limitKind = 2;  // age only
    ASSERT_TRUE(other->SetInfo(&info, &st));
    ImageStore::Release(other, &st);
    count = 9;
    EXPECT_EQ(db.GetLimitCount(&count), 0);
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(db.SetLimitCount(10));
    ASSERT_TRUE(db.ReadInfo(&info));
    EXPECT_EQ(info.engineWords[0], 0x11u);
    EXPECT_EQ(info.engineWord, 0x22u);
}

// The disk-space work closes the camera's database, opens a new object on it and sets a count
// of 95% of the images: the oldest 5% go at once and their image files with them.
TEST_F(ImageDbFixture, CountLimitOnAReopenedDatabaseTakesEffectAtOnce) {
    ImageStoreOptions o = ImageStore::DefaultOptions();
    o.maxFileBytes = 8 * 1024;
    ImageStore::SetDefaultOptions(o);
    ASSERT_TRUE(db.Open(1, 1));
    for (uint32_t i = 1; i <= 200; ++i) {  // eight records to a file
        auto j = FakeJpeg(i, 1000);
        ASSERT_TRUE(db.AddImageAt(j.data(), 1000, kBase + i * kSecond, i, 0));
    }
    ASSERT_TRUE(db.Close());
    auto pics = [&] {
        size_t n = 0;
        for (auto& f : test::ListDir(dir.path() + "/Lobby_2")) n += f.size() > 4 && f.substr(f.size() - 4) == ".pic";
        return n;
    };
    const size_t before = pics();
    ImageDatabase shrink;
    shrink.SetPath(dir.path(), 2, "Lobby");
    ASSERT_TRUE(shrink.Open(1, 1));
    const uint32_t count = shrink.GetImageCount();
    ASSERT_EQ(count, 200u);
    ASSERT_TRUE(shrink.SetLimitCount(static_cast<uint32_t>(0.95 * count)));
    EXPECT_EQ(shrink.GetImageCount(), 190u);
    ASSERT_TRUE(shrink.MoveFirst(false));
    EXPECT_EQ(shrink.GetUserValue(), 11u);
    EXPECT_LT(pics(), before) << "the files of the dropped images are gone";
}

TEST_F(ImageDbFixture, AddStampsNowWhenNoTimeIsGivenAndCountsImages) {
    ImageDbEnv::Current().nowFileTime = [] { return kBase + 99 * kSecond; };
    ASSERT_TRUE(db.Open(1, 1));
    auto j = FakeJpeg(7);
    ASSERT_TRUE(db.AddImage(j.data(), static_cast<uint32_t>(j.size()), nullptr, 7, 1));
    SysTime t = SysTime::FromFileTime(kBase + 5 * kSecond);
    ASSERT_TRUE(db.AddImage(j.data(), static_cast<uint32_t>(j.size()), &t, 8, 0));
    EXPECT_EQ(db.GetImageCount(), 2u);
    ASSERT_TRUE(db.MoveLast(false));
    EXPECT_EQ(db.GetTime(), kBase + 99 * kSecond);
    EXPECT_EQ(db.AddImage(nullptr, 10, nullptr, 0, 0), 0);
    EXPECT_EQ(db.AddImage(j.data(), 0, nullptr, 0, 0), 0);
    // Another object on the same file sees the records.
    ImageDatabase reader;
    reader.SetFilePath(db.GetFilePath());
    ASSERT_TRUE(reader.Open(0, 0));
    EXPECT_EQ(reader.GetImageCount(), 2u);
    ASSERT_TRUE(reader.MoveFirst());
    EXPECT_EQ(reader.GetUserValue(), 8u);
}

// The clock reads whole milliseconds: images stamped within one (frames fetched back to back)
// are each reached by a walk, one tick apart; the clock's own reading is kept otherwise, also
// when it was set back.
TEST_F(ImageDbFixture, ImagesStampedInOneMillisecondAreEachReached) {
    constexpr uint64_t kMs = 10000;
    uint64_t now = kBase;
    ImageDbEnv::Current().nowFileTime = [&] { return now; };
    ASSERT_TRUE(db.Open(1, 1));
    auto j = FakeJpeg(1);
    const uint32_t size = static_cast<uint32_t>(j.size());
    struct Case {
        uint64_t clock, stored;
    } cases[] = {{kBase, kBase},           {kBase, kBase + 1},           {kBase, kBase + 2},
                 {kBase + kMs, kBase + kMs}, {kBase + kMs, kBase + kMs + 1}, {kBase - 5 * kMs, kBase - 5 * kMs}};
    for (uint32_t n = 0; n < std::size(cases); ++n) {
        now = cases[n].clock;
        ASSERT_TRUE(db.AddImage(j.data(), size, nullptr, n, 0));
    }
    ASSERT_TRUE(db.Flush());
    ImageDatabase reader;
    reader.SetFilePath(db.GetFilePath());
    ASSERT_TRUE(reader.Open(0, 0));
    EXPECT_EQ(reader.GetImageCount(), std::size(cases));
    std::vector<std::pair<uint64_t, uint32_t>> walked;
    for (bool ok = reader.MoveFirst(); ok; ok = reader.MoveNext()) walked.emplace_back(reader.GetTime(), reader.GetUserValue());
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {{cases[5].stored, 5}, {cases[0].stored, 0},
                                                                 {cases[1].stored, 1}, {cases[2].stored, 2},
                                                                 {cases[3].stored, 3}, {cases[4].stored, 4}};
    EXPECT_EQ(walked, expected);
}

TEST_F(ImageDbFixture, DumpToTextListsRecordsInTimeOrder) {
    ASSERT_TRUE(db.Open(1, 1));
    AddAt(SysTime(2026, 3, 1, 9, 5, 7, 12).GetFileTime(), 1, true);
    AddAt(SysTime(2026, 3, 1, 8, 0, 0, 0).GetFileTime(), 2, false);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_TRUE(db.DumpToText());
    auto text = test::ReadAll(dir.path() + "/db.txt");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "Moving first\n"
              "a rec 00000 : seq = 2, marked=no, time=2026:03:01-8:00:00:0000\n"
              "a rec 00001 : seq = 1, marked=yes, time=2026:03:01-9:05:07:0012\n");
}

}  // namespace
}  // namespace vg
