// Moving and deleting a camera's image database, and the frame-rate tables of the properties
// dialog.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <poll.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "common/audio/AudioIndex.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/ImageStore.h"
#include "platform/FileOps.h"
#include "platform/Profile.h"
#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TempFolder.h"
#include "steward/camera/DatabaseMove.h"
#include "steward/camera/DatabaseMoveReason.h"
#include "steward/camera/FrameRate.h"
#include "steward/camera/tests/CameraTestSupport.h"
#include "steward/core/tests/StewardTestSupport.h"

namespace steward {
namespace {

namespace fs = std::filesystem;
const std::string kKey = "00408C123456_1";

// A writer that adds count images, commits them and dies without closing: the index keeps its
// write-ahead log, not yet checkpointed.
// firstTime (a file-time count) non-zero: the images are stamped one second apart from it, so a
// walk by time meets each one.
void WriteAndDie(const std::string& root, int count, signed char marked = 0, uint64_t firstTime = 0) {
    const auto jpeg = test::MakeJpeg(64, 48, QColor(10, 20, 30));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        vg::ImageDatabase db;
        db.SetPath(root, 1, "00408C123456");
        if (!db.Open(0, 1)) ::_exit(2);
        for (int i = 0; i < count; ++i)
            if (firstTime ? !db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), firstTime + uint64_t(i) * 10000000u, 0, marked)
                          : !db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, marked))
                ::_exit(3);
        ::_exit(db.Flush() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

// A program outside the engine (SQLite's own shell) that opens the index at root for writing
// folds its write-ahead log into the index file when it closes; the engine's readers never do.
void FoldLogIn(const std::string& root) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((root + kKey + "/" + kKey + ".pqz").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "SELECT count(*) FROM images", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

uint32_t CountAt(const std::string& root) {
    vg::ImageDatabase db;
    db.SetPath(root, 1, "00408C123456");
    if (!db.Open(0, 0)) return 0;
    const uint32_t n = db.GetImageCount();
    db.Close();
    return n;
}

// What a walk through the database at root finds: each record's time, mark and sequence.
struct Row {
    uint64_t time;
    bool marked;
    uint32_t sequence;
    bool operator==(const Row&) const = default;
};
std::vector<Row> Walk(const std::string& root) {
    vg::ImageDatabase db;
    db.SetPath(root, 1, "00408C123456");
    std::vector<Row> rows;
    if (!db.Open(0, 0)) return rows;
    for (int ok = db.MoveFirst(false); ok; ok = db.MoveNext(false))
        rows.push_back({db.GetTime(), db.IsMarked(), db.GetSequence()});
    db.Close();
    return rows;
}

// Another process that keeps a handle open on the database at root: one that may write but has
// not yet (writable), or a browse window (not); with recorder, opened as the recorder opens a
// camera's database to record into it (holding the writer's claim). Told over a pipe, it adds an
// image or closes; each step answers when it is done.
class HeldHandle {
public:
    HeldHandle(const std::string& root, bool writable, bool recorder = false) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            vg::ImageDatabase db;
            db.SetPath(root, 1, "00408C123456");
            const char opened = db.Open(0, writable ? 1 : 0) && (!recorder || db.HoldWriterClaim()) ? 'o' : 'x';
            (void)!::write(up[1], &opened, 1);
            const auto jpeg = test::MakeJpeg(64, 48, QColor(200, 20, 30));
            for (char c; ::read(down[0], &c, 1) == 1;) {
                if (c == 'a') {
                    db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, 0);  // its outcome is not the point
                    db.Flush();
                }
                if (c == 'c') db.Close();
                (void)!::write(up[1], &c, 1);
                if (c == 'c') break;
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
        opened_ = Answer() == 'o';
    }
    ~HeldHandle() { Close(); }
    bool Opened() const { return opened_; }
    bool Tell(char c) { return pid_ > 0 && ::write(to_, &c, 1) == 1 && Answer() == c; }
    // Closes the handle and waits for the process to end.
    void Close() {
        if (pid_ <= 0) return;
        Tell('c');
        ::close(to_);
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    char Answer() {
        pollfd p{from_, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 60000) != 1 || ::read(from_, &c, 1) != 1) return 0;
        return c;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool opened_ = false;
};

// A camera's audio archive in folder with `files` finished ".adt" files, as the recorder leaves
// it.
void MakeAudio(const std::string& folder, int files) {
    fs::create_directories(folder);
    vg::AudioIndex audio;
    ASSERT_EQ(audio.Open(folder, false), 1) << audio.LastError();
    const std::vector<uint8_t> coded(4000, 0x5A);
    for (int i = 0; i < files; ++i) {
        const uint32_t before = audio.EntryCount();
        audio.Write(coded.data(), uint32_t(coded.size()));
        audio.CloseFile();
        ASSERT_EQ(audio.EntryCount(), before + 1);
    }
    audio.Close();
}

// The entries of the audio archive in folder whose ".adt" file is there to read.
uint32_t AudioEntries(const std::string& folder) {
    vg::AudioIndex audio;
    if (audio.Open(folder, false) != 1) return 0;
    uint32_t readable = 0;
    for (uint32_t i = 0; i < audio.EntryCount(); ++i) {
        vg::AudioIndexEntry entry, header;
        if (audio.GetEntry(i, &entry) && vg::AudioIndex::ReadAdtHeader(audio.EntryPath(entry), &header)) ++readable;
    }
    audio.Close();
    return readable;
}

// A program folder with a main settings file that names the camera's database root, as the
// recorder and Steward read it, and the move's switch that writes the new root into it.
struct Settings {
    std::string folder;  // "/"-ended
    std::string File() const { return folder + "Vigilor2.ini"; }
    void Name(const std::string& root) const {
        vg::ProfileFile ini;
        ini.SetString("00408C123456", "Label", "Gate");
        ini.SetString("00408C123456", "DatabasePath1", root);
        ASSERT_TRUE(vg::WriteFileAtomically(File(), ini.ToText(), 0600));
    }
    std::string Named() const { return vg::MainSettingsDatabasePaths(File())("00408C123456", 1).value_or("?"); }
    std::function<bool(std::string*)> Switch(const std::string& root) const {
        return [this, root](std::string*) {
            Name(root);
            return true;
        };
    }
    DatabaseMoveRequest Request(const std::string& from, const std::string& to) const {
        return {from, to, kKey, "00408C123456", 1, folder};
    }
    std::vector<vg::SettledMove> Settle() const { return vg::SettleDatabaseMoves(folder, vg::MainSettingsDatabasePaths(File())); }
    bool JournalLeft() const { return fs::exists(vg::DatabaseMoveJournalPath(folder, kKey)); }
};

Settings MakeSettings(const std::string& folder, const std::string& root) {
    fs::create_directories(folder);
    Settings s{folder};
    s.Name(root);
    return s;
}

// After a start settled the move: the settings name a folder that holds every image, the other
// folder holds no file of the database, and the journal is gone.
void ExpectSettled(const Settings& settings, const std::string& oldRoot, const std::string& newRoot, uint32_t images) {
    const std::string named = settings.Named();
    ASSERT_TRUE(named == oldRoot || named == newRoot) << named;
    EXPECT_EQ(CountAt(named), images) << named;
    const std::string other = named == oldRoot ? newRoot : oldRoot;
    EXPECT_TRUE(DatabaseFileNames(other + kKey + "/", kKey).empty()) << other;
    EXPECT_FALSE(settings.JournalLeft());
}

TEST(DatabaseMove, UncheckpointedDatabaseReopensAtTheNewPathWithEveryImage) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/Old Place/", newRoot = folder.Path() + "/NewPlace/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    WriteAndDie(oldRoot, 40);
    ASSERT_TRUE(fs::exists(oldRoot + kKey + "/" + kKey + ".pqz-wal"));
    fs::create_directories(oldRoot + kKey);
    std::ofstream(oldRoot + kKey + "/00408C123456_10_00001.pic") << "another camera's";  // stays
    std::ofstream(oldRoot + kKey + "/" + kKey + "_00001.txt") << "not the database's";     // stays
    // Image files that a stopped rebuild left as working files belong to the database.
    for (const char* working : {"_00007.chk", "_00008-2.chk"}) std::ofstream(oldRoot + kKey + "/" + kKey + working) << "images";
    // So do image numbers past 99999 (they widen to six digits) and the archive's error log.
    for (const char* own : {"_100000.pic", ".err"}) std::ofstream(oldRoot + kKey + "/" + kKey + own) << "own";
    const auto names = DatabaseFileNames(oldRoot + kKey + "/", kKey);
    ASSERT_GE(names.size(), 7u);
    for (const char* own : {"_00008-2.chk", "_100000.pic", ".err"})
        EXPECT_EQ(std::count(names.begin(), names.end(), kKey + own), 1) << own;

    const DatabaseMoveResult result = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
    ASSERT_TRUE(result.moved) << result.error;
    EXPECT_EQ(result.outcome, DatabaseMove::Outcome::Done) << result.error;
    for (const auto& name : names) {
        EXPECT_FALSE(fs::exists(oldRoot + kKey + "/" + name)) << name;
        // The index is copied whole, its write-ahead log taken in: no log of its own follows it.
        const bool side = vg::ClassifyDatabaseFile(name, kKey) == vg::DatabaseFileKind::IndexSide;
        EXPECT_NE(fs::exists(newRoot + kKey + "/" + name), side) << name;
    }
    EXPECT_TRUE(fs::exists(oldRoot + kKey + "/00408C123456_10_00001.pic"));
    EXPECT_TRUE(fs::exists(oldRoot + kKey + "/" + kKey + "_00001.txt"));
    EXPECT_FALSE(settings.JournalLeft());
    EXPECT_EQ(settings.Named(), newRoot);
    EXPECT_EQ(CountAt(newRoot), 40u);
    // And a recorder writing there afterwards goes on in the moved database.
    WriteAndDie(newRoot, 2);
    EXPECT_EQ(CountAt(newRoot), 42u);
}

// A folder on another file system, when this machine has one (/dev/shm is a tmpfs on most).
struct OtherFileSystem {
    std::string path;  // "/"-ended; empty when there is none
    explicit OtherFileSystem(const std::string& near) {
        std::string shm = "/dev/shm/vg-move-XXXXXX";
        if (!fs::is_directory("/dev/shm") || ::mkdtemp(shm.data()) == nullptr) return;
        struct stat a {}, b {};
        ::stat(shm.c_str(), &a);
        ::stat(near.c_str(), &b);
        if (a.st_dev == b.st_dev) {
            fs::remove_all(shm);
            return;
        }
        path = shm + "/";
    }
    ~OtherFileSystem() {
        if (!path.empty()) fs::remove_all(path);
    }
};

TEST(DatabaseMove, AcrossFileSystemsCopiesSyncsAndThenRemoves) {
    vg::test::TempFolder folder;
    OtherFileSystem shm(folder.Path());
    if (shm.path.empty()) GTEST_SKIP() << "no second file system";
    const Settings settings = MakeSettings(folder.Path() + "/program/", shm.path);
    WriteAndDie(shm.path, 12);
    const DatabaseMoveResult result = MoveDatabase(settings.Request(shm.path, folder.Path() + "/Moved/"),
                                                   settings.Switch(folder.Path() + "/Moved/"));
    ASSERT_TRUE(result.moved) << result.error;
    EXPECT_FALSE(fs::exists(shm.path + kKey));
    EXPECT_EQ(CountAt(folder.Path() + "/Moved/"), 12u);
    EXPECT_FALSE(settings.JournalLeft());
}

// The new places of a move: one on the same file system and, where this machine has one, one on
// another (named for the trace).
std::vector<std::pair<std::string, std::string>> NewRoots(const std::string& folder, const OtherFileSystem& shm) {
    std::vector<std::pair<std::string, std::string>> roots = {{"one file system", folder + "/New/"}};
    if (shm.path.empty()) std::fprintf(stderr, "no second file system: the move across two is not tried\n");
    else roots.push_back({"two file systems", shm.path + "New/"});
    return roots;
}

// A handle left open on the old folder by another process (a recorder that has not written yet)
// never works on the moved database: the new index is a copy of its own, so the handle's next
// add cannot run its recovery against the moved index, and every record keeps its mark and
// sequence number while the handle lives and after it closed.
TEST(DatabaseMove, AHandleLeftOnTheOldFolderNeverReachesTheMovedDatabase) {
    vg::test::TempFolder folder;
    OtherFileSystem shm(folder.Path());
    const std::string oldRoot = folder.Path() + "/Old/";
    for (const auto& [what, newRoot] : NewRoots(folder.Path(), shm)) {
        SCOPED_TRACE(what);
        fs::remove_all(oldRoot);
        fs::remove_all(newRoot);
        const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
        const uint64_t anHourAgo = vg::SysTime().GetFileTime() - 3600ull * 10000000u;
        WriteAndDie(oldRoot, 10, 1, anHourAgo);
        WriteAndDie(oldRoot, 10, 0, anHourAgo + 10ull * 10000000u);
        const std::vector<Row> before = Walk(oldRoot);
        ASSERT_EQ(before.size(), 20u);
        ASSERT_EQ(std::count_if(before.begin(), before.end(), [](const Row& r) { return !r.marked; }), 10);
        HeldHandle handle(oldRoot, true);
        ASSERT_TRUE(handle.Opened());

        const DatabaseMoveResult result = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
        ASSERT_TRUE(result.moved) << result.error;
        EXPECT_EQ(result.outcome, DatabaseMove::Outcome::Done) << result.error;
        for (const std::string& name : DatabaseFileNames(newRoot + kKey + "/", kKey))
            if (vg::ClassifyDatabaseFile(name, kKey) == vg::DatabaseFileKind::Index) {
                struct stat st {};
                ASSERT_EQ(::stat((newRoot + kKey + "/" + name).c_str(), &st), 0);
                EXPECT_EQ(st.st_nlink, 1u) << "the index must have one name only";
            }
        EXPECT_TRUE(handle.Tell('a'));
        EXPECT_FALSE(fs::exists(oldRoot + kKey)) << "the handle made the old folder again";
        EXPECT_EQ(Walk(newRoot), before);
        handle.Close();
        EXPECT_EQ(Walk(newRoot), before);
        WriteAndDie(newRoot, 1);  // the recorder goes on at the new place
        EXPECT_EQ(CountAt(newRoot), 21u);
    }
}

// A browse window closes while the image files are copied, and a program outside the engine
// folds the old index's write-ahead log into the old index file, after that was copied. The copy
// still holds what the old database holds, so the move finishes and nothing is left for a later
// start.
TEST(DatabaseMove, AReaderClosingDuringTheCopyDoesNotHoldTheMoveUp) {
    vg::test::TempFolder folder;
    OtherFileSystem shm(folder.Path());
    const std::string oldRoot = folder.Path() + "/Old/";
    struct CloseReaderMidCopy : DatabaseFileMover {
        std::string oldRoot;
        HeldHandle* reader = nullptr;
        mutable bool foldedIn = false;
        bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                  const std::atomic<bool>& cancel, std::string* why) const override {
            if (reader && from.ends_with(".pic")) {
                reader->Close();
                FoldLogIn(oldRoot);
                foldedIn = !fs::exists(vg::FolderOf(from) + "/" + kKey + ".pqz-wal");
            }
            return DatabaseFileMover::Copy(from, to, progress, cancel, why);
        }
    };
    for (const auto& [what, newRoot] : NewRoots(folder.Path(), shm)) {
        SCOPED_TRACE(what);
        fs::remove_all(oldRoot);
        fs::remove_all(newRoot);
        const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
        WriteAndDie(oldRoot, 12);
        ASSERT_TRUE(fs::exists(oldRoot + kKey + "/" + kKey + ".pqz-wal"));
        HeldHandle reader(oldRoot, false);
        ASSERT_TRUE(reader.Opened());
        CloseReaderMidCopy mover;
        mover.oldRoot = oldRoot;
        mover.reader = &reader;
        const DatabaseMoveResult result = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot), mover);
        EXPECT_TRUE(mover.foldedIn) << "the reader's close did not fold the log in: the case is not reproduced";
        ASSERT_TRUE(result.moved) << result.error;
        EXPECT_EQ(result.outcome, DatabaseMove::Outcome::Done) << result.error;
        EXPECT_TRUE(result.error.empty()) << result.error;
        EXPECT_FALSE(fs::exists(oldRoot + kKey));
        EXPECT_FALSE(settings.JournalLeft());
        EXPECT_EQ(CountAt(newRoot), 12u);
    }
}

