// Archiving into dated folders, the purge of old archives and the folder utilities.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ImageDatabase.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "TestUtil.h"

namespace vg {
namespace {

using test::Exists;
using test::FakeJpeg;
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
    // Only the database's own files go; "Lobby_2_1" is another database whose name begins the same.
    EXPECT_EQ(left, (std::vector<std::string>{"Lobby_2 copy.txt", "Lobby_2_1_00001.pic", "keepdir", "notes.txt"}));
    db.SetFilePath(folder + "Lobby_2.pqz");
    db.DeleteFiles();
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"keepdir"})) << "folders are not removed";
}

}  // namespace
}  // namespace vg
