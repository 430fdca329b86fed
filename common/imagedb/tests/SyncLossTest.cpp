// A failed sync of an image file is the loss of everything written to it since its last good
// sync: no row over those bytes is ever committed (the sync is not tried again), recording goes
// on in a new file, and the loss is reported once and counted for the recorder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "TestUtil.h"
#include "WritebackErrorModel.h"

namespace vg {
namespace {

using test::FakeJpeg;
using test::TempDir;

constexpr uint64_t kBase = 132000000000000000ull;

struct SyncLoss : ::testing::Test {
    void SetUp() override {
        saved = ImageStore::DefaultOptions();
        model.Install();
        ImageDbEnv::Current().report = [this](const std::string& t) {
            std::lock_guard<std::mutex> lock(model.mu_);
            if (t.find("lost") != std::string::npos) losses.push_back(t);
        };
    }
    void TearDown() override {
        ImageDbEnv::Reset();
        ImageStore::SetDefaultOptions(saved);
    }
    ImageStore* Open(uint32_t commitMs, uint64_t fileBytes = 16u << 20) {
        ImageStoreOptions o = saved;
        o.commitIntervalMs = commitMs;
        o.maxFileBytes = fileBytes;
        ImageStore::SetDefaultOptions(o);
        uint32_t st = 0;
        return ImageStore::Open(path.c_str(), 0, 1, &st);
    }
    static bool Add(ImageStore* s, uint32_t i) {
        const auto jpeg = FakeJpeg(i, 1500 + (i * 97) % 1000);
        ImageRequest r;
        r.opcode = kOpAdd;
        r.time = kBase + i * 1000000ull;
        r.value = i;
        r.length = uint32_t(jpeg.size());
        r.data = jpeg.data();
        uint32_t st = 0;
        return s->Record(&r, &st) != 0;
    }
    // The values of the committed images in time order, each read back whole.
    std::vector<uint32_t> Committed() {
        uint32_t st = 0;
        ImageStore* r = ImageStore::Open(path.c_str(), 0, 0, &st);
        std::vector<uint32_t> values;
        if (!r) return values;
        ImageRequest q;
        q.opcode = kOpFirstAfter;
        q.time = 0;
        q.length = 44;
        while (r->Record(&q, &st)) {
            const auto want = FakeJpeg(q.value, 1500 + (q.value * 97) % 1000);
            EXPECT_TRUE(q.length == want.size() && std::equal(want.begin(), want.end(), q.data)) << q.value;
            values.push_back(q.value);
            const uint64_t t = q.time;
            q = ImageRequest{};
            q.opcode = kOpFirstAfter;
            q.time = t;
            q.length = 44;
        }
        ImageStore::Release(r, &st);
        return values;
    }
    void ExpectNoRowOverLostBytes() {
        std::lock_guard<std::mutex> lock(model.mu_);
        EXPECT_GT(model.checks, 0);
        for (const std::string& f : model.failures) ADD_FAILURE() << f;
    }

