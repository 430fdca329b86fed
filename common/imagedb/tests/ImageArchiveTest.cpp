// Archiving into dated folders, the purge of old archives and the folder utilities.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "DatabaseWriterLock.h"
#include "ImageDatabase.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "TestUtil.h"

namespace vg {
namespace {

using test::Exists;
using test::FakeJpeg;
using test::InChild;
using test::ListDir;
using test::TempDir;

constexpr uint64_t kSecond = 10000000ull;

struct ImageDbArchive : ::testing::Test {
    void SetUp() override {
        root = dir.path() + "/";
        db.SetPath(root, 2, "Lobby");
        now = ::time(nullptr);
        ImageDbEnv::Current().nowUnix = [this] { return now; };
    }
    void TearDown() override { ImageDbEnv::Reset(); }
    void AddSome(int n) {
        for (int i = 1; i <= n; ++i) {
            auto j = FakeJpeg(i);
            ASSERT_TRUE(db.AddImageAt(j.data(), static_cast<uint32_t>(j.size()), SysTime(2026, 1, 1, 0, 0, i, 0).GetFileTime(),
                                      i, 0));
        }
    }
    std::string Stamp() const {
        char buf[64];
        tm lt{};
        ::localtime_r(&now, &lt);
        std::strftime(buf, sizeof buf, "%Y-%m-%d-%H-%M", &lt);
        return buf;
    }
    TempDir dir;
    std::string root;
    ImageDatabase db;
    time_t now = 0;
};

TEST_F(ImageDbArchive, OpenDatabaseMovesIntoDatedFolderAndStartsAfresh) {
    ASSERT_TRUE(db.Open(1, 1));
    AddSome(5);
    ASSERT_EQ(db.Archive(), 1);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetImageCount(), 0u) << "a fresh database in the emptied folder";
    const std::string dest = root + "Archives/Lobby_2/" + Stamp() + "/";
    ASSERT_TRUE(Exists(dest + "Lobby_2.pqz"));
    ImageDatabase archived;
    archived.SetFilePath(dest + "Lobby_2.pqz");
    ASSERT_TRUE(archived.Open(0, 0));
    EXPECT_EQ(archived.GetImageCount(), 5u);
    ASSERT_TRUE(archived.MoveLast());
    EXPECT_EQ(archived.GetUserValue(), 5u);
}

TEST_F(ImageDbArchive, SecondArchiveInTheSameMinuteFailsAndMovesBack) {
    ASSERT_TRUE(db.Open(1, 1));
    AddSome(3);
    ASSERT_EQ(db.Archive(), 1);
    AddSome(4);
    ASSERT_TRUE(db.Flush());
    auto before = ListDir(root + "Lobby_2");
    EXPECT_EQ(db.Archive(), 0);
    EXPECT_TRUE(db.IsOpen()) << "reopened after the failure";
    EXPECT_EQ(db.GetImageCount(), 4u);
    auto err = test::ReadAll(root + "Lobby_2/Lobby_2.err");
    std::string text(err.begin(), err.end());
    EXPECT_NE(text.find("    Unable to backup " + root + "Lobby_2/"), std::string::npos) << text;
    auto after = ListDir(root + "Lobby_2");
    for (auto& n : before) EXPECT_NE(std::find(after.begin(), after.end(), n), after.end()) << n << " came back";
    // The first archive is untouched.
    ImageDatabase archived;
    archived.SetFilePath(root + "Archives/Lobby_2/" + Stamp() + "/Lobby_2.pqz");
    ASSERT_TRUE(archived.Open(0, 0));
    EXPECT_EQ(archived.GetImageCount(), 3u);
}

TEST_F(ImageDbArchive, ClosedDatabaseIsMovedWithoutANewOne) {
    ASSERT_TRUE(db.Open(1, 1));
    AddSome(2);
    ASSERT_TRUE(db.Close());
    db.SetDamaged(1);
    ASSERT_EQ(db.Archive(), 1);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(Exists(root + "Lobby_2/Lobby_2.pqz"));
    auto archives = ListDir(root + "Archives/Lobby_2");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_NE(archives[0].find("_Corrupt"), std::string::npos);
    EXPECT_EQ(archives[0].size(), std::string("2026-01-01-00-00-00_Corrupt").size());
    EXPECT_EQ(db.GetArchiveFolder(), root + "Archives/Lobby_2/" + archives[0] + "/");
}

TEST_F(ImageDbArchive, RefusedWithoutNameOrNumber) {
    ImageDatabase unnamed;
    unnamed.SetPath(root, 0, "Lobby");
    EXPECT_EQ(unnamed.Archive(), 0);
    unnamed.SetFilePath(root + "x/Lobby_2.pqz");
    EXPECT_EQ(unnamed.Archive(), 0);
    EXPECT_FALSE(Exists(root + "Archives"));
}

TEST_F(ImageDbArchive, DestinationThatCannotBeMadeLeavesEverything) {
    ASSERT_TRUE(db.Open(1, 1));
    AddSome(2);
    test::WriteAll(root + "Archives", {1, 2, 3});  // a file where the folder should be
    EXPECT_EQ(db.Archive(), 0);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetImageCount(), 2u);
}

