// The storage engine: time order, strict comparisons, sequence runs, save modes, limits,
// sharing between handles, and recovery after a crash.
#include "ImageStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "DamagedDatabases.h"
#include "TestUtil.h"

namespace vg {
namespace {

using test::FakeJpeg;
using test::TempDir;

constexpr uint64_t kSecond = 10000000ull;

struct ImageStoreFixture : ::testing::Test {
    void SetUp() override {
        saved = ImageStore::DefaultOptions();
        ImageStoreOptions o = saved;
        o.maxFileBytes = 64 * 1024;  // small files so that limits free them in tests
        o.commitIntervalMs = 50;
        ImageStore::SetDefaultOptions(o);
        path = dir.path() + "/Cam_1.pqz";
    }
    void TearDown() override {
        ImageStore::SetDefaultOptions(saved);
        SetImageStoreClock(nullptr);
        ImageDbEnv::Reset();
    }
    ImageStore* Create() {
        uint32_t st = 0;
        return ImageStore::Open(path.c_str(), 0, 1, &st);
    }
    static int Add(ImageStore* s, uint64_t time, uint32_t value, bool marked, const std::vector<uint8_t>& jpeg) {
        ImageRequest r;
        r.opcode = kOpAdd;
        r.time = time;
        r.value = value;
        r.marked = marked ? 1 : 0;
        r.length = static_cast<uint32_t>(jpeg.size());
        r.data = jpeg.data();
        uint32_t st = 0;
        return s->Record(&r, &st);
    }
    static bool Read(ImageStore* s, uint32_t op, uint64_t time, ImageRequest* out) {
        *out = ImageRequest{};
        out->opcode = op;
        out->time = time;
        out->length = 44;
        uint32_t st = 0;
        return s->Record(out, &st) != 0;
    }
    // Every record in time order, header only.
    static std::vector<ImageRequest> Walk(ImageStore* s) {
        std::vector<ImageRequest> all;
        ImageRequest r;
        uint64_t t = 0;
        bool first = true;
        while (Read(s, kOpFirstAfter | kOpHeaderOnly, first ? 0 : t, &r)) {
            // Equal times are skipped by the strict rule; walking by id needs the exact reads.
            all.push_back(r);
            t = r.time;
            first = false;
        }
        return all;
    }
    ImageInfo Info(ImageStore* s) {
        ImageInfo i;
        uint32_t st = 0;
        EXPECT_TRUE(s->GetInfo(&i, &st));
        return i;
    }