    TempDir dir;
    const std::string path = dir.path() + "/Cam_1.pqz";
    test::WritebackErrorModel model{dir.path(), "Cam_1"};
    std::vector<std::string> losses;
    ImageStoreOptions saved;
};

// The lost images lie in the file the first three went to (it is cut back to their end), or in
// a new file that holds nothing else (it goes, and its number is made again for the next images,
// which a later writer's recovery walks on to).
TEST_F(SyncLoss, AFlushWhoseSyncFailsCommitsNoneOfTheLostImagesThenOrLater) {
    struct Case {
        const char* name;
        uint64_t fileBytes;  // 5000: the first three images fill file 1
        uint32_t lastLost;   // images 4 to lastLost are added before the failing flush
        const char* lostIn;
        uint64_t lostFrom;   // 0: from the start of a new file
    };
    for (const Case& c : {Case{"in the file of committed images", 16u << 20, 7, "Cam_1_00001.pic", 1},
                          Case{"in a new file", 5000, 5, "Cam_1_00002.pic", 0}}) {
        SCOPED_TRACE(c.name);
        model.failThis = nullptr;
        losses.clear();
        ImageStore* s = Open(3600 * 1000, c.fileBytes);  // no commit but the flushes
        ASSERT_NE(s, nullptr);
        uint32_t st = 0;
        for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(Add(s, i));
        ASSERT_TRUE(s->Flush(&st));
        const uint64_t goodEnd = test::ReadAll(dir.path() + "/Cam_1_00001.pic").size();
        const uint64_t lostFrom = c.lostFrom ? goodEnd : 0;
        for (uint32_t i = 4; i <= c.lastLost; ++i) ASSERT_TRUE(Add(s, i));
        bool fail = true;
        model.failThis = [&] { return std::exchange(fail, false); };
        EXPECT_FALSE(s->Flush(&st));
        EXPECT_EQ(st, kStoreIoError);
        EXPECT_EQ(s->PendingCount(), 0u) << "the lost images are not kept for another try";
        EXPECT_EQ(s->SyncLosses(), 1u);
        EXPECT_TRUE(s->Flush(&st)) << "the next sync of the file succeeds; it has nothing to commit";
        for (uint32_t i = 8; i <= 9; ++i) ASSERT_TRUE(Add(s, i));
        EXPECT_TRUE(s->Flush(&st));
        EXPECT_TRUE(ImageStore::Release(s, &st));
        // A later writer recovers from the files as they lie and goes on.
        s = Open(3600 * 1000, c.fileBytes);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(Add(s, 10));
        EXPECT_TRUE(ImageStore::Release(s, &st));

        ExpectNoRowOverLostBytes();
        EXPECT_EQ(Committed(), (std::vector<uint32_t>{1, 2, 3, 8, 9, 10}));
        EXPECT_EQ(test::ReadAll(dir.path() + "/Cam_1_00001.pic").size(), goodEnd) << "the lost bytes are cut off";
        EXPECT_TRUE(test::Exists(dir.path() + "/Cam_1_00002.pic")) << "recording went on in a new file";
        EXPECT_FALSE(test::Exists(dir.path() + "/Cam_1_00003.pic")) << "a file that lost everything leaves no gap";
        ASSERT_EQ(losses.size(), 1u);
        EXPECT_NE(losses[0].find(c.lostIn), std::string::npos) << losses[0];
        EXPECT_NE(losses[0].find(std::to_string(c.lastLost - 3) + " image(s) written from byte " + std::to_string(lostFrom)),
                  std::string::npos)
            << losses[0];
        for (const auto& n : test::ListDir(dir.path())) ::unlink((dir.path() + "/" + n).c_str());
    }
}

// A writer killed before its first commit leaves records nobody synced. The next writer syncs
// them before indexing them; when that sync fails they are lost: cut off, or, where they cannot
// be cut off either, left out of the index, so that a later writer (whose sync of them returns
// 0) never indexes them.
TEST_F(SyncLoss, RecoveryNeverIndexesAKilledWritersRecordsWhoseSyncFails) {
    for (const bool cutFails : {false, true}) {
        SCOPED_TRACE(cutFails ? "the cut-back fails too" : "the cut-back works");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ImageStore* s = Open(3600 * 1000);  // no commit: the records are written, not indexed
            bool added = s != nullptr;
            for (uint32_t i = 1; i <= 3 && added; ++i) added = Add(s, i);
            ::_exit(added ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string pic = dir.path() + "/Cam_1_00001.pic";
        const uint64_t written = test::ReadAll(pic).size();
        ASSERT_GT(written, 4500u) << "the killed writer's three records";

        std::vector<std::string> reports;
        ImageDbEnv::Current().report = [&](const std::string& t) { reports.push_back(t); };
        ImageDbEnv::Current().syncImage = [](int) {
            errno = EIO;
            return -1;
        };
        if (cutFails)
            ImageDbEnv::Current().cutImage = [](int, off_t) {
                errno = EIO;
                return -1;
            };
        uint32_t st = 0;
        ImageStore* s = Open(3600 * 1000);
        ASSERT_NE(s, nullptr);
        Add(s, 4);  // the writer's first store recovers what the killed one left
        EXPECT_EQ(s->SyncLosses(), 1u);
        ImageStore::Release(s, &st);  // its own image is lost too: the sync keeps failing
        ImageDbEnv::Reset();
        model.Install();
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports[0].find("3 image(s) written from byte 0 on are lost"), std::string::npos) << reports[0];
        // The recovery's loss and the writer's own are one episode of failed syncs: one first line.
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                                [](const std::string& t) { return t.find("are lost") != std::string::npos; }),
                  1)
            << reports.back();
        if (cutFails) {
            EXPECT_GE(test::ReadAll(pic).size(), written);
        } else {
            EXPECT_EQ(test::ReadAll(pic).size(), 0u) << "the lost records are cut off";
        }

        s = Open(3600 * 1000);  // a later writer, whose syncs work
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(Add(s, 5));
        EXPECT_TRUE(ImageStore::Release(s, &st));
        EXPECT_EQ(Committed(), std::vector<uint32_t>{5});
        for (const auto& n : test::ListDir(dir.path())) ::unlink((dir.path() + "/" + n).c_str());
    }
}