TEST_F(ImageDbArchive, PurgeRemovesArchivesOlderThanTheAgeLessTwoHours) {
    ASSERT_TRUE(CreateFolderTree(root + "Archives/Lobby_2/old/sub"));
    test::WriteAll(root + "Archives/Lobby_2/old/sub/f", {1});
    ASSERT_TRUE(db.Open(1, 1));
    db.SetArchiveMaxAge(1);
    const time_t real = now;
    now = real + 21 * 3600;
    ASSERT_EQ(db.Archive(), 1);
    EXPECT_TRUE(Exists(root + "Archives/Lobby_2/old")) << "21 hours old stays";
    now = real + 23 * 3600;
    ASSERT_EQ(db.Archive(), 1);
    EXPECT_FALSE(Exists(root + "Archives/Lobby_2/old")) << "23 hours old goes";
}

// The recorder's archive age defaults to -1 where the settings leave it out: a negative age
// is no age at all, not one that makes every archive "old".
TEST_F(ImageDbArchive, NegativeArchiveAgePurgesNothing) {
    ASSERT_TRUE(CreateFolderTree(root + "Archives/Lobby_2/earlier"));
    ASSERT_TRUE(db.Open(1, 1));
    db.SetArchiveMaxAge(-1);
    ASSERT_EQ(db.Archive(), 1);
    EXPECT_TRUE(Exists(root + "Archives/Lobby_2/earlier"));
}

// Images in the index at path, as a fresh reader counts them; -1 when it does not open.
int ImagesIn(const std::string& path) {
    ImageDatabase reader;
    reader.SetFilePath(path);
    if (!reader.Open(0, 0)) return -1;
    return int(reader.GetImageCount());
}

// The camera's recorder, killed after its images were committed: its index's log and shared
// memory file stay beside the index, as after a power cut.
void RecordAndDie(const std::string& root, uint32_t images) {
    const int rc = InChild([&] {
        ImageDatabase w;
        w.SetPath(root, 2, "Lobby");
        if (!w.Open(0, 1)) return 2;
        for (uint32_t n = 1; n <= images; ++n) {
            const auto j = FakeJpeg(n);
            if (!w.AddImageAt(j.data(), uint32_t(j.size()), SysTime(2026, 1, 1, 0, 0, int(n), 0).GetFileTime(), n, 0))
                return 3;
        }
        if (!w.Flush()) return 4;
        ::kill(::getpid(), SIGKILL);
        return 5;
    });
    ASSERT_EQ(rc, 128 + SIGKILL);
    ASSERT_TRUE(Exists(root + "Lobby_2/Lobby_2.pqz-wal") && Exists(root + "Lobby_2/Lobby_2.pqz-shm"));
}

