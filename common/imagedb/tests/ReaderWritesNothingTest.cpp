// A reader never changes a database: what an interrupted write left is found again in memory at
// every open, an index lost beside its image files is not made by a reader, and the rows of a
// newest image file that is missing (or not a file) are never dropped. The writer, when it comes,
// indexes everything and loses nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ImageDatabase.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "TestUtil.h"
#include "platform/tests/ReadOnlyView.h"

namespace vg {
namespace {

using test::FakeJpeg;
using test::ReadAll;
using test::TempDir;

constexpr uint64_t kBase = 132000000000000000ull;
constexpr uint64_t kSecond = 10000000ull;

// The image files byte for byte and the index's rows, as text.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& n : test::ListDir(folder)) {
        struct stat st {};
        if (::lstat((folder + "/" + n).c_str(), &st) != 0) continue;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".pic" && S_ISREG(st.st_mode)) {
            const auto b = ReadAll(folder + "/" + n);
            out[n] = std::string(b.begin(), b.end());
        } else if (n.find(".pqz") != std::string::npos) {
            out[n] = "present";
        }
    }
    // Read without making or changing a file: a read-only connection would make "-wal" and
    // "-shm" beside a closed index.
    sqlite3* db = nullptr;
    const std::string uri = "file:" + folder + "/Cam_1.pqz?" +
                            (test::Exists(folder + "/Cam_1.pqz-shm") ? "readonly_shm=1" : "immutable=1");
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        for (const char* sql : {"SELECT * FROM images ORDER BY t, id", "SELECT * FROM files ORDER BY num", "SELECT * FROM info"}) {
            sqlite3_stmt* s = nullptr;
            std::string rows;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
                while (sqlite3_step(s) == SQLITE_ROW) {
                    for (int c = 0; c < sqlite3_column_count(s); ++c) rows += std::to_string(sqlite3_column_int64(s, c)) + ",";
                    rows += "\n";
                }
            sqlite3_finalize(s);
            out[sql] = rows;
        }
    }
    sqlite3_close(db);
    return out;
}

std::vector<uint32_t> WalkValues(ImageDatabase& db) {
    std::vector<uint32_t> v;
    for (int ok = db.MoveFirst(); ok; ok = db.MoveNext()) {
        const auto j = FakeJpeg(db.GetUserValue(), 3000);
        EXPECT_EQ(db.GetImageSize(), j.size());
        if (db.GetImageSize() == j.size()) {
            EXPECT_EQ(0, std::memcmp(db.GetImageData(), j.data(), j.size()));
        }
        v.push_back(db.GetUserValue());
    }
    return v;
}

std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t n = from; n <= to; ++n) v.push_back(n);
    return v;
}

struct ReaderCase {
    const char* name;
    // Leaves the folder as an interrupted or disturbed recorder would.
    std::function<void(const std::string& folder)> disturb;
    std::vector<uint32_t> reader;  // what a reader's walk finds
    // Puts back what disturb took away (or nothing), before the last check.
    std::function<void(const std::string& folder)> restore;
};