// A new file's name is durable only once its folder is synced. When that sync fails, the images
// in the new file are lost although the file's own sync worked: the report names the folder.
TEST_F(SyncLoss, AFailedFolderSyncIsTheFoldersLossNotTheFiles) {
    ImageStore* s = Open(3600 * 1000, 5000);  // three images fill file 1
    ASSERT_NE(s, nullptr);
    uint32_t st = 0;
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(Add(s, i));
    ASSERT_TRUE(s->Flush(&st));
    for (uint32_t i = 4; i <= 5; ++i) ASSERT_TRUE(Add(s, i));  // into the new file 2
    bool fail = true;
    ImageDbEnv::Current().syncFolder = [&](const std::string&) {
        errno = EIO;
        return !std::exchange(fail, false);
    };
    EXPECT_FALSE(s->Flush(&st));
    EXPECT_EQ(s->SyncLosses(), 1u);
    EXPECT_EQ(model.failedSyncs, 0) << "every file's own sync worked";
    EXPECT_TRUE(ImageStore::Release(s, &st));
    EXPECT_EQ(Committed(), (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].rfind(dir.path() + ": the disk could not write the folder", 0), 0u) << losses[0];
    EXPECT_NE(losses[0].find("2 image(s) written to " + dir.path() + "/Cam_1_00002.pic are lost"), std::string::npos)
        << losses[0];
}

// A lost range that cannot be cut off (the cut-back fails too) stays readable from the page
// cache, and a later sync of it returns 0: a later writer's recovery never indexes it.
TEST_F(SyncLoss, BytesThatCouldNotBeCutOffAreNeverIndexedByALaterWriter) {
    ImageStore* s = Open(3600 * 1000);
    ASSERT_NE(s, nullptr);
    uint32_t st = 0;
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(Add(s, i));
    ASSERT_TRUE(s->Flush(&st));
    for (uint32_t i = 4; i <= 5; ++i) ASSERT_TRUE(Add(s, i));
    model.zeroLost = false;
    bool fail = true;
    model.failThis = [&] { return std::exchange(fail, false); };
    ImageDbEnv::Current().cutImage = [](int, off_t) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(s->Flush(&st));
    EXPECT_TRUE(ImageStore::Release(s, &st));
    ImageDbEnv::Current().cutImage = [](int fd, off_t length) { return ::ftruncate(fd, length); };

    s = Open(3600 * 1000);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Add(s, 6));
    EXPECT_TRUE(ImageStore::Release(s, &st));
    ExpectNoRowOverLostBytes();
    EXPECT_EQ(Committed(), (std::vector<uint32_t>{1, 2, 3, 6}));
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_NE(losses[0].find("could not be cut off"), std::string::npos) << losses[0];
}