// The camera's audio archive lies in its database folder and moves with the images; the old
// folder goes entirely. While a process has the archive open, the move waits.
TEST(DatabaseMove, TheCameraAudioMovesWithItsImages) {
    vg::test::TempFolder folder;
    OtherFileSystem shm(folder.Path());
    const std::string oldRoot = folder.Path() + "/Old/";
    for (const auto& [what, newRoot] : NewRoots(folder.Path(), shm)) {
        SCOPED_TRACE(what);
        fs::remove_all(oldRoot);
        fs::remove_all(newRoot);
        const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
        WriteAndDie(oldRoot, 4);
        MakeAudio(oldRoot + kKey + "/", 3);
        {
            vg::AudioIndex recording;
            ASSERT_EQ(recording.Open(oldRoot + kKey + "/", false), 1);
            const DatabaseMoveResult refused = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
            EXPECT_FALSE(refused.moved);
            EXPECT_NE(refused.error.find("audio archive"), std::string::npos) << refused.error;
            EXPECT_FALSE(settings.JournalLeft());
            EXPECT_TRUE(DatabaseFileNames(newRoot + kKey + "/", kKey).empty());
        }
        const DatabaseMoveResult result = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
        ASSERT_TRUE(result.moved) << result.error;
        EXPECT_EQ(result.outcome, DatabaseMove::Outcome::Done) << result.error;
        EXPECT_FALSE(fs::exists(oldRoot + kKey)) << "the old folder stays";
        EXPECT_EQ(CountAt(newRoot), 4u);
        EXPECT_EQ(AudioEntries(newRoot + kKey + "/"), 3u);
    }
}

