// A committed index row never points at image bytes that a power cut could take away, however
// the writer's own handle is read meanwhile; and the thread that adds images never waits for the
// sync of a file it has finished with.
//
// The power-cut model: a byte of an image file counts as durable only once a sync that began
// after it was written has returned. Right after every commit the index is read through a
// connection of its own and each row's end is checked against the durable bytes of its file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "IndexedRows.h"
#include "TestUtil.h"

namespace vg {
namespace {

using test::FakeJpeg;
using test::TempDir;

class PowerCutModel {
public:
    explicit PowerCutModel(std::string folder) : folder_(std::move(folder)) {}

    ssize_t Write(int fd, const iovec* iov, int count, off_t offset) {
        const ssize_t w = ::pwritev(fd, iov, count, offset);
        if (w > 0) {
            std::lock_guard<std::mutex> lock(mu_);
            Node& n = nodes_[Inode(fd)];
            n.written = std::max<uint64_t>(n.written, uint64_t(offset) + uint64_t(w));
            newest_ = Inode(fd);
        }
        return w;
    }

    // A file the writer has finished with syncs slowly; while it does, the adding thread must be
    // able to add and the writer's handle must answer a read.
    int Sync(int fd) {
        const ino_t ino = Inode(fd);
        uint64_t snapshot;
        bool finished;
        {
            std::lock_guard<std::mutex> lock(mu_);
            snapshot = nodes_[ino].written;
            finished = ino != newest_;
        }
        if (finished) {
            std::unique_lock<std::mutex> lock(mu_);
            const uint64_t adds = adds_, reads = reads_;
            ++slowSyncs_;
            const bool ok = cv_.wait_for(lock, std::chrono::milliseconds(500),
                                         [&] { return done_ || (adds_ >= adds + 2 && reads_ >= reads + 2); });
            if (!ok) ++stalled_;
        }
        const int rc = ::fdatasync(fd);
        std::lock_guard<std::mutex> lock(mu_);
        Node& n = nodes_[ino];
        n.durable = std::max(n.durable, snapshot);
        return rc;
    }

    void Committed(const std::string& index) {
        const std::vector<test::IndexedRow> rows = test::IndexedRows(index, folder_, "Cam_1");
        std::lock_guard<std::mutex> lock(mu_);
        for (const test::IndexedRow& r : rows) {
            const uint64_t durable = nodes_[r.inode].durable;
            ++checks_;
            if (r.end > durable && failures_.size() < 5)
                failures_.push_back(r.name + ": index reaches byte " + std::to_string(r.end) + ", durable only " +
                                    std::to_string(durable));
        }
    }

    void Added() {
        std::lock_guard<std::mutex> lock(mu_);
        ++adds_;
        cv_.notify_all();
    }
    void Done() {
        std::lock_guard<std::mutex> lock(mu_);
        done_ = true;
        cv_.notify_all();
    }
    void ReadDone() {
        std::lock_guard<std::mutex> lock(mu_);
        ++reads_;
        cv_.notify_all();
    }