    TempDir dir;
    std::string path;
    ImageStoreOptions saved;
};

TEST_F(ImageStoreFixture, OpenFlagsCreateOnlyWhenAsked) {
    uint32_t st = 0;
    EXPECT_EQ(ImageStore::Open(path.c_str(), 0, 0, &st), nullptr);
    EXPECT_EQ(ImageStore::Open(path.c_str(), 1, 0, &st), nullptr);
    EXPECT_TRUE(test::ListDir(dir.path()).empty()) << "a failed open creates nothing";
    ImageStore* s = ImageStore::Open(path.c_str(), 0, 1, &st);
    ASSERT_NE(s, nullptr);
    ImageInfo i = Info(s);
    EXPECT_EQ(i.saveMode, 1u) << "a new database keeps every image";
    EXPECT_EQ(i.countLimit, 0u);
    EXPECT_EQ(i.imageCount, 0u);
    EXPECT_TRUE(ImageStore::Release(s, &st));
    s = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(s, nullptr);
    ImageStore::Release(s, &st);
}

TEST_F(ImageStoreFixture, DamagedIndexDoesNotOpen) {
    test::WriteAll(path, std::vector<uint8_t>(4096, 'x'));
    uint32_t st = 0;
    EXPECT_EQ(ImageStore::Open(path.c_str(), 0, 0, &st), nullptr);
    EXPECT_EQ(st, kStoreDamaged);
    EXPECT_EQ(ImageStore::Open(path.c_str(), 0, 1, &st), nullptr) << "a damaged index is not replaced";
    EXPECT_EQ(st, kStoreDamaged);
    EXPECT_EQ(test::ReadAll(path).size(), 4096u);
}

// An index whose tables are not made yet -- a kill stopped its creation, or a reader comes while
// it is being created -- is no damage (a damaged index is offered for repair and set aside at the
// recorder's start): a reader cannot read it, and the next writer makes its tables. One that has
// tables, but lacks the information row every index of ours holds, is damaged.
TEST_F(ImageStoreFixture, IndexLeftEmptyByACrashDuringCreationIsCreatedAgain) {
    struct Case {
        const char* name;
        std::function<void()> make;
        uint32_t status;
    } cases[] = {
        {"an empty file", [&] { test::WriteAll(path, {}); }, kStoreIndexError},
        {"a log mode but no tables", [&] { test::ExecSql(path, "PRAGMA journal_mode=WAL"); }, kStoreIndexError},
        {"no information row",
         [&] {
             uint32_t st = 0;
             ImageStore::Release(Create(), &st);
             test::ExecSql(path, "DELETE FROM info");
         },
         kStoreDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& n : test::ListDir(dir.path())) ::unlink((dir.path() + "/" + n).c_str());
        c.make();
        uint32_t st = 0;
        EXPECT_EQ(ImageStore::Open(path.c_str(), 0, 0, &st), nullptr);
        EXPECT_EQ(st, c.status);
        if (c.status == kStoreDamaged) continue;
        ImageStore* s = ImageStore::Open(path.c_str(), 0, 1, &st);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(Add(s, kSecond, 1, false, FakeJpeg(1)));
        ImageStore::Release(s, &st);
    }
}

TEST_F(ImageStoreFixture, TimeOrderIsByRecordTimeUnsignedAndStrict) {
    ImageStore* s = Create();
    ASSERT_NE(s, nullptr);
    // Inserted out of order (a clock set back), with times on both sides of 2^63 and a tie.
    const uint64_t big = 0x8000000000000010ull;
    std::vector<std::pair<uint64_t, uint32_t>> adds = {{500, 1}, {100, 2}, {big, 3}, {300, 4}, {300, 5}, {0x7FFFFFFFFFFFFFFFull, 6}};
    for (auto& [t, v] : adds) ASSERT_TRUE(Add(s, t, v, false, FakeJpeg(v)));
    ImageRequest r;
    ASSERT_TRUE(Read(s, kOpFirstAfter, 0, &r));
    EXPECT_EQ(r.value, 2u);
    ASSERT_TRUE(Read(s, kOpFirstAfter, 100, &r));
    EXPECT_EQ(r.value, 4u) << "first of the tied records";
    ASSERT_TRUE(Read(s, kOpFirstAfter, 300, &r));
    EXPECT_EQ(r.value, 1u) << "strictly greater skips the other record of the same time";
    ASSERT_TRUE(Read(s, kOpFirstAfter, 299, &r));
    EXPECT_EQ(r.time, 300u);
    ASSERT_TRUE(Read(s, kOpFirstAfter, 500, &r));
    EXPECT_EQ(r.value, 6u);
    ASSERT_TRUE(Read(s, kOpFirstAfter, 0x7FFFFFFFFFFFFFFFull, &r));
    EXPECT_EQ(r.value, 3u) << "times compare as unsigned";
    EXPECT_FALSE(Read(s, kOpFirstAfter, big, &r));
    ASSERT_TRUE(Read(s, kOpLastBefore, ~0ull, &r));
    EXPECT_EQ(r.value, 3u);
    ASSERT_TRUE(Read(s, kOpLastBefore, 300, &r));
    EXPECT_EQ(r.value, 2u) << "strictly less";
    ASSERT_TRUE(Read(s, kOpLastBefore, 301, &r));
    EXPECT_EQ(r.value, 5u) << "last of the tied records";
    EXPECT_FALSE(Read(s, kOpLastBefore, 100, &r));
    ASSERT_TRUE(Read(s, kOpExact, 500, &r));
    EXPECT_EQ(r.value, 1u);
    // With the image: bytes as added; header only: no data.
    ASSERT_TRUE(Read(s, kOpFirstAfter, 499, &r));
    auto expect = FakeJpeg(1);
    ASSERT_EQ(r.length, expect.size());
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(0, std::memcmp(r.data, expect.data(), expect.size()));
    ASSERT_TRUE(Read(s, kOpFirstAfter | kOpHeaderOnly, 499, &r));
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.length, expect.size());
    // The caller's buffer: too small fails, big enough gets the bytes.
    std::vector<uint8_t> buf(expect.size());
    ImageRequest into;
    into.opcode = kOpLastBefore;
    into.time = 501;
    into.data = buf.data();
    into.length = static_cast<uint32_t>(buf.size() - 1);
    uint32_t st = 0;
    EXPECT_FALSE(s->RecordInto(&into, &st));
    EXPECT_EQ(st, kStoreTooSmall);
    into.length = static_cast<uint32_t>(buf.size());
    ASSERT_TRUE(s->RecordInto(&into, &st));
    EXPECT_EQ(buf, expect);
    ImageStore::Release(s, &st);
}

TEST_F(ImageStoreFixture, SequenceRunsAreOddWhenMarkedEvenWhenNot) {
    ImageStore* s = Create();
    ASSERT_NE(s, nullptr);
    struct Case {
        bool marked;
        uint32_t seq;
    };
    // Starting unmarked gives 2; every change of the flag starts the next run.
    std::vector<Case> cases = {{false, 2}, {false, 2}, {true, 3}, {true, 3}, {false, 4}, {true, 5}, {false, 6}, {false, 6}};
    uint64_t t = kSecond;
    for (auto& c : cases) ASSERT_TRUE(Add(s, t += kSecond, 0, c.marked, FakeJpeg(1)));
    auto all = Walk(s);
    ASSERT_EQ(all.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(all[i].sequence, cases[i].seq) << i;
        EXPECT_EQ(all[i].marked, cases[i].marked ? 1u : 0u) << i;
    }
    uint32_t st = 0;
    ImageStore::Release(s, &st);
    // The run continues across a reopen.
    s = Create();
    ASSERT_TRUE(Add(s, t += kSecond, 0, false, FakeJpeg(1)));
    ASSERT_TRUE(Add(s, t += kSecond, 0, true, FakeJpeg(1)));
    all = Walk(s);
    EXPECT_EQ(all[all.size() - 2].sequence, 6u);
    EXPECT_EQ(all.back().sequence, 7u);
    ImageStore::Release(s, &st);
    // A database that starts with a marked image starts at 1.
    std::string other = dir.path() + "/Cam_2.pqz";
    s = ImageStore::Open(other.c_str(), 0, 1, &st);
    ASSERT_TRUE(Add(s, kSecond, 0, true, FakeJpeg(1)));
    EXPECT_EQ(Walk(s).front().sequence, 1u);
    ImageStore::Release(s, &st);
}

TEST_F(ImageStoreFixture, PreAlarmSaveModeKeepsOnlyImagesBeforeAnEvent) {
    ImageStore* s = Create();
    ASSERT_NE(s, nullptr);
    ImageInfo i = Info(s);
    i.saveMode = 0;  // pre-alarm images only
    i.preAlarmSeconds = 3;  // seconds
    uint32_t st = 0;
    ASSERT_TRUE(s->SetInfo(&i, &st));
    // Unmarked at 1..10 s, marked at 11 s and 12 s, unmarked at 13..30 s.
    for (uint32_t sec = 1; sec <= 30; ++sec) ASSERT_TRUE(Add(s, sec * kSecond, sec, sec == 11 || sec == 12, FakeJpeg(sec)));
    ASSERT_TRUE(s->Flush(&st));
    std::vector<uint32_t> kept;
    for (auto& r : Walk(s)) kept.push_back(r.value);
    // 8, 9, 10 are within 3 s before 11; after the event nothing unmarked stays once it is
    // older than the span (the newest few may still become pre-alarm images).
    std::vector<uint32_t> expect = {8, 9, 10, 11, 12, 27, 28, 29, 30};
    EXPECT_EQ(kept, expect);
    EXPECT_EQ(Info(s).imageCount, expect.size());
    ImageStore::Release(s, &st);
}

TEST_F(ImageStoreFixture, CountLimitDropsOldestAndFreesImageFiles) {
    ImageStore* s = Create();
    ASSERT_NE(s, nullptr);
    ImageInfo i = Info(s);
    i.limitKind = 1;
    i.countLimit = 20;
    uint32_t st = 0;
    ASSERT_TRUE(s->SetInfo(&i, &st));
    // About 20 images of 3 KB fill a 64 KB file; 200 images make ten files.
    for (uint32_t n = 1; n <= 200; ++n) {
        ASSERT_TRUE(Add(s, n * kSecond, n, false, FakeJpeg(n, 3000)));
        if (n % 25 == 0) {
            ASSERT_TRUE(s->Flush(&st));
        }
    }
    ASSERT_TRUE(s->Flush(&st));
    auto all = Walk(s);
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front().value, 181u);
    EXPECT_EQ(s->ImageCount(), 20u);
    size_t pics = 0;
    for (auto& n : test::ListDir(dir.path())) {
        if (n.size() > 4 && n.substr(n.size() - 4) == ".pic") ++pics;
    }
    EXPECT_LE(pics, 3u) << "files of dropped records are removed";
    // Count 0 means no limit.
    i = Info(s);
    i.countLimit = 0;
    ASSERT_TRUE(s->SetInfo(&i, &st));
    for (uint32_t n = 201; n <= 240; ++n) ASSERT_TRUE(Add(s, n * kSecond, n, false, FakeJpeg(n, 3000)));
    EXPECT_EQ(s->ImageCount(), 60u);
    ImageStore::Release(s, &st);
}