// A camera that has no audio yet: a recorder that switches its audio on while the images are
// copied must not make the archive in the old folder, where it would go with the old files.
// Whether the move finishes or is undone, the old folder is left as it was.
TEST(DatabaseMove, AudioSwitchedOnDuringTheMoveIsNotMadeInTheOldFolder) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/Old/", newRoot = folder.Path() + "/New/";
    const std::string oldFolder = oldRoot + kKey + "/";
    struct StartAudioMidCopy : DatabaseFileMover {
        std::string folder;
        mutable int opened = -1;
        bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                  const std::atomic<bool>& cancel, std::string* why) const override {
            if (opened < 0 && from.ends_with(".pic")) {
                vg::AudioIndex recorder;
                opened = recorder.Open(folder, false);
                recorder.Close();
            }
            return DatabaseFileMover::Copy(from, to, progress, cancel, why);
        }
    };
    for (const bool switches : {true, false}) {
        SCOPED_TRACE(switches ? "moved" : "undone");
        fs::remove_all(oldRoot);
        fs::remove_all(newRoot);
        const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
        WriteAndDie(oldRoot, 2);
        StartAudioMidCopy mover;
        mover.folder = oldFolder;
        const DatabaseMoveResult result = MoveDatabase(
            settings.Request(oldRoot, newRoot),
            switches ? settings.Switch(newRoot) : [](std::string* why) { return *why = "refused", false; }, mover);
        EXPECT_EQ(mover.opened, 0) << "the audio archive was opened in the folder being moved";
        EXPECT_EQ(result.moved, switches) << result.error;
        if (switches) {
            EXPECT_FALSE(fs::exists(oldFolder));
            EXPECT_EQ(CountAt(newRoot), 2u);
        } else {
            EXPECT_EQ(CountAt(oldRoot), 2u);
            EXPECT_FALSE(fs::exists(oldFolder + "audio.idx"));
        }
        EXPECT_FALSE(settings.JournalLeft());
    }
}

