// A cut never takes an image file's bytes away before the commit that dropped their rows is
// durable, whatever handle makes it: the writer's own commits, and a handle that is not the
// writer storing a limit (the recorder's open of a camera, the disk-full cut through a handle of
// its own).
//
// The power-cut model: SQLite's files go through a VFS that, at every sync of the index or its
// log, keeps a copy of both as a power cut at that moment would leave them. Before every write
// to the log, and at the end, every row of that copy must still find its record in its image
// file: the file there, the record's header in place (not unlinked, not punched to zeros).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ImageStore.h"
#include "ImageStoreInternal.h"
#include "TestUtil.h"

namespace vg {
namespace {

using test::FakeJpeg;
using test::TempDir;

constexpr uint64_t kBase = 132000000000000000ull;
constexpr uint64_t kSecond = 10000000ull;

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (in) out << in.rdbuf();
}

class PowerCutVfs {
public:
    // index: the database's index; saved: an empty folder for the durable copy.
    PowerCutVfs(std::string index, std::string saved) : index_(std::move(index)), saved_(std::move(saved)) {
        self_ = this;
        base_ = sqlite3_vfs_find("unix");
        vfs_ = *base_;
        vfs_.zName = "powercut";
        vfs_.szOsFile = int(sizeof(File)) + base_->szOsFile;
        vfs_.xOpen = &Open;
        methods_ = {};
        methods_.iVersion = 3;
        methods_.xClose = [](sqlite3_file* f) {
            const int rc = Real(f)->pMethods->xClose(Real(f));
            static_cast<File*>(static_cast<void*>(f))->path.~basic_string();
            return rc;
        };
        methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); };
        methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            if (EndsWith(Path(f), "-wal")) self_->Check("a write to the log");
            return Real(f)->pMethods->xWrite(Real(f), b, n, o);
        };
        methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return Real(f)->pMethods->xTruncate(Real(f), n); };
        methods_.xSync = [](sqlite3_file* f, int flags) {
            const int rc = Real(f)->pMethods->xSync(Real(f), flags);
            if (rc == SQLITE_OK && (EndsWith(Path(f), "-wal") || Path(f) == self_->index_)) self_->Save();
            return rc;
        };
        methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return Real(f)->pMethods->xFileSize(Real(f), n); };
        methods_.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
        methods_.xUnlock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); };
        methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); };
        methods_.xFileControl = [](sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); };
        methods_.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
        methods_.xDeviceCharacteristics = [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); };
        methods_.xShmMap = [](sqlite3_file* f, int i, int sz, int ext, void volatile** p) {
            return Real(f)->pMethods->xShmMap(Real(f), i, sz, ext, p);
        };
        methods_.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); };
        methods_.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
        methods_.xShmUnmap = [](sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); };
        methods_.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Real(f)->pMethods->xFetch(Real(f), o, n, p); };
        methods_.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), o, p); };
        Save();  // what is on the disk now was closed cleanly: durable
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~PowerCutVfs() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
        self_ = nullptr;
    }

    // Every row of the durable copy against the image files as they are now.
    void Check(const char* when) {
        std::lock_guard<std::mutex> lock(mu_);
        const std::string check = saved_ + "/check.pqz";
        for (const char* side : {"", "-wal", "-shm"}) ::unlink((check + side).c_str());
        CopyFile(saved_ + "/index", check);
        if (test::Exists(saved_ + "/index-wal")) CopyFile(saved_ + "/index-wal", check + "-wal");
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(check.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT file, off, len, t FROM images", -1, &s, nullptr);
        const std::string folder = index_.substr(0, index_.rfind('/'));
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            char name[32];
            std::snprintf(name, sizeof name, "/Cam_1_%05u.pic", unsigned(sqlite3_column_int64(s, 0)));
            const auto bytes = test::ReadAll(folder + name);
            const uint64_t off = uint64_t(sqlite3_column_int64(s, 1));
            ++checked_;
            const bool whole = bytes.size() >= off + 16 &&
                               imagestore::GetLe64(bytes.data() + off) == imagestore::FromKey(sqlite3_column_int64(s, 3)) &&
                               imagestore::GetLe32(bytes.data() + off + 8) == uint32_t(sqlite3_column_int64(s, 2));
            if (!whole && failures_.size() < 5)
                failures_.push_back(std::string("before ") + when + ": a durable row points into " + name + " at " +
                                    std::to_string(off) + (bytes.empty() ? ", a file that is gone" : ", bytes that are gone"));
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    std::vector<std::string> failures_;
    int checked_ = 0;

private:
    struct File {
        sqlite3_file base;
        std::string path;
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1); }
    static const std::string& Path(sqlite3_file* f) { return reinterpret_cast<File*>(f)->path; }
    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
        File* file = reinterpret_cast<File*>(f);
        new (&file->path) std::string(name ? name : "");
        const int rc = self_->base_->xOpen(self_->base_, name, Real(f), flags, out);
        file->base.pMethods = Real(f)->pMethods ? &self_->methods_ : nullptr;
        if (!file->base.pMethods) file->path.~basic_string();
        return rc;
    }
    void Save() {
        std::lock_guard<std::mutex> lock(mu_);
        CopyFile(index_, saved_ + "/index");
        ::unlink((saved_ + "/index-wal").c_str());
        if (test::Exists(index_ + "-wal")) CopyFile(index_ + "-wal", saved_ + "/index-wal");
    }

    static PowerCutVfs* self_;
    std::string index_, saved_;
    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    std::mutex mu_;
};
PowerCutVfs* PowerCutVfs::self_ = nullptr;