// A count limit stored through the writer's own handle while it goes on adding (the library's
// interface allows it): the images added during the cut are the newest and stay; the oldest
// committed ones go, and the limit holds once they are committed.
TEST_F(ImageStoreFixture, ACountCutWhileTheSameHandleAddsKeepsTheNewest) {
    ImageStore* s = Create();
    ASSERT_NE(s, nullptr);
    const auto jpeg = FakeJpeg(1, 100);
    uint32_t st = 0;
    uint32_t next = 1;
    const auto addMany = [&] {  // 5000 images with no limit, committed
        ImageInfo i = Info(s);
        i.countLimit = 0;
        ASSERT_TRUE(s->SetInfo(&i, &st));
        for (uint32_t k = 0; k < 5000; ++k, ++next) ASSERT_TRUE(Add(s, next * kSecond, next, false, jpeg));
        ASSERT_TRUE(s->Flush(&st));
    };
    constexpr uint32_t kLimit = 1000;
    uint32_t duringCut = 0;
    for (int attempt = 0; attempt < 5 && duringCut == 0; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(addMany());
        std::atomic<uint32_t> added{next};
        std::atomic<bool> stop{false};
        std::thread adder([&] {
            while (!stop) {
                const uint32_t n = added;
                if (!Add(s, n * kSecond, n, false, jpeg)) break;
                added = n + 1;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        while (added < next + 5) std::this_thread::yield();
        ImageInfo i = Info(s);
        i.limitKind = 1;
        i.countLimit = kLimit;
        const uint32_t before = added;
        const bool cut = s->SetInfo(&i, &st) != 0;
        const uint32_t after = added;
        stop = true;
        adder.join();
        ASSERT_TRUE(cut);
        duringCut = after - before;
        next = added;
        ASSERT_TRUE(s->Flush(&st));
        std::vector<uint32_t> kept, newest;
        for (auto& r : Walk(s)) kept.push_back(r.value);
        for (uint32_t v = next - kLimit; v < next; ++v) newest.push_back(v);
        ASSERT_EQ(kept, newest) << duringCut << " images added during the cut";
    }
    EXPECT_GT(duringCut, 0u) << "no add came while the cut ran";
    ImageStore::Release(s, &st);
}

TEST_F(ImageStoreFixture, AgeLimitAgainstTheClockAndSettableFromAnotherHandle) {
    const uint64_t now = 1000000 * kSecond;
    SetImageStoreClock([&] { return now; });
    ImageStore* s = Create();
    ASSERT_NE(s, nullptr);
    uint32_t st = 0;
    for (uint32_t n = 0; n < 10; ++n) ASSERT_TRUE(Add(s, now - (10 - n) * 100 * kSecond, n, false, FakeJpeg(n)));
    // A bogus future time stamp must not make the age limit sweep the rest.
    ASSERT_TRUE(Add(s, now + 1000000 * kSecond, 99, false, FakeJpeg(99)));
    ASSERT_TRUE(s->Flush(&st));
    ImageStore::Release(s, &st);
    // No writer open: the limit applies at once.
    s = ImageStore::Open(path.c_str(), 0, 0, &st);
    ImageInfo i = Info(s);
    i.limitKind = 3;
    i.countLimit = 600000;
    i.ageLimit = static_cast<int64_t>(450 * kSecond);
    ASSERT_TRUE(s->SetInfo(&i, &st));
    std::vector<uint32_t> kept;
    for (auto& r : Walk(s)) kept.push_back(r.value);
    EXPECT_EQ(kept, (std::vector<uint32_t>{6, 7, 8, 9, 99}));
    EXPECT_EQ(s->ImageCount(), 5u);
    ImageStore::Release(s, &st);
}

// After days without recording an age limit finds every image too old at once. The writer's
// commits drop them a step at a time (what the log kept free for a cut holds), never all in one
// transaction that the log has no room for: every add is committed, and the old images are gone
// after enough commits.
TEST_F(ImageStoreFixture, ACommitDropsWhatALimitFindsInStepsOnly) {
    constexpr uint32_t kOld = 2500;
    uint64_t now = 1000000 * kSecond;
    SetImageStoreClock([&] { return now; });
    // Little room, the kept room and a little more: a step drops kRowsPerStep (1000) images.
    ImageDbEnv::Current().freeBytes = [](const std::string&) { return int64_t(200 << 10); };
    ImageStore* s = Create();
    ASSERT_NE(s, nullptr);
    uint32_t st = 0;
    ImageInfo i = Info(s);
    i.limitKind = 2;
    i.ageLimit = static_cast<int64_t>(3600 * kSecond);
    ASSERT_TRUE(s->SetInfo(&i, &st));
    for (uint32_t n = 0; n < kOld; ++n) {
        ASSERT_TRUE(Add(s, now - kOld + n, n, false, FakeJpeg(n, 100)));
        if (n % 500 == 499) {
            ASSERT_TRUE(s->Flush(&st));
        }
    }
    ASSERT_EQ(s->ImageCount(), kOld);
    now += 3 * 24 * 3600 * kSecond;
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n < 4; ++n) {
        ASSERT_TRUE(Add(s, now + n, kOld + n, false, FakeJpeg(kOld + n, 100)));
        ASSERT_TRUE(s->Flush(&st)) << "add " << n;
        EXPECT_EQ(s->PendingCount(), 0u) << "add " << n;
        counts.push_back(s->ImageCount());
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{1501, 502, 3, 4}));
    std::vector<uint32_t> kept;
    for (auto& r : Walk(s)) kept.push_back(r.value);
    EXPECT_EQ(kept, (std::vector<uint32_t>{kOld, kOld + 1, kOld + 2, kOld + 3}));
    EXPECT_TRUE(ImageStore::Release(s, &st));
}

TEST_F(ImageStoreFixture, ReadersSeeNewRecordsAndWalFilesGoOnClose) {
    ImageStore* w = Create();
    uint32_t st = 0;
    ImageStore* r = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(Add(w, kSecond, 1, false, FakeJpeg(1)));
    // The reader sees the record once the writer commits (within the commit interval).
    ImageRequest q;
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        seen = Read(r, kOpFirstAfter, 0, &q);
        if (!seen) ::usleep(10000);
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(r->ImageCount(), 1u);
    // A second handle cannot add while the first one writes.
    auto jpeg = FakeJpeg(2);
    ImageRequest add;
    add.opcode = kOpAdd;
    add.time = 2 * kSecond;
    add.data = jpeg.data();
    add.length = static_cast<uint32_t>(jpeg.size());
    EXPECT_FALSE(r->Record(&add, &st));
    EXPECT_EQ(st, kStoreBusy);
    ImageStore::Release(r, &st);
    ImageStore::Release(w, &st);
    for (auto& n : test::ListDir(dir.path())) {
        EXPECT_EQ(n.find("-wal"), std::string::npos) << n;
        EXPECT_EQ(n.find("-shm"), std::string::npos) << n;
    }
}

TEST_F(ImageStoreFixture, RowsPastTheEndOfATruncatedFileAreSkippedAndNewRecordsGoToANewFile) {
    ImageStore* s = Create();
    uint32_t st = 0;
    for (uint32_t n = 1; n <= 5; ++n) ASSERT_TRUE(Add(s, n * kSecond, n, false, FakeJpeg(n, 1000)));
    ImageStore::Release(s, &st);
    std::string pic = dir.path() + "/Cam_1_00001.pic";
    auto bytes = test::ReadAll(pic);
    ASSERT_EQ(bytes.size(), 5 * 1016u);
    // Power loss: the last record's bytes are gone though its row was committed.
    ASSERT_EQ(::truncate(pic.c_str(), 4 * 1016), 0);
    s = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Walk(s).size(), 4u);
    EXPECT_EQ(s->ImageCount(), 4u);
    ImageStore::Release(s, &st);
    // The last record comes back, plus a torn tail. No reader dropped its row, so it is found
    // again as it was added (unmarked).
    std::vector<uint8_t> extra(bytes.begin() + 4 * 1016, bytes.end());
    auto more = bytes;
    more.resize(4 * 1016);
    more.insert(more.end(), extra.begin(), extra.end());
    more.insert(more.end(), extra.begin(), extra.begin() + 500);  // half a record
    test::WriteAll(pic, more);
    s = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(s, nullptr);
    auto all = Walk(s);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back().value, 5u);
    EXPECT_EQ(all.back().marked, 0u) << "the row a reader could not read was kept";
    EXPECT_EQ(test::ReadAll(pic), more) << "the torn tail stays for a rebuild";
    ImageRequest r;
    ASSERT_TRUE(Read(s, kOpExact, 5 * kSecond, &r));
    EXPECT_EQ(0, std::memcmp(r.data, FakeJpeg(5, 1000).data(), 1000));
    // New records go to a new file, never after the bytes that could not be read.
    ASSERT_TRUE(Add(s, 6 * kSecond, 6, false, FakeJpeg(6, 1000)));
    ImageStore::Release(s, &st);
    EXPECT_EQ(test::ReadAll(pic), more);
    EXPECT_EQ(test::ReadAll(dir.path() + "/Cam_1_00002.pic").size(), 1016u);
    s = ImageStore::Open(path.c_str(), 0, 0, &st);
    EXPECT_EQ(Walk(s).size(), 6u);
    ImageStore::Release(s, &st);
    EXPECT_EQ(test::ReadAll(pic), more);
}