// A database thinned by cuts has holes in its image files: a copy to another disk writes only
// the data, keeps the holes, and counts only the data in its size, its progress and the check
// of free space. Here the holes alone are larger than all the room the other disk has.
TEST(DatabaseMove, AcrossFileSystemsOnlyTheDataIsCopied) {
    vg::test::TempFolder folder;
    OtherFileSystem shm(folder.Path());
    if (shm.path.empty()) GTEST_SKIP() << "no second file system";
    const std::string oldRoot = folder.Path() + "/Db/", newRoot = shm.path + "Moved/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    WriteAndDie(oldRoot, 3);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(shm.path.c_str(), &room), 0);
    const uint64_t apparent = uint64_t(room.f_bavail) * room.f_frsize + (uint64_t(1) << 30);
    const uint64_t dataAt = apparent / 2 / 4096 * 4096;
    const std::string sparse = kKey + "_00099.chk";  // a working file of a stopped rebuild
    {
        const std::string data(64 << 10, 'D');
        std::ofstream out(oldRoot + kKey + "/" + sparse, std::ios::binary);
        out.seekp(std::streamoff(dataAt));
        out.write(data.data(), std::streamsize(data.size()));
    }
    fs::resize_file(oldRoot + kKey + "/" + sparse, apparent);
    if (vg::AllocatedBytes(oldRoot + kKey + "/" + sparse) > (uint64_t(8) << 20)) GTEST_SKIP() << "no holes here";
    const DatabaseFileMover plain;
    DatabaseMove move(settings.Request(oldRoot, newRoot), plain);
    std::string error;
    ASSERT_TRUE(move.Prepare(&error)) << error;
    EXPECT_LT(move.TotalBytes(), uint64_t(16) << 20);
    uint64_t shown = 0;
    const std::atomic<bool> never{false};
    ASSERT_EQ(move.Copy([&](uint64_t done) { shown = std::max(shown, done); }, never, &error), DatabaseMove::Outcome::Done)
        << error;
    EXPECT_LE(shown, move.TotalBytes());
    EXPECT_GE(shown, move.TotalBytes() / 2);
    settings.Name(newRoot);
    ASSERT_EQ(move.Finish(&error), DatabaseMove::Outcome::Done) << error;
    const std::string copy = newRoot + kKey + "/" + sparse;
    EXPECT_EQ(fs::file_size(copy), apparent);
    EXPECT_LT(vg::AllocatedBytes(copy), uint64_t(8) << 20);
    std::ifstream in(copy, std::ios::binary);
    in.seekg(std::streamoff(dataAt - 1));
    std::string around(3, '?');
    in.read(around.data(), 3);
    EXPECT_EQ(around, std::string("\0DD", 3));
    EXPECT_EQ(CountAt(newRoot), 3u);
}

// Nothing is replaced, and a move that fails or whose switch fails leaves the database where it
// was, whole, with nothing of it in the new folder.
TEST(DatabaseMove, AFailureAnywhereBeforeTheSwitchLeavesTheOldDatabaseWhole) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    WriteAndDie(oldRoot, 3);
    const auto names = DatabaseFileNames(oldRoot + kKey + "/", kKey);

    // A file of the database in the way at the target: refused before anything starts.
    fs::create_directories(newRoot + kKey);
    const std::string inTheWay = newRoot + kKey + "/" + names.back();
    std::ofstream(inTheWay) << "keep me";
    DatabaseMoveResult result = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
    EXPECT_FALSE(result.moved);
    EXPECT_NE(result.error.find("already holds"), std::string::npos) << result.error;
    std::ifstream in(inTheWay);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    fs::remove(inTheWay);

    // The copy of the last file fails; then the switch fails.
    struct FailLast : DatabaseFileMover {
        std::string last;
        bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                  const std::atomic<bool>& cancel, std::string* why) const override {
            if (fs::path(from).filename() == last) return *why = "refused: " + from, false;
            return DatabaseFileMover::Copy(from, to, progress, cancel, why);
        }
    } failLast;
    failLast.last = names.back();
    result = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot), failLast);
    EXPECT_FALSE(result.moved);
    EXPECT_EQ(result.outcome, DatabaseMove::Outcome::Failed);
    EXPECT_NE(result.error.find("refused: "), std::string::npos) << result.error;
    ExpectSettled(settings, oldRoot, newRoot, 3);

    result = MoveDatabase(settings.Request(oldRoot, newRoot), [](std::string* why) {
        *why = "disk full";
        return false;
    });
    EXPECT_FALSE(result.moved);
    EXPECT_NE(result.error.find("disk full"), std::string::npos) << result.error;
    ExpectSettled(settings, oldRoot, newRoot, 3);
    EXPECT_EQ(settings.Named(), oldRoot);

    result = MoveDatabase(settings.Request(folder.Path() + "/none/", newRoot), settings.Switch(newRoot));
    EXPECT_FALSE(result.moved);
}

// A move to a disk too small is refused before anything is copied, with what the database needs
// and what is free; one whose disk another program fills midway fails at the file it was copying,
// with the system's reason. Real small file systems (a tmpfs of the test's own). Either way the
// old database stays whole, and the administrator reads why (the text beside message 183).
TEST(DatabaseMove, ADiskTooSmallOrFilledMidwayIsNamedWithItsReason) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/Old/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    {
        // Image files of 64 KiB, so the database spans several.
        const vg::ImageStoreOptions saved = vg::ImageStore::DefaultOptions();
        vg::ImageStoreOptions small = saved;
        small.maxFileBytes = 64 << 10;
        vg::ImageStore::SetDefaultOptions(small);
        WriteAndDie(oldRoot, 400);
        vg::ImageStore::SetDefaultOptions(saved);
    }
    const std::string third = kKey + "_00003.pic";
    ASSERT_TRUE(fs::exists(oldRoot + kKey + "/" + third));
    uint64_t bytes = 0;
    for (const std::string& name : DatabaseFileNames(oldRoot + kKey + "/", kKey))
        bytes += vg::AllocatedBytes(oldRoot + kKey + "/" + name);
    const std::string mnt = folder.Path() + "/small";
    fs::create_directories(mnt);
    // Each case runs in a child with the file system mounted; its exit code names the check that failed.
    const struct {
        const char* what;
        int sizeKb;
        bool fillMidway;
    } cases[] = {{"too small", int(bytes / 2048), false}, {"filled midway", int(bytes / 1024) * 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = vg::test::OnSmallTmpfs(mnt, c.sizeKb, [&](const std::string& fsRoot) {
            const std::string newRoot = fsRoot + "/";
            // Another program takes all but 16 KiB just before the third image file is copied.
            struct FillsUp : DatabaseFileMover {
                std::string at, root;
                bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                          const std::atomic<bool>& cancel, std::string* why) const override {
                    if (fs::path(from).filename() == at) {
                        std::ofstream ballast(root + "ballast", std::ios::binary);
                        const std::string block(4096, 'b');
                        for (struct statvfs v {}; ::statvfs(root.c_str(), &v) == 0 && v.f_bavail * v.f_frsize > 16384;)
                            if (!ballast.write(block.data(), std::streamsize(block.size())).flush()) break;
                    }
                    return DatabaseFileMover::Copy(from, to, progress, cancel, why);
                }
            } mover;
            mover.at = c.fillMidway ? third : std::string();
            mover.root = newRoot;
            const DatabaseMoveResult r = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot), mover);
            const std::string text = DatabaseMoveReasonText(r.problem, r.error);
            std::fprintf(stderr, "%s: %s (%s)\n", c.what, text.c_str(), r.error.c_str());
            if (r.moved || r.outcome != DatabaseMove::Outcome::Failed) return 2;
            if (c.fillMidway) {
                if (r.problem.kind != DatabaseMoveProblem::Kind::CopyFailed || r.problem.path != third ||
                    r.problem.systemError != ENOSPC)
                    return 3;
                if (text.find(third) == std::string::npos || text.find(std::strerror(ENOSPC)) == std::string::npos)
                    return 4;
            } else {
                if (r.problem.kind != DatabaseMoveProblem::Kind::NoRoom || r.problem.neededBytes == 0 ||
                    r.problem.freeBytes >= r.problem.neededBytes)
                    return 3;
                const std::string needed = std::to_string(r.problem.neededBytes / 1048576 + 1) + " MB";
                const std::string free = std::to_string(r.problem.freeBytes / 1048576) + " MB";
                if (text.find(needed) == std::string::npos || text.find(free) == std::string::npos) return 4;
            }
            // Nothing moved: the old database whole where the settings name it, nothing left beside.
            if (settings.Named() != oldRoot || CountAt(oldRoot) != 400) return 5;
            if (!DatabaseFileNames(newRoot + kKey + "/", kKey).empty() || settings.JournalLeft()) return 6;
            return 0;
        });
        if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
        EXPECT_EQ(result, 0) << "the check that failed";
    }
}