TEST(ReaderWritesNothing, ReadersFindRecordsInMemoryAndTheWriterLosesNone) {
    const ImageStoreOptions saved = ImageStore::DefaultOptions();
    ImageStoreOptions o = saved;
    o.maxFileBytes = 5 * 3016;  // five records a file: 20 records make four files
    ImageStore::SetDefaultOptions(o);
    const std::string newest = "/Cam_1_00004.pic";
    auto record = [](uint32_t n) {  // a record as the engine writes it
        const auto j = FakeJpeg(n, 3000);
        std::vector<uint8_t> r(16);
        const uint64_t t = kBase + n * kSecond;
        for (int i = 0; i < 8; ++i) r[i] = uint8_t(t >> (8 * i));
        for (int i = 0; i < 4; ++i) r[8 + i] = uint8_t(j.size() >> (8 * i));
        for (int i = 0; i < 4; ++i) r[12 + i] = uint8_t(n >> (8 * i));
        r.insert(r.end(), j.begin(), j.end());
        return r;
    };
    const std::vector<ReaderCase> cases = {
        {"records written but not indexed (a kill)",
         [&](const std::string& f) {
             auto b = ReadAll(f + newest);
             for (uint32_t n : {21u, 22u}) {
                 const auto r = record(n);
                 b.insert(b.end(), r.begin(), r.end());
             }
             test::WriteAll(f + newest, b);
         },
         Range(1, 22), nullptr},
        {"image files but no index",
         [](const std::string& f) {
             for (const char* n : {"/Cam_1.pqz", "/Cam_1.pqz-wal", "/Cam_1.pqz-shm"}) ::unlink((f + n).c_str());
         },
         Range(1, 20), nullptr},
        {"newest image file missing",
         [&](const std::string& f) { ASSERT_EQ(::rename((f + newest).c_str(), (f + "/away").c_str()), 0); },
         Range(1, 15), [&](const std::string& f) { ASSERT_EQ(::rename((f + "/away").c_str(), (f + newest).c_str()), 0); }},
        {"newest image file is a folder",
         [&](const std::string& f) {
             ASSERT_EQ(::rename((f + newest).c_str(), (f + "/away").c_str()), 0);
             ASSERT_EQ(::mkdir((f + newest).c_str(), 0755), 0);
         },
         Range(1, 15),
         [&](const std::string& f) {
             ASSERT_EQ(::rmdir((f + newest).c_str()), 0);
             ASSERT_EQ(::rename((f + "/away").c_str(), (f + newest).c_str()), 0);
         }},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path() + "/Cam_1.pqz";
        {
            ImageDatabase w;
            w.SetFilePath(path);
            ASSERT_TRUE(w.Open(0, 1));
            for (uint32_t n = 1; n <= 20; ++n) {
                const auto j = FakeJpeg(n, 3000);
                ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), kBase + n * kSecond, n, 0));
            }
            ASSERT_TRUE(w.Close());
        }
        ASSERT_TRUE(test::Exists(dir.path() + newest));
        c.disturb(dir.path());
        const auto before = Snapshot(dir.path());
        for (int round = 0; round < 2; ++round) {  // every reader finds the same, again
            ImageDatabase r;
            r.SetFilePath(path);
            ASSERT_TRUE(r.Open(1, 0));
            EXPECT_EQ(WalkValues(r), c.reader);
            ASSERT_TRUE(r.Close());
            EXPECT_EQ(Snapshot(dir.path()), before) << "a reader changed the database";
        }
        // The writer takes over: everything found is indexed, one more image goes in.
        {
            ImageDatabase w;
            w.SetFilePath(path);
            ASSERT_TRUE(w.Open(1, 1));
            ASSERT_TRUE(w.SetLimitCount(1000));  // as the recorder does first: the writer may store limits
            const auto j = FakeJpeg(50, 3000);
            ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), kBase + 50 * kSecond, 50, 0));
            ASSERT_TRUE(w.Close());
        }
        if (c.restore) c.restore(dir.path());
        auto all = c.reader.size() == 15 ? Range(1, 20) : c.reader;
        all.push_back(50);
        ImageDatabase r;
        r.SetFilePath(path);
        ASSERT_TRUE(r.Open(0, 0));
        EXPECT_EQ(WalkValues(r), all) << "nothing the recorder stored is lost";
    }
    ImageStore::SetDefaultOptions(saved);
}

// Every file of the folder, byte for byte.
std::map<std::string, std::vector<uint8_t>> FilesOf(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& n : test::ListDir(folder)) out[n] = ReadAll(folder + "/" + n);
    return out;
}