TEST_F(ImageStoreFixture, LostIndexIsRebuiltFromImageFilesByTheSecondOpen) {
    ImageStore* s = Create();
    uint32_t st = 0;
    for (uint32_t n = 1; n <= 50; ++n) ASSERT_TRUE(Add(s, n * kSecond, n, false, FakeJpeg(n, 3000)));
    ImageStore::Release(s, &st);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(ImageStore::Open(path.c_str(), 0, 0, &st), nullptr);
    s = ImageStore::Open(path.c_str(), 1, 0, &st);
    ASSERT_NE(s, nullptr);
    auto all = Walk(s);
    ASSERT_EQ(all.size(), 50u);
    for (uint32_t n = 0; n < 50; ++n) EXPECT_EQ(all[n].value, n + 1);
    ImageStore::Release(s, &st);
}

// "Cam_1" and "Cam_1_1" share a folder. With Cam_1's index lost, opening Cam_1 indexes its own
// image files only, and without any of its own it finds nothing to open.
TEST_F(ImageStoreFixture, LostIndexTakesNoImagesOfADatabaseWhoseNameBeginsTheSame) {
    const std::string other = dir.path() + "/Cam_1_1.pqz";
    uint32_t st = 0;
    ImageStore* s = ImageStore::Open(other.c_str(), 0, 1, &st);
    ASSERT_NE(s, nullptr);
    for (uint32_t n = 1; n <= 30; ++n) ASSERT_TRUE(Add(s, n * kSecond, 100 + n, false, FakeJpeg(n, 3000)));
    ImageStore::Release(s, &st);

    // Without image files of its own, the lost index is simply missing.
    EXPECT_EQ(ImageStore::Open(path.c_str(), 1, 0, &st), nullptr);
    EXPECT_EQ(st, kStoreNotFound);
    EXPECT_FALSE(test::Exists(path)) << "no index is made over another database's images";

    s = Create();
    for (uint32_t n = 1; n <= 20; ++n) ASSERT_TRUE(Add(s, n * kSecond, n, false, FakeJpeg(n, 3000)));
    ImageStore::Release(s, &st);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    s = ImageStore::Open(path.c_str(), 1, 0, &st);
    ASSERT_NE(s, nullptr);
    auto all = Walk(s);
    ASSERT_EQ(all.size(), 20u);
    for (uint32_t n = 0; n < 20; ++n) EXPECT_EQ(all[n].value, n + 1);
    ImageStore::Release(s, &st);

    s = ImageStore::Open(other.c_str(), 0, 0, &st);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Walk(s).size(), 30u) << "the other database keeps all of its images";
    ImageStore::Release(s, &st);
}