// The move stops dead before each of its steps, as a killed process would; then a start settles
// it. Whatever the step, the settings name a folder with every image (the old one up to the
// switch, the new one after it), the other holds nothing of the database, and the journal is
// gone.
TEST(DatabaseMove, InterruptedAtEveryStepThenAStartLosesNoImage) {
    struct StopAt : DatabaseFileMover {
        std::string step;
        bool StopsAt(const std::string& s) const override { return s == step; }
    };
    vg::test::TempFolder folder;
    OtherFileSystem shm(folder.Path());
    // Once on one file system (hard links) and once across two (copies), where there are two.
    std::vector<std::string> newRoots = {folder.Path() + "/New Place/"};
    if (!shm.path.empty()) newRoots.push_back(shm.path + "New/");
    for (const std::string& newRoot : newRoots) {
        const std::string oldRoot = folder.Path() + "/Old Place/";
        fs::remove_all(oldRoot);
        WriteAndDie(oldRoot, 6);  // with its write-ahead log
        // The camera's audio goes under the same journal: one archive, copied in each time, so
        // its files keep their names.
        const std::string audio = folder.Path() + "/audio/";
        fs::remove_all(audio);
        MakeAudio(audio, 1);
        fs::copy(audio, oldRoot + kKey);
        // The index's own SQLite files are neither copied (the index copy takes in its log) nor
        // sure to be there when the originals go (reading the index may fold the log in).
        std::vector<std::string> copied;
        for (const auto& name : DatabaseFileNames(oldRoot + kKey + "/", kKey))
            if (vg::ClassifyDatabaseFile(name, kKey) != vg::DatabaseFileKind::IndexSide) copied.push_back(name);
        ASSERT_EQ(std::count_if(copied.begin(), copied.end(), [](const std::string& n) { return n.ends_with(".adt"); }), 1);
        std::vector<std::string> steps = {"journal"};
        for (const auto& name : copied) steps.push_back("copy " + name);
        steps.push_back("settings");
        for (const auto& name : copied) steps.push_back("remove " + name);
        steps.push_back("end");
        // And the undo after a switch that failed, stopped before each copy goes.
        for (const auto& name : copied) steps.push_back("undo " + name);
        for (const std::string& step : steps) {
            SCOPED_TRACE(newRoot + " stopped before " + step);
            fs::remove_all(oldRoot);
            fs::remove_all(newRoot);
            const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
            WriteAndDie(oldRoot, 6);
            fs::copy(audio, oldRoot + kKey);
            StopAt mover;
            mover.step = step;
            const bool undoing = step.rfind("undo ", 0) == 0;
            const auto failedSwitch = [](std::string* why) { return *why = "disk full", false; };
            const DatabaseMoveResult result =
                MoveDatabase(settings.Request(oldRoot, newRoot),
                             undoing ? std::function<bool(std::string*)>(failedSwitch) : settings.Switch(newRoot), mover);
            EXPECT_EQ(result.outcome, step == "journal" ? DatabaseMove::Outcome::Failed : DatabaseMove::Outcome::Stopped)
                << result.error;
            const bool switched = step.rfind("remove ", 0) == 0 || step == "end";
            EXPECT_EQ(settings.Named(), switched ? newRoot : oldRoot);
            const auto settled = settings.Settle();
            if (step != "journal") {
                ASSERT_EQ(settled.size(), 1u);
                EXPECT_EQ(settled[0].outcome, switched ? vg::SettledMove::Finished : vg::SettledMove::Undone);
            }
            ExpectSettled(settings, oldRoot, newRoot, 6);
            EXPECT_EQ(AudioEntries(settings.Named() + kKey + "/"), 1u);
            // The recorder goes on in the database the settings name.
            WriteAndDie(settings.Named(), 1);
            EXPECT_EQ(CountAt(settings.Named()), 7u);
        }
        fs::remove_all(newRoot);
    }
}

// The move in a real process, killed with SIGKILL in the middle of copying an image file; the
// next start undoes it and the recorder finds every image at the old path.
TEST(DatabaseMove, KilledMidCopyTheNextStartUndoesIt) {
    vg::test::TempFolder folder;
    OtherFileSystem shm(folder.Path());
    const std::string oldRoot = folder.Path() + "/Old/";
    const std::string newRoot = shm.path.empty() ? folder.Path() + "/New/" : shm.path + "New/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    WriteAndDie(oldRoot, 9);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // It stops for good in the middle of the first image file it copies (after its first piece
    // is written, before it is synced), or, with hard links, after the last link.
    struct Hold : DatabaseFileMover {
        int fd;
        void Wait() const {
            (void)!::write(fd, "x", 1);
            for (;;) ::pause();
        }
        bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                  const std::atomic<bool>& cancel, std::string* why) const override {
            const bool image = from.ends_with(".pic");
            return DatabaseFileMover::Copy(from, to, [&](uint64_t done) {
                if (progress) progress(done);
                if (image) Wait();
            }, cancel, why);
        }
        bool StopsAt(const std::string& step) const override {
            if (step == "settings") Wait();
            return false;
        }
    };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        Hold hold;
        hold.fd = ready[1];
        const DatabaseMoveResult r = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot), hold);
        ::_exit(r.moved ? 3 : 4);  // not reached
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 120000), 1);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(settings.JournalLeft());
    EXPECT_FALSE(DatabaseFileNames(newRoot + kKey + "/", kKey).empty());  // copies were made
    const auto settled = settings.Settle();
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].outcome, vg::SettledMove::Undone);
    ExpectSettled(settings, oldRoot, newRoot, 9);
}