// The archive while another handle writes, in this process or another: it takes the writer's
// claim or is refused and says why; nothing moves, the writer's next images stay in the
// camera's database, and nobody takes a claim beside the writer's. Once the writer has closed,
// the archive holds the whole database without a "-wal" or "-shm", and the claim file stays.
TEST_F(ImageDbArchive, WhileAnotherHandleWritesTheArchiveIsRefusedAndTheClaimFileStays) {
    std::string reports;
    ImageDbEnv::Current().report = [&](const std::string& text) { reports += text + "\n"; };
    for (const bool otherProcess : {false, true}) {
        SCOPED_TRACE(otherProcess ? "another process writes" : "a handle of this process writes");
        test::TempDir caseDir;
        root = caseDir.path() + "/";
        const std::string folder = root + "Lobby_2/";
        reports.clear();
        // The writer adds 3 images, waits for the archive, adds 2 more and closes.
        int toWriter[2], fromWriter[2];
        ASSERT_EQ(::pipe(toWriter), 0);
        ASSERT_EQ(::pipe(fromWriter), 0);
        const auto writer = [&]() -> int {
            ImageDatabase w;
            w.SetPath(root, 2, "Lobby");
            if (!w.Open(0, 1)) return 2;
            auto add = [&](uint32_t from, uint32_t to) {
                for (uint32_t n = from; n <= to; ++n) {
                    const auto j = FakeJpeg(n);
                    if (!w.AddImageAt(j.data(), uint32_t(j.size()),
                                      SysTime(2026, 1, 1, 0, 0, int(n), 0).GetFileTime(), n, 0))
                        return false;
                }
                return bool(w.Flush());
            };
            char c = add(1, 3) ? '1' : '0';
            if (::write(fromWriter[1], &c, 1) != 1 || ::read(toWriter[0], &c, 1) != 1) return 3;
            c = add(4, 5) && w.Close() ? '1' : '0';
            return ::write(fromWriter[1], &c, 1) == 1 ? 0 : 4;
        };
        pid_t child = -1;
        if (otherProcess) {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) ::_exit(writer());
        }
        std::thread thread;
        if (!otherProcess) thread = std::thread([&] { writer(); });
        char c = 0;
        ASSERT_EQ(::read(fromWriter[0], &c, 1), 1);
        ASSERT_EQ(c, '1');

        ImageDatabase archiver;
        archiver.SetPath(root, 2, "Lobby");
        EXPECT_EQ(archiver.Archive(), 0);
        EXPECT_NE(reports.find(folder + ": not archived: the database is being written"), std::string::npos) << reports;
        EXPECT_FALSE(Exists(root + "Archives/Lobby_2/" + Stamp()));
        EXPECT_TRUE(WriterClaimHeld(folder + "Lobby_2.chk")) << "the writer's claim is where it was";
        ImageDatabase second;
        second.SetPath(root, 2, "Lobby");
        ASSERT_TRUE(second.Open(0, 1));
        EXPECT_FALSE(second.HoldWriterClaim()) << "no claim beside the writer's";
        second.Close();

        ASSERT_EQ(::write(toWriter[1], "g", 1), 1);
        ASSERT_EQ(::read(fromWriter[0], &c, 1), 1);
        EXPECT_EQ(c, '1');
        if (thread.joinable()) thread.join();
        if (child > 0) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (int fd : {toWriter[0], toWriter[1], fromWriter[0], fromWriter[1]}) ::close(fd);
        EXPECT_EQ(ImagesIn(folder + "Lobby_2.pqz"), 5) << "the writer's images after the refusal are in its database";

        ASSERT_EQ(archiver.Archive(), 1) << reports;
        const std::string dest = root + "Archives/Lobby_2/" + Stamp() + "/";
        EXPECT_EQ(ImagesIn(dest + "Lobby_2.pqz"), 5);
        auto archived = ListDir(dest);
        std::sort(archived.begin(), archived.end());
        EXPECT_EQ(archived, (std::vector<std::string>{"Lobby_2.pqz", "Lobby_2_00001.pic"}));
        EXPECT_EQ(ListDir(folder), std::vector<std::string>{"Lobby_2.chk"});
    }
}