TEST_F(ImageStoreFixture, ReaderInAnotherProcessSeesRecordsWithoutReopening) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        uint32_t st = 0;
        ImageStore* s = ImageStore::Open(path.c_str(), 0, 1, &st);
        if (!s) ::_exit(2);
        for (uint32_t n = 1; n <= 30; ++n) {
            if (!Add(s, n * kSecond, n, n % 2, FakeJpeg(n))) ::_exit(3);
            ::usleep(20000);
        }
        ::_exit(ImageStore::Release(s, &st) ? 0 : 4);
    }
    ImageStore* r = nullptr;
    uint32_t st = 0;
    for (int i = 0; i < 500 && !r; ++i) {
        r = ImageStore::Open(path.c_str(), 0, 0, &st);
        if (!r) ::usleep(5000);
    }
    ASSERT_NE(r, nullptr);
    uint32_t last = 0, distinct = 0;
    for (int i = 0; i < 1000 && last < 30; ++i) {
        uint32_t c = r->ImageCount();
        EXPECT_GE(c, last);
        if (c != last) ++distinct;
        last = c;
        ::usleep(5000);
    }
    EXPECT_EQ(last, 30u);
    EXPECT_GE(distinct, 3u) << "the count grew while the writer was adding";
    ImageRequest q;
    ASSERT_TRUE(Read(r, kOpLastBefore, ~0ull, &q));
    EXPECT_EQ(q.value, 30u);
    int wst = 0;
    ::waitpid(pid, &wst, 0);
    EXPECT_TRUE(WIFEXITED(wst) && WEXITSTATUS(wst) == 0);
    ImageStore::Release(r, &st);
    // The reader outlived the writer and folds nothing in: the next writer does.
    ImageStore* w = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->BecomeWriter(&st));
    ImageStore::Release(w, &st);
    for (auto& n : test::ListDir(dir.path())) EXPECT_EQ(n.find("-wal"), std::string::npos) << n;
}