// A recorder in a process of its own adds images 1..count (every third marked) and commits them;
// then it is killed (SIGKILL, the log not folded in) or closes the database.
void RecordInChild(const std::string& path, uint32_t count, bool kill) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ImageDatabase w;
        w.SetFilePath(path);
        if (!w.Open(0, 1)) ::_exit(2);
        for (uint32_t n = 1; n <= count; ++n) {
            const auto j = FakeJpeg(n, 3000);
            if (!w.AddImageAt(j.data(), uint32_t(j.size()), kBase + n * kSecond, n, n % 3 == 0)) ::_exit(3);
        }
        if (!w.Flush()) ::_exit(4);
        if (kill) ::kill(::getpid(), SIGKILL);
        ::_exit(w.Close() ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (kill)
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    else
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A recorder killed with its index's log not yet folded in: the playback library's open, its walk
// and its close leave every file as the kill left it (index, "-wal", "-shm", image files), in
// whatever order readers come, and the next writer still finds everything.
TEST(ReaderWritesNothing, AReaderAfterAKillLeavesEveryFileByteForByte) {
    TempDir dir;
    const std::string path = dir.path() + "/Cam_1.pqz";
    ASSERT_NO_FATAL_FAILURE(RecordInChild(path, 20, true));
    const auto before = FilesOf(dir.path());
    ASSERT_TRUE(before.count("Cam_1.pqz-wal") && before.count("Cam_1.pqz-shm")) << "the kill left the log";
    for (int round = 0; round < 2; ++round) {
        ImageDatabase a, b;  // two readers at once, then again
        a.SetFilePath(path);
        b.SetFilePath(path);
        ASSERT_TRUE(a.Open(1, 0));
        ASSERT_TRUE(b.Open(0, 0));
        EXPECT_EQ(a.GetImageCount(), 20u);
        EXPECT_EQ(WalkValues(a), Range(1, 20));
        EXPECT_EQ(WalkValues(b), Range(1, 20));
        EXPECT_TRUE(b.Close());
        EXPECT_TRUE(a.Close());
        EXPECT_EQ(FilesOf(dir.path()), before) << "a reader changed a file";
    }
    ImageDatabase w;
    w.SetFilePath(path);
    ASSERT_TRUE(w.Open(1, 1));
    const auto j = FakeJpeg(21, 3000);
    ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), kBase + 21 * kSecond, 21, 0));
    EXPECT_EQ(w.GetImageCount(), 21u);
}

// SQLite maps a "-shm" once per process: a reader that mapped it read-only must not leave a
// writer of the same process unable to write, whether the index was closed or left by a kill.
TEST(ReaderWritesNothing, AReaderOpenInTheSameProcessDoesNotStopTheWriter) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "after a kill" : "a closed index");
        TempDir dir;
        const std::string path = dir.path() + "/Cam_1.pqz";
        ASSERT_NO_FATAL_FAILURE(RecordInChild(path, 5, killed));
        ImageDatabase r;
        r.SetFilePath(path);
        ASSERT_TRUE(r.Open(1, 0));
        EXPECT_EQ(WalkValues(r), Range(1, 5));
        ImageDatabase w;  // the recorder's open while a browse window of its own is open
        w.SetFilePath(path);
        ASSERT_TRUE(w.Open(0, 1));
        ASSERT_TRUE(w.HoldWriterClaim());
        for (uint32_t n = 6; n <= 8; ++n) {
            const auto j = FakeJpeg(n, 3000);
            ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), kBase + n * kSecond, n, 0));
        }
        ASSERT_TRUE(w.Flush());
        EXPECT_EQ(WalkValues(r), Range(1, 8)) << "the reader goes on and sees the new images";
        EXPECT_TRUE(w.Close());
        EXPECT_TRUE(r.Close());
    }
}

// A reader of an index nobody had open reads it as it lies; a writer that comes, adds, limits
// and goes again between two of its calls (the recorder, Steward's limit, in another process or
// this one) changes the index under it: its next call reads the index as the writer left it,
// never a mix of pages it kept and pages the writer wrote.
TEST(ReaderWritesNothing, AReaderOfAClosedIndexSeesWhatAWriterLeftThere) {
    for (const bool child : {false, true}) {
        SCOPED_TRACE(child ? "a writer in another process" : "a writer in this process");
        TempDir dir;
        const std::string path = dir.path() + "/Cam_1.pqz";
        ASSERT_NO_FATAL_FAILURE(RecordInChild(path, 5, false));
        ImageDatabase r;
        r.SetFilePath(path);
        ASSERT_TRUE(r.Open(1, 0));
        EXPECT_EQ(r.GetImageCount(), 5u);
        EXPECT_EQ(WalkValues(r), Range(1, 5));
        const auto write = [&] {
            ImageDatabase w;
            w.SetFilePath(path);
            if (!w.Open(0, 1)) return 2;
            for (uint32_t n = 6; n <= 400; ++n) {
                const auto j = FakeJpeg(n, 3000);
                if (!w.AddImageAt(j.data(), uint32_t(j.size()), kBase + n * kSecond, n, 0)) return 3;
            }
            if (!w.Flush() || !w.SetLimitCount(300)) return 4;
            return w.Close() ? 0 : 5;
        };
        if (child) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) ::_exit(write());
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            ASSERT_EQ(write(), 0);
        }
        ASSERT_FALSE(test::Exists(path + "-shm")) << "the writer closed the index";
        EXPECT_EQ(r.GetImageCount(), 300u);
        EXPECT_EQ(WalkValues(r), Range(101, 400));
        EXPECT_TRUE(r.Close());
    }
}