bool Add(ImageStore* s, uint32_t n) {
    const auto j = FakeJpeg(n, 3000);
    ImageRequest r;
    r.opcode = kOpAdd;
    r.time = kBase + n * kSecond;
    r.data = j.data();
    r.length = uint32_t(j.size());
    r.value = n;
    uint32_t st = 0;
    return s->Record(&r, &st) != 0;
}

bool SetCountLimit(ImageStore* s, uint32_t count) {
    ImageInfo info;
    uint32_t st = 0;
    if (!s->GetInfo(&info, &st)) return false;
    info.limitKind = 1;
    info.countLimit = count;
    return s->SetInfo(&info, &st) != 0;
}

TEST(DurableCut, NoRecordGoesBeforeTheCommitThatDroppedItIsDurable) {
    const ImageStoreOptions saved = ImageStore::DefaultOptions();
    ImageStoreOptions o = saved;
    o.maxFileBytes = 2 * 3016;  // two records a file: a cut empties files and punches records
    ImageStore::SetDefaultOptions(o);
    struct Case {
        const char* name;
        bool byWriter;  // the cut comes with the writer's commits; else a limit stored by another handle
    };
    for (const Case& c : {Case{"a limit stored through a handle that is not the writer", false},
                          Case{"the writer's own commits under a limit", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir, copy;
        const std::string path = dir.path() + "/Cam_1.pqz";
        uint32_t st = 0;
        ImageStore* w = ImageStore::Open(path.c_str(), 0, 1, &st);
        ASSERT_NE(w, nullptr);
        for (uint32_t n = 1; n <= 9; ++n) ASSERT_TRUE(Add(w, n));
        ASSERT_TRUE(ImageStore::Release(w, &st));
        {
            PowerCutVfs vfs(path, copy.path());
            ImageStore* h = ImageStore::Open(path.c_str(), 0, 0, &st);
            ASSERT_NE(h, nullptr);
            if (c.byWriter) {
                ASSERT_TRUE(h->BecomeWriter(&st));
                ASSERT_TRUE(SetCountLimit(h, 4));
                for (uint32_t n = 10; n <= 15; ++n) {
                    ASSERT_TRUE(Add(h, n));
                    ASSERT_TRUE(h->Flush(&st));
                }
            } else {
                ASSERT_TRUE(SetCountLimit(h, 3));
            }
            EXPECT_EQ(h->ImageCount(), c.byWriter ? 4u : 3u);
            ImageStore::Release(h, &st);
            vfs.Check("the end");
            EXPECT_GT(vfs.checked_, 0);
            for (const std::string& f : vfs.failures_) ADD_FAILURE() << f;
        }
        EXPECT_FALSE(test::Exists(dir.path() + "/Cam_1_00001.pic")) << "the emptied files went";
    }
    ImageStore::SetDefaultOptions(saved);
}

}  // namespace
}  // namespace vg