// The background flusher meets the error while adds go on (files are finished every few
// images): one sync that fails once, and a dead disk where every sync fails.
TEST_F(SyncLoss, TheFlusherCommitsNoRowOverLostBytesAndReportsTheLossOnce) {
    const std::thread::id adder = std::this_thread::get_id();
    for (const bool everySync : {false, true}) {
        SCOPED_TRACE(everySync ? "every sync fails" : "one sync fails");
        std::atomic<int> flusherSyncs{0};
        model.failThis = [&] {
            // Only the flusher's syncs: the adding thread never flushes here.
            if (std::this_thread::get_id() == adder) return everySync;
            return everySync || ++flusherSyncs == 3;
        };
        losses.clear();
        ImageStore* s = Open(2, 8 * 1024);
        ASSERT_NE(s, nullptr);
        for (uint32_t i = 1; i <= 30; ++i) {
            ASSERT_TRUE(Add(s, i)) << "adds succeed whatever the syncs do";
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s->SyncLosses() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(s->SyncLosses(), 1u) << "the recorder can see that images were lost";
        uint32_t st = 0;
        ImageStore::Release(s, &st);
        ExpectNoRowOverLostBytes();
        const std::vector<uint32_t> kept = Committed();
        // One line when the episode begins, however many commits fail; a dead disk's episode is
        // summed up in a second one when the handle closes before a sync succeeds again.
        ASSERT_EQ(losses.size(), everySync ? 2u : 1u) << losses.back();
        if (everySync) {
            EXPECT_TRUE(kept.empty());
            for (const auto& n : test::ListDir(dir.path())) {
                if (n.find(".pic") != std::string::npos) {
                    EXPECT_TRUE(test::ReadAll(dir.path() + "/" + n).empty()) << n << ": lost bytes are cut off";
                }
            }
        } else {
            // What the report names as lost and what was committed make up every image added.
            const size_t at = losses[0].find("); ");
            ASSERT_NE(at, std::string::npos) << losses[0];
            const unsigned long lost = std::stoul(losses[0].substr(at + 3));
            EXPECT_GT(lost, 0u);
            EXPECT_EQ(kept.size() + lost, 30u) << losses[0];
        }
        ImageDbEnv::Current().syncImage = nullptr;  // removing the files below needs no model
        for (const auto& n : test::ListDir(dir.path())) ::unlink((dir.path() + "/" + n).c_str());
        model.Install();
    }
}

// The close's own last commit loses images to a failed sync: Release says so (0, status I/O
// error), whether that commit is its own or the flusher's that was under way as the close began,
// and the log has a line for every lost image, also for those of an episode of failed syncs that
// the close ends.
TEST_F(SyncLoss, ReleaseReturnsTheLossOfTheCloseAndTheLogSaysIt) {
    const std::thread::id closer = std::this_thread::get_id();
    struct Case {
        const char* name;
        uint32_t commitMs;
        bool flushFailsFirst;  // an episode of failed syncs is under way when the close comes
    };
    for (const Case& c : {Case{"its own last commit", 3600 * 1000, false},
                          Case{"the flusher's commit under way", 20, false},
                          Case{"the close ends an episode of failed syncs", 3600 * 1000, true}}) {
        SCOPED_TRACE(c.name);
        losses.clear();
        model.failThis = nullptr;
        ImageStore* s = Open(c.commitMs);
        ASSERT_NE(s, nullptr);
        uint32_t st = 0;
        ASSERT_TRUE(Add(s, 1));
        ASSERT_TRUE(s->Flush(&st));
        std::atomic<bool> flusherSyncing{false};
        if (c.commitMs < 1000) {
            // The flusher's sync is slow and fails; the close comes while it runs.
            model.failThis = [&] {
                if (std::this_thread::get_id() == closer) return true;
                flusherSyncing = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return true;
            };
        } else {
            model.failThis = [] { return true; };
        }
        for (uint32_t i = 2; i <= 4; ++i) ASSERT_TRUE(Add(s, i));
        if (c.flushFailsFirst) {
            EXPECT_FALSE(s->Flush(&st));
            ASSERT_TRUE(Add(s, 5));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (c.commitMs < 1000 && !flusherSyncing && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        st = kStoreOk;
        EXPECT_FALSE(ImageStore::Release(s, &st));
        EXPECT_EQ(st, kStoreIoError);
        EXPECT_EQ(Committed(), std::vector<uint32_t>{1});
        std::string said;
        for (const std::string& l : losses) said += l + "\n";
        EXPECT_EQ(losses.size(), c.flushFailsFirst ? 2u : 1u) << said;
        if (c.flushFailsFirst && losses.size() == 2) {
            EXPECT_NE(losses[1].find("1 more image(s)"), std::string::npos) << said;
        }
        for (const auto& n : test::ListDir(dir.path())) ::unlink((dir.path() + "/" + n).c_str());
    }
}

// A read on the writer's handle commits what is pending first; when that commit's sync loses
// images, the read still answers the committed count, and the next call with a result -- a flush
// or the close -- returns the loss, once.
TEST_F(SyncLoss, ALossInAReadsCommitIsReturnedByTheNextFlushOrClose) {
    for (const bool byFlush : {true, false}) {
        SCOPED_TRACE(byFlush ? "the next call is a flush" : "the next call is the close");
        model.failThis = nullptr;
        losses.clear();
        ImageStore* s = Open(3600 * 1000);  // no commit but the read's and the flushes
        ASSERT_NE(s, nullptr);
        uint32_t st = 0;
        for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(Add(s, i));
        ASSERT_TRUE(s->Flush(&st));
        for (uint32_t i = 4; i <= 5; ++i) ASSERT_TRUE(Add(s, i));
        bool fail = true;
        model.failThis = [&] { return std::exchange(fail, false); };
        EXPECT_EQ(s->ImageCount(), 3u) << "the read answers what is committed";
        EXPECT_EQ(s->SyncLosses(), 1u);
        ASSERT_TRUE(Add(s, 6));
        st = kStoreOk;
        if (byFlush) {
            EXPECT_FALSE(s->Flush(&st)) << "the loss of the read's commit";
            EXPECT_EQ(st, kStoreIoError);
            EXPECT_TRUE(s->Flush(&st)) << "returned once";
            EXPECT_TRUE(ImageStore::Release(s, &st));
        } else {
            EXPECT_FALSE(ImageStore::Release(s, &st)) << "the loss of the read's commit";
            EXPECT_EQ(st, kStoreIoError);
        }
        ExpectNoRowOverLostBytes();
        EXPECT_EQ(Committed(), (std::vector<uint32_t>{1, 2, 3, 6}));
        EXPECT_EQ(losses.size(), 1u);
        for (const auto& n : test::ListDir(dir.path())) ::unlink((dir.path() + "/" + n).c_str());
    }
}

}  // namespace
}  // namespace vg