// What a walk and the counts of a handle answer, to compare with a fresh handle's.
struct Answers {
    uint32_t images = 0;
    uint32_t inRange = 0;  // CountImages over every time
    uint32_t newOnes = 0;  // CountImages over the times of images 301 on
    std::vector<uint32_t> walk;
    bool operator==(const Answers&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Answers& a) {
    return o << a.images << " images, " << a.inRange << " counted, " << a.newOnes << " new, walk of " << a.walk.size();
}
Answers AnswersOf(ImageDatabase& db) {
    Answers a;  // the counts of ranges first: each query makes the checks on its own
    EXPECT_TRUE(db.CountImages(0, UINT64_MAX, &a.inRange));
    EXPECT_TRUE(db.CountImages(kBase + 301 * kSecond, UINT64_MAX, &a.newOnes));
    a.images = db.GetImageCount();
    a.walk = WalkValues(db);
    return a;
}
Answers FreshAnswers(const std::string& path) {
    ImageDatabase fresh;
    fresh.SetFilePath(path);
    EXPECT_TRUE(fresh.Open(0, 0));
    return AnswersOf(fresh);
}

// Runs body in a process of its own; its exit code (0 when it went through) is returned.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Another process's writer adds images n..m and closes; a handle that is not the writer (as
// Steward stores a limit) cuts to count.
int AddInOtherProcess(const std::string& path, uint32_t from, uint32_t to) {
    return InChild([&] {
        ImageDatabase w;
        w.SetFilePath(path);
        if (!w.Open(0, 1)) return 2;
        for (uint32_t n = from; n <= to; ++n) {
            const auto j = FakeJpeg(n, 3000);
            if (!w.AddImageAt(j.data(), uint32_t(j.size()), kBase + n * kSecond, n, 0)) return 3;
        }
        return w.Close() ? 0 : 4;
    });
}
int CutInOtherProcess(const std::string& path, uint32_t count) {
    return InChild([&] {
        ImageDatabase c;
        c.SetFilePath(path);
        return c.Open(0, 0) && c.SetLimitCount(count) && c.Close() ? 0 : 2;
    });
}

using test::CollectedReports;

// A reader of an index nobody had open answers every query -- the count, a count of a range, a
// walk -- as a fresh handle does after another process's writer came and went and after its cuts,
// and keeps answering while that process cuts again and again: never from pages it kept, never
// "damaged" about a sound index.
TEST(ReaderWritesNothing, AClosedIndexReaderAnswersAsAFreshHandleWhileAnotherProcessWritesAndCuts) {
    CollectedReports reports;
    TempDir dir;
    const std::string path = dir.path() + "/Cam_1.pqz";
    ASSERT_EQ(AddInOtherProcess(path, 1, 300), 0);
    ImageDatabase r;
    r.SetFilePath(path);
    ASSERT_TRUE(r.Open(1, 0));
    ASSERT_EQ(AnswersOf(r), FreshAnswers(path));
    struct Step {
        const char* name;
        std::function<int()> other;
        uint32_t images;  // what the database holds after it
    };
    const std::vector<Step> steps = {
        {"a writer came and went", [&] { return AddInOtherProcess(path, 301, 500); }, 500},
        {"a cut", [&] { return CutInOtherProcess(path, 100); }, 100},
        {"a writer after the cut, which keeps the limit", [&] { return AddInOtherProcess(path, 501, 550); }, 100},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_FALSE(test::Exists(path + "-wal")) << "the index is closed again";
        ASSERT_EQ(step.other(), 0);
        const Answers fresh = FreshAnswers(path);
        EXPECT_EQ(fresh.images, step.images);
        EXPECT_EQ(AnswersOf(r), fresh);
    }
    // Another process lifts the limit, adds ten images and cuts back to 100, again and again,
    // while this reader counts.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (uint32_t n = 551; n < 751; n += 10)
            if (CutInOtherProcess(path, 0) != 0 || AddInOtherProcess(path, n, n + 9) != 0 || CutInOtherProcess(path, 100) != 0)
                ::_exit(2);
        ::_exit(0);
    }
    int counts = 0, failed = 0, status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        uint32_t n = 0;
        if (!r.CountImages(0, UINT64_MAX, &n) || n < 100 || n > 110) ++failed;
        ++counts;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failed, 0) << "of " << counts << " counts";
    EXPECT_EQ(AnswersOf(r), FreshAnswers(path));
    for (const std::string& t : reports.lines) EXPECT_EQ(t.find("damaged"), std::string::npos) << t;
}