    std::mutex mu_;
    std::vector<std::string> failures_;
    int checks_ = 0, slowSyncs_ = 0, stalled_ = 0;

private:
    struct Node {
        uint64_t written = 0, durable = 0;
    };
    static ino_t Inode(int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        return st.st_ino;
    }
    std::string folder_;
    std::map<ino_t, Node> nodes_;
    ino_t newest_ = 0;
    std::condition_variable cv_;
    uint64_t adds_ = 0, reads_ = 0;
    bool done_ = false;  // no more adds or reads to wait for
};

TEST(DurableCommit, RowsCommitOnlyOverSyncedBytesWhileTheWritersHandleIsReadAndAddsGoOn) {
    TempDir dir;
    const ImageStoreOptions saved = ImageStore::DefaultOptions();
    ImageStoreOptions o = saved;
    o.maxFileBytes = 64 * 1024;  // a file is finished every few images
    o.commitIntervalMs = 2;
    ImageStore::SetDefaultOptions(o);
    PowerCutModel model(dir.path());
    ImageDbEnv& env = ImageDbEnv::Current();
    env.writeImage = [&](int fd, const iovec* iov, int n, off_t off) { return model.Write(fd, iov, n, off); };
    env.syncImage = [&](int fd) { return model.Sync(fd); };
    env.indexCommitted = [&](const std::string& index) { model.Committed(index); };

    const std::string path = dir.path() + "/Cam_1.pqz";
    uint32_t st = 0;
    ImageStore* store = ImageStore::Open(path.c_str(), 0, 1, &st);
    ASSERT_NE(store, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> added{0};
    const uint64_t base = 132000000000000000ull;

    std::thread capture([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        for (uint32_t i = 1; std::chrono::steady_clock::now() < until || i < 40; ++i) {
            const auto jpeg = FakeJpeg(i, 2000 + (i * 131) % 3000);
            ImageRequest r;
            r.opcode = kOpAdd;
            r.time = base + i * 1000000ull;
            r.value = i;
            r.marked = i % 3 == 0;
            r.length = uint32_t(jpeg.size());
            r.data = jpeg.data();
            uint32_t s = 0;
            ASSERT_TRUE(store->Record(&r, &s)) << "add " << i;
            added = i;
            model.Added();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
        model.Done();
    });
    // What the recorder does on the writer's own handle: the newest image for a snapshot, the
    // information record and count for the disk-space cut, and writing the limits back.
    auto reader = [&](int kind) {
        while (!stop) {
            uint32_t s = 0;
            ImageInfo info;
            if (kind == 0) {
                ImageRequest r;
                r.opcode = kOpLastBefore;
                r.time = ~0ull;
                r.length = 44;
                store->Record(&r, &s);
            } else if (kind == 1) {
                store->GetInfo(&info, &s);
                store->ImageCount();
            } else if (store->GetInfo(&info, &s)) {
                store->SetInfo(&info, &s);
            }
            model.ReadDone();
            // Paced like the recorder's calls, so that the periodic commit gets its turn too.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    std::thread r0(reader, 0), r1(reader, 1), r2(reader, 2);
    capture.join();
    r0.join();
    r1.join();
    r2.join();
    ASSERT_TRUE(ImageStore::Release(store, &st));
    ImageDbEnv::Reset();
    ImageStore::SetDefaultOptions(saved);

    std::lock_guard<std::mutex> lock(model.mu_);
    EXPECT_GT(model.slowSyncs_, 3);
    EXPECT_GT(model.checks_, 3);
    for (const std::string& f : model.failures_) ADD_FAILURE() << f;
    EXPECT_EQ(model.stalled_, 0) << "adds or reads waited for the sync of a finished file";

    // Every image added is there after the close.
    ImageStore* again = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(again, nullptr);
    ImageInfo info;
    ASSERT_TRUE(again->GetInfo(&info, &st));
    EXPECT_EQ(info.imageCount, added.load());
    ImageStore::Release(again, &st);
}

// Records a writer wrote and never synced (it was killed before its commit) are found by the
// next writer's recovery; their rows commit only once the bytes are synced. A sync that fails
// lost them: they are never indexed, not even by a later writer whose syncs succeed, and the
// writer goes on recording.
TEST(DurableCommit, RecoveryNeverCommitsRecordsItsFailedSyncLost) {
    TempDir dir;
    const std::string path = dir.path() + "/Cam_1.pqz";
    const uint64_t base = 132000000000000000ull;
    auto add = [&](ImageStore* store, uint32_t i) {
        const auto jpeg = FakeJpeg(i, 1000);
        ImageRequest r;
        r.opcode = kOpAdd;
        r.time = base + i * 10000000ull;
        r.value = i;
        r.length = uint32_t(jpeg.size());
        r.data = jpeg.data();
        uint32_t s = 0;
        return store->Record(&r, &s) != 0;
    };
    uint32_t st = 0;
    ImageStore* store = ImageStore::Open(path.c_str(), 0, 1, &st);
    ASSERT_NE(store, nullptr);
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(add(store, i));
    ASSERT_TRUE(ImageStore::Release(store, &st));
    // Two whole records past the indexed end, as a killed writer leaves them.
    auto bytes = test::ReadAll(dir.path() + "/Cam_1_00001.pic");
    for (uint32_t i = 4; i <= 5; ++i) {
        const auto jpeg = FakeJpeg(i, 1000);
        const uint64_t t = base + i * 10000000ull;
        uint8_t h[16];
        for (int k = 0; k < 8; ++k) h[k] = uint8_t(t >> (8 * k));
        for (int k = 0; k < 4; ++k) h[8 + k] = uint8_t(jpeg.size() >> (8 * k));
        for (int k = 0; k < 4; ++k) h[12 + k] = uint8_t(i >> (8 * k));
        bytes.insert(bytes.end(), h, h + 16);
        bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    }
    test::WriteAll(dir.path() + "/Cam_1_00001.pic", bytes);

    bool fail = true;  // the first sync meets a writeback error, later ones succeed
    ImageDbEnv::Current().syncImage = [&](int fd) {
        if (!std::exchange(fail, false)) return ::fdatasync(fd);
        errno = EIO;
        return -1;
    };
    std::vector<std::string> reports;
    ImageDbEnv::Current().report = [&](const std::string& t) { reports.push_back(t); };
    store = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(add(store, 6)) << "recording goes on";
    EXPECT_EQ(store->SyncLosses(), 1u);
    ASSERT_TRUE(ImageStore::Release(store, &st));
    ImageDbEnv::Reset();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("2 image(s) written from byte"), std::string::npos) << reports[0];

    // A later writer, whose syncs succeed, finds nothing of them to index.
    store = ImageStore::Open(path.c_str(), 0, 0, &st);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(add(store, 7));
    ASSERT_TRUE(ImageStore::Release(store, &st));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(value) FROM (SELECT value FROM images ORDER BY t)", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "1,2,3,6,7")
        << "rows were committed over records whose sync failed";
    sqlite3_finalize(s);
    sqlite3_close(db);
}

}  // namespace
}  // namespace vg