// A killed recorder left its index's log: the archive folds it in under the claim, so the
// archive holds every image without a "-wal" or "-shm". While a reader still has the index open
// the log cannot go, and the archive is refused and moves nothing.
TEST_F(ImageDbArchive, ALogLeftBesideTheIndexIsFoldedInBeforeTheMove) {
    std::string reports;
    ImageDbEnv::Current().report = [&](const std::string& text) { reports += text + "\n"; };
    ASSERT_NO_FATAL_FAILURE(RecordAndDie(root, 6));
    const std::string folder = root + "Lobby_2/";
    {
        ImageDatabase reader;
        reader.SetPath(root, 2, "Lobby");
        ASSERT_TRUE(reader.Open(0, 0));
        ASSERT_EQ(reader.GetImageCount(), 6u);
        auto before = ListDir(folder);
        std::sort(before.begin(), before.end());
        EXPECT_EQ(db.Archive(), 0);
        EXPECT_NE(reports.find(folder + ": not archived: its log stays beside the index"), std::string::npos)
            << reports;
        auto after = ListDir(folder);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(reader.GetImageCount(), 6u);
    }
    ASSERT_EQ(db.Archive(), 1) << reports;
    const std::string dest = root + "Archives/Lobby_2/" + Stamp() + "/";
    EXPECT_FALSE(Exists(dest + "Lobby_2.pqz-wal"));
    EXPECT_FALSE(Exists(dest + "Lobby_2.pqz-shm"));
    EXPECT_EQ(ImagesIn(dest + "Lobby_2.pqz"), 6);
}

// A kill at any step of the archive loses nothing: before its journal is written the database
// is whole in its folder; after, the next claim (the camera's open, the next archive) finishes
// the move, and the archive holds every image without a log beside its index.
TEST_F(ImageDbArchive, AKillAtAnyStepLeavesTheDatabaseWholeInOnePlace) {
    ImageDbEnv::Current().report = [](const std::string&) {};
    const std::string base = root;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        root = base + std::to_string(killAt) + "/";
        ASSERT_TRUE(CreateFolderTree(root));
        ASSERT_NO_FATAL_FAILURE(RecordAndDie(root, 4));
        std::string stoppedAt;
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const int rc = InChild([&] {
            int steps = 0;
            ImageDbEnv::Current().archiveStep = [&](const char* step) {
                if (++steps < killAt) return;
                (void)!::write(pipeFd[1], step, std::strlen(step));
                ::kill(::getpid(), SIGKILL);
            };
            ImageDatabase archiver;
            archiver.SetPath(root, 2, "Lobby");
            return archiver.Archive() == 1 ? 0 : 1;
        });
        ::close(pipeFd[1]);
        char name[32] = {};
        (void)!::read(pipeFd[0], name, sizeof name - 1);
        ::close(pipeFd[0]);
        stoppedAt = name;
        const bool finished = rc == 0;
        ASSERT_TRUE(finished || rc == 128 + SIGKILL) << rc;

        const std::string folder = root + "Lobby_2/";
        ImageDatabase camera;
        camera.SetPath(root, 2, "Lobby");
        ASSERT_EQ(camera.FinishArchive(), 1);
        EXPECT_FALSE(Exists(folder + "Lobby_2.archiving"));
        EXPECT_TRUE(Exists(folder + "Lobby_2.chk"));
        const std::string dest = root + "Archives/Lobby_2/" + Stamp() + "/";
        const bool journalWritten = finished || (stoppedAt != "fold" && stoppedAt != "journal");
        if (journalWritten) {
            EXPECT_EQ(ImagesIn(dest + "Lobby_2.pqz"), 4) << stoppedAt;
            EXPECT_EQ(ListDir(folder), std::vector<std::string>{"Lobby_2.chk"}) << stoppedAt;
            EXPECT_FALSE(Exists(dest + "Lobby_2.pqz-wal") || Exists(dest + "Lobby_2.pqz-shm")) << stoppedAt;
        } else {
            EXPECT_EQ(ImagesIn(folder + "Lobby_2.pqz"), 4) << stoppedAt;
            EXPECT_FALSE(Exists(dest)) << stoppedAt << ": no folder before the journal names it";
            ASSERT_EQ(camera.Archive(), 1) << stoppedAt;
            EXPECT_EQ(ImagesIn(dest + "Lobby_2.pqz"), 4) << stoppedAt;
        }
        EXPECT_EQ(ListDir(root + "Archives/Lobby_2").size(), 1u) << stoppedAt << ": one archive, never an empty one";
        if (finished) break;
        ASSERT_LT(killAt, 20) << "the archive has no end";
    }
}