// A database whose "-wal" holds committed images but has no "-shm" (its files copied, an archive
// on read-only media) is read without making a file, on a read-only mount too. The mount is a
// read-only bind of the folder in a mount namespace of a child process.
TEST(ReaderWritesNothing, ALogWithoutSharedMemoryIsReadWithoutMakingAFileOnAReadOnlyMount) {
    struct Case {
        const char* name;
        bool log;       // the "-wal" stays (else the index is closed)
        bool readOnly;  // read through a read-only mount
        bool strayShm;  // an empty "-shm" without a log beside the index (a writer's start that failed)
    };
    for (const Case& c : {Case{"a log, writable folder", true, false, false}, Case{"a log, read-only mount", true, true, false},
                          Case{"a closed index, read-only mount", false, true, false},
                          Case{"a closed index beside a stray -shm", false, false, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folder = dir.path() + "/db", mountPoint = dir.path() + "/ro";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
        ASSERT_NO_FATAL_FAILURE(RecordInChild(folder + "/Cam_1.pqz", 50, c.log));
        ::unlink((folder + "/Cam_1.pqz-shm").c_str());  // copied without it
        if (c.strayShm) test::WriteAll(folder + "/Cam_1.pqz-shm", {});
        ASSERT_EQ(test::Exists(folder + "/Cam_1.pqz-wal"), c.log);
        if (c.log) {
            ASSERT_GT(ReadAll(folder + "/Cam_1.pqz-wal").size(), 0u) << "the log holds the images";
        }
        const auto before = FilesOf(folder);
        const int rc = InChild([&] {
            std::string at = folder;
            if (c.readOnly) {
                if (!test::ViewReadOnly(folder, mountPoint)) return 77;
                at = mountPoint;
            }
            ImageDatabase r;
            r.SetFilePath(at + "/Cam_1.pqz");
            if (!r.Open(0, 0)) return 10 + int(r.GetOpenStatus());
            uint32_t counted = 0;
            if (r.GetImageCount() != 50) return 30;
            if (!r.CountImages(0, UINT64_MAX, &counted) || counted != 50) return 33;
            if (WalkValues(r) != Range(1, 50)) return 31;
            return r.Close() ? 0 : 32;
        });
        if (rc == 77) GTEST_SKIP() << "this process may not make a mount namespace and a read-only mount";
        EXPECT_EQ(rc, 0) << "10 + n: the open failed with status n; 30, 31: wrong answers";
        EXPECT_EQ(FilesOf(folder), before) << "the reader made or changed a file";
    }
}

// A writer in another process commits and checkpoints its log (every 128 pages) while readers
// opened before it came (the index closed) and after (its "-shm" there) read: no read fails or
// waits for it, the count only grows, and every newest image read is whole.
TEST(ReaderWritesNothing, ReadersGoOnWhileAWriterCommitsAndCheckpoints) {
    TempDir dir;
    const std::string path = dir.path() + "/Cam_1.pqz";
    ASSERT_NO_FATAL_FAILURE(RecordInChild(path, 5, false));
    ImageDatabase before;
    before.SetFilePath(path);
    ASSERT_TRUE(before.Open(1, 0));
    ASSERT_EQ(before.GetImageCount(), 5u);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ImageDatabase w;
        w.SetFilePath(path);
        if (!w.Open(0, 1) || !w.HoldWriterClaim()) ::_exit(2);
        (void)!::write(go[1], "g", 1);
        for (uint32_t n = 6; n <= 1500; ++n) {
            const auto j = FakeJpeg(n, 3000);
            if (!w.AddImageAt(j.data(), uint32_t(j.size()), kBase + n * kSecond, n, 0)) ::_exit(3);
            if (n % 10 == 0 && !w.Flush()) ::_exit(4);
        }
        ::_exit(w.Close() ? 0 : 5);
    }
    char g = 0;
    ASSERT_EQ(::read(go[0], &g, 1), 1);
    ImageDatabase after;
    after.SetFilePath(path);
    ASSERT_TRUE(after.Open(1, 0));
    uint32_t last[2] = {5, 5};
    int reads = 0, status = 0;
    for (bool done = false; !done;) {
        done = ::waitpid(pid, &status, WNOHANG) == pid;
        ImageDatabase* readers[2] = {&before, &after};
        for (int i = 0; i < 2; ++i) {
            ImageDatabase& r = *readers[i];
            const auto started = std::chrono::steady_clock::now();
            const uint32_t count = r.GetImageCount();
            ASSERT_TRUE(r.MoveLast()) << "reader " << i;
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "a reader waited";
            EXPECT_GE(count, last[i]) << "reader " << i;
            last[i] = count;
            const auto j = FakeJpeg(r.GetUserValue(), 3000);
            ASSERT_EQ(r.GetImageSize(), j.size());
            ASSERT_EQ(0, std::memcmp(r.GetImageData(), j.data(), j.size()));
            ++reads;
        }
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(before.GetImageCount(), 1500u);
    EXPECT_EQ(after.GetImageCount(), 1500u);
    EXPECT_GT(reads, 4);
}

// Readers open and read while another process's recorder opens, adds, commits and closes the
// database again and again: they meet it making its "-shm", updating it, and closing and taking
// it away. No open and no read fails, nothing is reported, and every answer is the database as it
// was at some moment: the count never goes back and the newest image lies between two counts.
TEST(ReaderWritesNothing, ReadersOpenAndReadWhileAnotherProcessOpensAndClosesTheWriter) {
    CollectedReports reports;
    TempDir dir;
    const std::string path = dir.path() + "/Cam_1.pqz";
    ASSERT_EQ(AddInOtherProcess(path, 1, 50), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (uint32_t n = 51; n < 551; n += 10)
            if (AddInOtherProcess(path, n, n + 9) != 0) ::_exit(2);
        ::_exit(0);
    }
    std::atomic<bool> done{false};
    std::atomic<int> opens{0}, failed{0}, wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            for (uint32_t seen = 50; !done; ++opens) {
                ImageDatabase r;  // a new handle each time: its first step reads the index itself
                r.SetFilePath(path);
                ImageInfo before, after;
                if (!r.Open(0, 0) || !r.ReadInfo(&before) || !r.MoveLast(true) || !r.ReadInfo(&after)) {
                    ++failed;
                    continue;
                }
                const uint32_t newest = r.GetUserValue();
                const auto j = FakeJpeg(newest, 3000);
                if (before.imageCount < seen || newest < before.imageCount || after.imageCount < newest ||
                    r.GetImageSize() != j.size() || std::memcmp(r.GetImageData(), j.data(), j.size()) != 0)
                    ++wrong;
                seen = after.imageCount;
            }
        });
    int status = 0;
    ::waitpid(pid, &status, 0);
    done = true;
    for (std::thread& t : readers) t.join();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failed, 0) << "of " << opens << " opens";
    EXPECT_EQ(wrong, 0) << "of " << opens << " opens";
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
}

}  // namespace
}  // namespace vg