// A move that is running holds its journal: a start meanwhile (the recorder) leaves it alone.
// A journal nobody can read stays where it is.
TEST(DatabaseMove, AStartLeavesALiveMoveAndADamagedJournalAlone) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    WriteAndDie(oldRoot, 2);
    const DatabaseFileMover plain;
    {
        DatabaseMove move(settings.Request(oldRoot, newRoot), plain);
        std::string error;
        ASSERT_TRUE(move.Prepare(&error)) << error;
        const std::atomic<bool> never{false};
        ASSERT_EQ(move.Copy({}, never, &error), DatabaseMove::Outcome::Done) << error;
        EXPECT_TRUE(settings.Settle().empty());
        EXPECT_FALSE(DatabaseFileNames(newRoot + kKey + "/", kKey).empty());
        // A second move of the same database is refused while the first is not settled.
        DatabaseMove second(settings.Request(oldRoot, folder.Path() + "/c/"), plain);
        EXPECT_FALSE(second.Prepare(&error));
        EXPECT_NE(error.find("not settled"), std::string::npos) << error;
    }  // gone as if killed
    EXPECT_EQ(settings.Settle().size(), 1u);
    ExpectSettled(settings, oldRoot, newRoot, 2);

    stest::WriteFile(vg::DatabaseMoveJournalPath(settings.folder, kKey), "[DatabaseMove]\nKey=" + kKey + "\nFrom=/\n");
    const auto settled = settings.Settle();
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].outcome, vg::SettledMove::Left);
    EXPECT_TRUE(settings.JournalLeft());
    EXPECT_EQ(CountAt(oldRoot), 2u);
}

// A start that finds a journal never removes a set of files unless the settings name the other
// folder and every file of the set has its counterpart there: a set that is not simply the copy
// or the original of the move may be the only whole database.
TEST(DatabaseMove, AStartNeverRemovesTheOnlyWholeSet) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    struct Case {
        const char* what;
        std::string named;                       // the settings' DatabasePath1 ("" drops the device)
        std::function<void()> damage;            // after both sets were made
        vg::SettledMove::Outcome outcome;
        bool oldKept, newKept;
        uint32_t newImages = 5;
    };
    const std::string key = kKey;
    auto firstImage = [&](const std::string& root) {
        for (const auto& name : DatabaseFileNames(root + key + "/", key))
            if (name.ends_with(".pic")) return root + key + "/" + name;
        return std::string();
    };
    const std::vector<Case> cases = {
        {"settings on the old folder, but a clean-up had already taken an original", oldRoot,
         [&] { fs::remove(firstImage(oldRoot)); }, vg::SettledMove::Left, true, true},
        {"settings on the new folder, but an original grew after its copy", newRoot,
         [&] { std::ofstream(firstImage(oldRoot), std::ios::app) << "a later image"; }, vg::SettledMove::Left, true, true},
        {"settings name neither folder", folder.Path() + "/c/", [] {}, vg::SettledMove::Left, true, true},
        {"settings on the new folder; a reader folded the log into the old index, the recorder went on in the copy",
         newRoot,
         [&] {
             EXPECT_EQ(CountAt(oldRoot), 5u);
             FoldLogIn(oldRoot);
             EXPECT_FALSE(fs::exists(oldRoot + key + "/" + key + ".pqz-wal"));
             WriteAndDie(newRoot, 1);
         },
         vg::SettledMove::Finished, false, true, 6},
        {"the device is gone from the settings", "", [] {}, vg::SettledMove::Left, true, true},
        {"settings name the new folder spelled otherwise", folder.Path() + "//b/", [] {}, vg::SettledMove::Finished,
         false, true},
        {"settings name the old folder spelled otherwise", folder.Path() + "/./a", [] {}, vg::SettledMove::Undone, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(oldRoot);
        fs::remove_all(newRoot);
        const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
        WriteAndDie(oldRoot, 5);
        fs::create_directories(newRoot + key);
        for (const auto& e : fs::directory_iterator(oldRoot + key)) fs::copy_file(e.path(), newRoot + key + "/" + e.path().filename().string());
        stest::WriteFile(vg::DatabaseMoveJournalPath(settings.folder, key),
                         "[DatabaseMove]\nKey=" + key + "\nSection=00408C123456\nCamera=1\nFrom=" + oldRoot + "\nTo=" + newRoot + "\nEnd=1\n");
        c.damage();
        if (c.named.empty()) {
            vg::ProfileFile ini;
            ini.SetString("General", "LogDays", "5");
            ASSERT_TRUE(vg::WriteFileAtomically(settings.File(), ini.ToText(), 0600));
        } else {
            settings.Name(c.named);
        }
        const auto settled = settings.Settle();
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].outcome, c.outcome);
        EXPECT_EQ(settings.JournalLeft(), c.outcome == vg::SettledMove::Left);
        EXPECT_EQ(!DatabaseFileNames(oldRoot + key + "/", key).empty(), c.oldKept);
        EXPECT_EQ(!DatabaseFileNames(newRoot + key + "/", key).empty(), c.newKept);
        if (c.newKept) {
            EXPECT_EQ(CountAt(newRoot), c.newImages);
        }
    }
}

// A journal is outside input at every start: one that is not what a move writes (another key
// than its section's camera, a folder that steps out with "..", a relative folder, a name that
// is not its key's) is left alone, and no file goes.
TEST(DatabaseMove, AStartLeavesAJournalThatIsNotAMovesAlone) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    WriteAndDie(oldRoot, 2);
    fs::create_directories(newRoot + kKey);
    for (const auto& e : fs::directory_iterator(oldRoot + kKey)) fs::copy_file(e.path(), newRoot + kKey + "/" + e.path().filename().string());
    auto journal = [&](const std::string& key, const std::string& section, const std::string& from, const std::string& to) {
        return "[DatabaseMove]\nKey=" + key + "\nSection=" + section + "\nCamera=1\nFrom=" + from + "\nTo=" + to + "\nEnd=1\n";
    };
    struct Case {
        const char* what;
        std::string fileKey, text;
    } cases[] = {
        {"key of another camera", kKey, journal("00408C123456_2", "00408C123456", oldRoot, newRoot)},
        {"section with a slash", kKey, journal("x/00408C123456_1", "x/00408C123456", oldRoot, newRoot)},
        {"a step out", kKey, journal(kKey, "00408C123456", folder.Path() + "/b/../a/", newRoot)},
        {"a relative folder", kKey, journal(kKey, "00408C123456", "a/", newRoot)},
        {"named for another key", "00408C123456_2", journal(kKey, "00408C123456", oldRoot, newRoot)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = vg::DatabaseMoveJournalPath(settings.folder, c.fileKey);
        stest::WriteFile(path, c.text);
        const auto settled = settings.Settle();
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].outcome, vg::SettledMove::Left);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(CountAt(oldRoot), 2u);
        EXPECT_EQ(CountAt(newRoot), 2u);
        fs::remove(path);
    }
}