// A damaged database's setting aside killed before its index moved, and set aside again later (a
// second cancel of the repair): the second finishes the first, so the camera's archives hold one
// entry with the whole database, and that entry is the folder it names; never a second, empty one.
TEST_F(ImageDbArchive, ASecondSetAsideFinishesTheOneAKillStopped) {
    ImageDbEnv::Current().report = [](const std::string&) {};
    const std::string base = root;
    for (const char* killAt : {"journal", "folder", "move"}) {
        SCOPED_TRACE(killAt);
        root = base + killAt + "/";
        ASSERT_TRUE(CreateFolderTree(root));
        ASSERT_NO_FATAL_FAILURE(RecordAndDie(root, 4));
        test::WriteAll(root + "Lobby_2/Lobby_2.pqz", {0xde, 0xad});  // damaged
        ::unlink((root + "Lobby_2/Lobby_2.pqz-wal").c_str());
        const int rc = InChild([&] {
            ImageDbEnv::Current().archiveStep = [&](const char* step) {
                if (std::strcmp(step, killAt) == 0) ::kill(::getpid(), SIGKILL);
            };
            ImageDatabase aside;
            aside.SetPath(root, 2, "Lobby");
            aside.SetDamaged(1);
            return aside.Archive();
        });
        ASSERT_EQ(rc, 128 + SIGKILL);
        const std::vector<std::string> first = ListDir(root + "Archives/Lobby_2");
        EXPECT_LE(first.size(), 1u);
        EXPECT_TRUE(Exists(root + "Lobby_2/Lobby_2.pqz")) << "the index had not moved";

        now += 120;
        ImageDatabase again;
        again.SetPath(root, 2, "Lobby");
        again.SetDamaged(1);
        ASSERT_EQ(again.Archive(), 1);
        now -= 120;
        const std::vector<std::string> archives = ListDir(root + "Archives/Lobby_2");
        ASSERT_EQ(archives.size(), 1u);
        const std::string entry = root + "Archives/Lobby_2/" + archives[0] + "/";
        EXPECT_EQ(again.GetArchiveFolder(), entry);
        EXPECT_TRUE(archives[0].ends_with("_Corrupt")) << archives[0];
        EXPECT_EQ(test::ReadAll(entry + "Lobby_2.pqz"), (std::vector<uint8_t>{0xde, 0xad}));
        EXPECT_TRUE(Exists(entry + "Lobby_2_00001.pic"));
        EXPECT_EQ(ListDir(root + "Lobby_2"), std::vector<std::string>{"Lobby_2.chk"});
    }
}

// Where the file system has no rename that refuses to replace, a move is a link and an unlink:
// a kill between the two leaves the file under both names. The next claim finishes that move
// rather than stopping on the name it finds taken, and the camera records again.
TEST_F(ImageDbArchive, AMoveKilledBetweenItsLinkAndItsUnlinkIsFinished) {
    ImageDbEnv::Current().report = [](const std::string&) {};
    ASSERT_NO_FATAL_FAILURE(RecordAndDie(root, 4));
    const int rc = InChild([&] {
        int moves = 0;
        ImageDbEnv::Current().archiveStep = [&](const char* step) {
            if (std::strcmp(step, "move") == 0 && ++moves == 2) ::kill(::getpid(), SIGKILL);
        };
        ImageDatabase archiver;
        archiver.SetPath(root, 2, "Lobby");
        return archiver.Archive();
    });
    ASSERT_EQ(rc, 128 + SIGKILL);
    const std::string folder = root + "Lobby_2/";
    const std::string dest = root + "Archives/Lobby_2/" + Stamp() + "/";
    ASSERT_TRUE(Exists(dest + "Lobby_2.pqz"));
    ASSERT_EQ(::link((dest + "Lobby_2.pqz").c_str(), (folder + "Lobby_2.pqz").c_str()), 0);

    ImageDatabase camera;
    camera.SetPath(root, 2, "Lobby");
    EXPECT_EQ(camera.FinishArchive(), 1);
    EXPECT_EQ(ListDir(folder), std::vector<std::string>{"Lobby_2.chk"});
    EXPECT_EQ(ImagesIn(dest + "Lobby_2.pqz"), 4);
}