// A child process adds images and is killed at random moments. After each kill the database
// opens, every indexed record reads back byte-identical, and nothing the child finished adding
// is missing (recovery indexes what reached the file; at worst the last commit interval).
TEST_F(ImageStoreFixture, SurvivesSigkillWhileAdding) {
    auto* done = static_cast<std::atomic<uint32_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(done, MAP_FAILED);
    new (done) std::atomic<uint32_t>(0);
    std::mt19937 rng(12345);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    for (; rounds < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(25); ++rounds) {
        const uint32_t base = done->load();
        // Half the rounds with the recorder's one-second commits, half with short ones, so
        // kills land both between and inside commits.
        ImageStoreOptions o = ImageStore::DefaultOptions();
        o.commitIntervalMs = rounds % 2 ? 50 : 1000;
        ImageStore::SetDefaultOptions(o);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            uint32_t st = 0;
            ImageStore* s = ImageStore::Open(path.c_str(), 1, 1, &st);
            if (!s) ::_exit(2);
            for (uint32_t n = base + 1;; ++n) {
                auto jpeg = FakeJpeg(n);
                ImageRequest r;
                r.opcode = kOpAdd;
                r.time = uint64_t(n) * kSecond;
                r.value = n;
                r.marked = n % 7 == 0;
                r.length = static_cast<uint32_t>(jpeg.size());
                r.data = jpeg.data();
                if (!s->Record(&r, &st)) ::_exit(3);
                done->store(n);
                ::usleep(100);  // a busy camera, not a flood: keeps each round's check short
            }
        }
        ::usleep(20000 + rng() % 200000);
        ::kill(pid, SIGKILL);
        int wst = 0;
        ::waitpid(pid, &wst, 0);
        ASSERT_TRUE(WIFSIGNALED(wst)) << "child failed with " << WEXITSTATUS(wst);
        const uint32_t finished = done->load();
        uint32_t st = 0;
        // (0,1): the child may have died before or while it created the database.
        ImageStore* s = ImageStore::Open(path.c_str(), 0, 1, &st);
        ASSERT_NE(s, nullptr) << "round " << rounds;
        ImageRequest r;
        uint64_t t = 0;
        uint32_t expectN = 1;
        while (Read(s, kOpFirstAfter, t, &r)) {
            ASSERT_EQ(r.value, expectN) << "round " << rounds;
            auto jpeg = FakeJpeg(r.value);
            ASSERT_EQ(r.length, jpeg.size());
            ASSERT_EQ(0, std::memcmp(r.data, jpeg.data(), jpeg.size())) << "record " << r.value;
            t = r.time;
            ++expectN;
        }
        // Recovery found everything the child had finished (a kill keeps the page cache).
        EXPECT_GE(expectN - 1, finished) << "round " << rounds;
        EXPECT_EQ(s->ImageCount(), expectN - 1);
        done->store(expectN - 1);
        ImageStore::Release(s, &st);
    }
    EXPECT_GE(rounds, 5);
    RecordProperty("records", static_cast<int>(done->load()));
    ::munmap(done, sizeof(std::atomic<uint32_t>));
}

}  // namespace
}  // namespace vg