// A camera that records into the database holds its writer's lock: the move is refused before it
// starts, and a start does not clean up files somebody writes into.
TEST(DatabaseMove, ADatabaseThatIsBeingWrittenIsNotMovedOrCleanedUp) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    const auto jpeg = test::MakeJpeg(64, 48, QColor(10, 20, 30));
    {
        vg::ImageDatabase writer;
        writer.SetPath(oldRoot, 1, "00408C123456");
        ASSERT_NE(writer.Open(0, 1), 0);
        ASSERT_NE(writer.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, 0), 0);
        ASSERT_NE(writer.Flush(), 0);
        const DatabaseMoveResult result = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
        EXPECT_FALSE(result.moved);
        EXPECT_NE(result.error.find("being written"), std::string::npos) << result.error;
        EXPECT_TRUE(DatabaseFileNames(newRoot + kKey + "/", kKey).empty());
        EXPECT_FALSE(settings.JournalLeft());
        EXPECT_EQ(settings.Named(), oldRoot);

        // A move cut off after its switch, while the old folder is written into again.
        fs::create_directories(newRoot + kKey);
        for (const auto& e : fs::directory_iterator(oldRoot + kKey)) fs::copy_file(e.path(), newRoot + kKey + "/" + e.path().filename().string());
        stest::WriteFile(vg::DatabaseMoveJournalPath(settings.folder, kKey),
                         "[DatabaseMove]\nKey=" + kKey + "\nSection=00408C123456\nCamera=1\nFrom=" + oldRoot + "\nTo=" + newRoot + "\nEnd=1\n");
        settings.Name(newRoot);
        const auto settled = settings.Settle();
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].outcome, vg::SettledMove::Left);
        std::string notes;
        for (const auto& note : settled[0].notes) notes += note + "\n";
        EXPECT_NE(notes.find("being written"), std::string::npos) << notes;
        EXPECT_FALSE(DatabaseFileNames(oldRoot + kKey + "/", kKey).empty());
        EXPECT_TRUE(settings.JournalLeft());
        writer.Close();
    }
}

// A recorder that has the camera's database open but records nothing (the camera waits for its
// schedule, or was stopped by hand) holds the writer's claim all the same: the move is refused,
// and once the recorder lets go the move goes through with every image.
TEST(DatabaseMove, ARecorderHoldingTheDatabaseOpenWithoutRecordingKeepsTheMoveOff) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    const Settings settings = MakeSettings(folder.Path() + "/program/", oldRoot);
    WriteAndDie(oldRoot, 5);
    HeldHandle recorder(oldRoot, true, true);
    ASSERT_TRUE(recorder.Opened());
    const DatabaseMoveResult refused = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
    EXPECT_FALSE(refused.moved);
    EXPECT_NE(refused.error.find("is being written"), std::string::npos) << refused.error;
    EXPECT_EQ(settings.Named(), oldRoot);
    EXPECT_TRUE(DatabaseFileNames(newRoot + kKey + "/", kKey).empty());
    EXPECT_TRUE(recorder.Tell('a'));  // its next image still goes where it records
    recorder.Close();
    EXPECT_EQ(CountAt(oldRoot), 6u);
    const DatabaseMoveResult moved = MoveDatabase(settings.Request(oldRoot, newRoot), settings.Switch(newRoot));
    ASSERT_TRUE(moved.moved) << moved.error;
    EXPECT_EQ(CountAt(newRoot), 6u);
}