TEST(ImageDbFolders, CreateFolderTreeMakesEveryLevel) {
    TempDir dir;
    EXPECT_NE(CreateFolderTree(dir.path() + "/a/b/c"), 0);
    EXPECT_TRUE(Exists(dir.path() + "/a/b/c"));
    EXPECT_NE(CreateFolderTree(dir.path() + "/a/b/c/"), 0) << "an existing folder counts";
    test::WriteAll(dir.path() + "/file", {1});
    EXPECT_EQ(CreateFolderTree(dir.path() + "/file/x"), 0);
    EXPECT_EQ(CreateFolderTree("/"), 0);
}

TEST(ImageDbFolders, RemoveFolderTreeNeverFollowsLinks) {
    TempDir dir;
    const std::string outside = dir.path() + "/outside";
    ASSERT_TRUE(CreateFolderTree(outside));
    test::WriteAll(outside + "/keep", {1});
    ASSERT_TRUE(CreateFolderTree(dir.path() + "/tree/sub"));
    test::WriteAll(dir.path() + "/tree/sub/f", {1});
    ASSERT_EQ(::symlink(outside.c_str(), (dir.path() + "/tree/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep").c_str(), (dir.path() + "/tree/sub/filelink").c_str()), 0);
    EXPECT_EQ(RemoveFolderTree(dir.path() + "/tree/"), 0);
    EXPECT_FALSE(Exists(dir.path() + "/tree"));
    EXPECT_TRUE(Exists(outside + "/keep"));
    // A link given as the tree itself: the link goes, its target stays.
    ASSERT_EQ(::symlink(outside.c_str(), (dir.path() + "/l").c_str()), 0);
    RemoveFolderTree(dir.path() + "/l");
    EXPECT_FALSE(Exists(dir.path() + "/l"));
    EXPECT_TRUE(Exists(outside + "/keep"));
}

TEST(ImageDbFolders, DeleteFilesByKeyOrByFolder) {
    TempDir dir;
    const std::string folder = dir.path() + "/Lobby_2/";
    ASSERT_TRUE(CreateFolderTree(folder + "keepdir"));
    for (const char* n : {"Lobby_2.pqz", "Lobby_2.pqz-wal", "Lobby_2_00001.pic", "Lobby_2.chk", "Lobby_2.err",
                          "Lobby_2_00003-1.chk", "notes.txt", "Lobby_2_1_00001.pic", "Lobby_2 copy.txt"})
        test::WriteAll(folder + n, {1});
    ImageDatabase db;
    db.SetPath(dir.path(), 2, "Lobby");
    db.DeleteFiles();
    auto left = ListDir(folder);
    std::sort(left.begin(), left.end());
    // Only the database's own files go; "Lobby_2_1" is another database whose name begins the
    // same. The writer's claim file stays.
    EXPECT_EQ(left, (std::vector<std::string>{"Lobby_2 copy.txt", "Lobby_2.chk", "Lobby_2_1_00001.pic", "keepdir",
                                              "notes.txt"}));
    db.SetFilePath(folder + "Lobby_2.pqz");
    db.DeleteFiles();
    left = ListDir(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Lobby_2.chk", "keepdir"})) << "folders are not removed";

    // While another handle holds the writer's claim nothing goes.
    test::WriteAll(folder + "Lobby_2.pqz", {1});
    DatabaseWriterClaim writer;
    ASSERT_EQ(writer.Take(folder + "Lobby_2.chk", false), DatabaseWriterClaim::Result::Taken);
    db.SetPath(dir.path(), 2, "Lobby");
    db.DeleteFiles();
    EXPECT_TRUE(Exists(folder + "Lobby_2.pqz"));
}

}  // namespace
}  // namespace vg