TEST(DatabaseMove, DeleteSendsTheFilesToTheTrashOrRemovesThem) {
    vg::test::TempFolder folder;
    const std::string dataHome = folder.Path() + "/data";
    vg::test::ScopedEnv data("XDG_DATA_HOME", dataHome.c_str());
    const std::string root = folder.Path() + "/Db/";
    WriteAndDie(root, 3);
    MakeAudio(root + kKey + "/", 2);  // the camera's audio goes with its images
    std::string error;
    // While a camera records into the database, or its audio archive is open, nothing goes.
    for (const bool images : {true, false}) {
        SCOPED_TRACE(images ? "images written" : "audio open");
        vg::ImageDatabase writer;
        vg::AudioIndex audio;
        if (images) {
            const auto jpeg = test::MakeJpeg(64, 48, QColor(10, 20, 30));
            writer.SetPath(root, 1, "00408C123456");
            ASSERT_NE(writer.Open(0, 1), 0);
            ASSERT_NE(writer.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, 0), 0);
            ASSERT_NE(writer.Flush(), 0);
        } else {
            ASSERT_EQ(audio.Open(root + kKey + "/", false), 1);
        }
        const auto held = DatabaseFileNames(root + kKey + "/", kKey);
        for (const bool toTrash : {true, false}) {
            EXPECT_FALSE(DeleteDatabaseFiles(root, kKey, toTrash, &error));
            EXPECT_NE(error.find("in use"), std::string::npos) << error;
            EXPECT_EQ(DatabaseFileNames(root + kKey + "/", kKey), held);
        }
    }
    const auto names = DatabaseFileNames(root + kKey + "/", kKey);
    ASSERT_EQ(std::count(names.begin(), names.end(), "audio.idx"), 1);
    ASSERT_TRUE(DeleteDatabaseFiles(root, kKey, true, &error)) << error;
    EXPECT_FALSE(fs::exists(root + kKey));
    for (const auto& name : names) {
        EXPECT_TRUE(fs::exists(folder.Path() + "/data/Trash/files/" + name)) << name;
        EXPECT_TRUE(fs::exists(folder.Path() + "/data/Trash/info/" + name + ".trashinfo")) << name;
    }
    WriteAndDie(root, 1);
    MakeAudio(root + kKey + "/", 1);
    std::ofstream(root + kKey + "/notes.txt") << "somebody else's";
    ASSERT_TRUE(DeleteDatabaseFiles(root, kKey, false, &error)) << error;
    EXPECT_TRUE(DatabaseFileNames(root + kKey + "/", kKey).empty());
    EXPECT_TRUE(fs::exists(root + kKey + "/notes.txt"));
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database on another file system goes to that file system's trash, as the desktop does: the
// sticky "$topdir/.Trash/$uid" when the administrator made one, else "$topdir/.Trash-$uid", with
// paths relative to the top. Which file system holds a folder is a seam here: a test cannot
// mount one. When no trash can be made there, the files are copied into the user's trash (on a
// real second file system, when there is one) and only then removed.
TEST(DatabaseMove, DeleteOnAnotherFileSystemUsesItsTrash) {
    vg::test::TempFolder folder;
    const std::string dataHome = folder.Path() + "/data";
    vg::test::ScopedEnv data("XDG_DATA_HOME", dataHome.c_str());
    struct Mounted : FileSystemProbe {
        std::string top;  // "/"-ended: everything below is "another file system"
        dev_t DeviceOf(const std::string& path) const override {
            return path.rfind(top, 0) == 0 ? dev_t(4242) : FileSystemProbe::DeviceOf(path);
        }
        std::string TopDirOf(const std::string& path) const override {
            return path.rfind(top, 0) == 0 ? top : FileSystemProbe::TopDirOf(path);
        }
    };
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* what;
        bool stickyTrash;
        std::string trash;  // below the top
    } cases[] = {{"no .Trash: .Trash-$uid", false, ".Trash-" + uid + "/"},
                 {"the administrator's sticky .Trash", true, ".Trash/" + uid + "/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mounted probe;
        probe.top = folder.Path() + "/mnt-" + std::to_string(c.stickyTrash) + "/";
        fs::create_directories(probe.top);
        if (c.stickyTrash) {
            fs::create_directories(probe.top + ".Trash");
            ::chmod((probe.top + ".Trash").c_str(), 01777);
        }
        const std::string root = probe.top + "Cams/";
        WriteAndDie(root, 2);
        const auto names = DatabaseFileNames(root + kKey + "/", kKey);
        std::string error;
        ASSERT_TRUE(DeleteDatabaseFiles(root, kKey, true, &error, probe)) << error;
        EXPECT_TRUE(DatabaseFileNames(root + kKey + "/", kKey).empty());
        for (const auto& name : names) {
            EXPECT_TRUE(fs::exists(probe.top + c.trash + "files/" + name)) << name;
            const std::string info = ReadAll(probe.top + c.trash + "info/" + name + ".trashinfo");
            EXPECT_NE(info.find("\nPath=Cams/" + kKey + "/" + name + "\n"), std::string::npos) << info;
        }
        EXPECT_FALSE(fs::exists(dataHome + "/Trash/files/" + names[0]));
        struct stat st {};
        ASSERT_EQ(::stat((probe.top + c.trash).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // No trash can be made at the top (a file stands where it would go): the user's trash takes
    // copies, and the files go only then.
    OtherFileSystem shm(folder.Path());
    Mounted probe;
    probe.top = shm.path.empty() ? folder.Path() + "/mnt-x/" : shm.path;
    fs::create_directories(probe.top);
    stest::WriteFile(probe.top + ".Trash-" + uid, "not a folder");
    const std::string root = probe.top + "Cams/";
    WriteAndDie(root, 2);
    const auto names = DatabaseFileNames(root + kKey + "/", kKey);
    std::string error;
    ASSERT_TRUE(DeleteDatabaseFiles(root, kKey, true, &error, probe)) << error;
    EXPECT_TRUE(DatabaseFileNames(root + kKey + "/", kKey).empty());
    for (const auto& name : names) {
        EXPECT_TRUE(fs::exists(dataHome + "/Trash/files/" + name)) << name;
        const std::string info = ReadAll(dataHome + "/Trash/info/" + name + ".trashinfo");
        EXPECT_NE(info.find("\nPath=" + root + kKey + "/" + name + "\n"), std::string::npos) << info;
    }
    // Restored from the trash, the database opens whole.
    fs::create_directories(folder.Path() + "/Back/" + kKey);
    for (const auto& name : names) fs::copy_file(dataHome + "/Trash/files/" + name, folder.Path() + "/Back/" + kKey + "/" + name);
    EXPECT_EQ(CountAt(folder.Path() + "/Back/"), 2u);
}

TEST(FrameRateTables, DerivationAndIntervalText) {
    struct Derive {
        int t, m;
        FrameRate want;
    } derive[] = {{0, 0, {25, 2}}, {5, 0, {12, 0}}, {1, 1, {1, 2}}, {2, 1, {30, 1}}, {4, 2, {1, 2}},
                  {20, 3, {30, 1}}, {1, 0, {1, 1}}, {100000, 0, {1, 0}}};
    for (const Derive& d : derive) EXPECT_EQ(DeriveFrameRate(d.t, d.m), d.want) << d.t << "/" << d.m;
    struct Gap {
        int n, unit;
        Interval want;
    } gaps[] = {{2, 1, {30, 255}}, {1, 2, {1, 257}}, {4, 0, {0.25, 255}}, {1, 1, {1, 256}}, {0, 0, {0, 0}},
                {30, 2, {2, 256}}};
    for (const Gap& g : gaps) EXPECT_EQ(IntervalOf(g.n, g.unit), g.want) << g.n << "/" << g.unit;
    EXPECT_EQ(ModeOfUnitIndex(UnitIndexOfMode(0)), 0);
    EXPECT_EQ(UnitIndexOfMode(2), 0);
}

}  // namespace
}  // namespace steward

namespace steward {

// The recorder's start asks which moves run now. It sees a move whose journal is held, however
// often it asks, without taking that move's lock from it; a journal a killed move left behind (no
// one holds it) is not a move under way, so the recorder starts and settles it; a FIFO where a
// journal belongs neither blocks the question nor counts.
TEST(DatabaseMove, OnlyAMoveThatRunsIsSeenAsUnderWay) {
    vg::test::TempFolder folder;
    const std::string program = folder.Path() + "/program/";
    fs::create_directories(program);
    const std::string other = "00408C654321_1";
    ASSERT_EQ(::mkfifo(vg::DatabaseMoveJournalPath(program, other).c_str(), 0600), 0);
    vg::DatabaseMoveJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Begin(program, {kKey, "00408C123456", 1, folder.Path() + "/Old/", folder.Path() + "/New/"}, &error))
        << error;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vg::DatabaseMovesUnderWay(program), std::vector<std::string>{kKey});
    // The move goes on as if nobody had asked: its journal is replaced and still held.
    ASSERT_TRUE(journal.MarkCopied(&error)) << error;
    EXPECT_EQ(vg::DatabaseMovesUnderWay(program), std::vector<std::string>{kKey});
    // Killed: the journal stays and no one holds it.
    journal.Abandon();
    ASSERT_TRUE(fs::exists(vg::DatabaseMoveJournalPath(program, kKey)));
    EXPECT_TRUE(vg::DatabaseMovesUnderWay(program).empty());
}

}  // namespace steward
