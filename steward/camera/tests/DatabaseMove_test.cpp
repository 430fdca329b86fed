// Moving and deleting a camera's image database, and the frame-rate tables of the properties
// dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "common/imagedb/ImageDatabase.h"
#include "platform/tests/TempFolder.h"
#include "steward/camera/DatabaseMove.h"
#include "steward/camera/FrameRate.h"
#include "steward/camera/tests/CameraTestSupport.h"

namespace steward {
namespace {

namespace fs = std::filesystem;
const std::string kKey = "00408C123456_1";

// A writer that adds count images, commits them and dies without closing: the index keeps its
// write-ahead log, not yet checkpointed.
void WriteAndDie(const std::string& root, int count) {
    const auto jpeg = test::MakeJpeg(64, 48, QColor(10, 20, 30));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        vg::ImageDatabase db;
        db.SetPath(root, 1, "00408C123456");
        if (!db.Open(0, 1)) ::_exit(2);
        for (int i = 0; i < count; ++i)
            if (!db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, 0)) ::_exit(3);
        ::_exit(db.Flush() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

uint32_t CountAt(const std::string& root) {
    vg::ImageDatabase db;
    db.SetPath(root, 1, "00408C123456");
    if (!db.Open(0, 0)) return 0;
    const uint32_t n = db.GetImageCount();
    db.Close();
    return n;
}

TEST(DatabaseMove, UncheckpointedDatabaseReopensAtTheNewPathWithEveryImage) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/Old Place/", newRoot = folder.Path() + "/NewPlace/";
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

    std::string error;
    ASSERT_TRUE(MoveDatabaseFiles(oldRoot, newRoot, kKey, &error)) << error;
    for (const auto& name : names) {
        EXPECT_FALSE(fs::exists(oldRoot + kKey + "/" + name)) << name;
        EXPECT_TRUE(fs::exists(newRoot + kKey + "/" + name)) << name;
    }
    EXPECT_TRUE(fs::exists(oldRoot + kKey + "/00408C123456_10_00001.pic"));
    EXPECT_TRUE(fs::exists(oldRoot + kKey + "/" + kKey + "_00001.txt"));
    EXPECT_EQ(CountAt(newRoot), 40u);
    // And a recorder writing there afterwards goes on in the moved database.
    WriteAndDie(newRoot, 2);
    EXPECT_EQ(CountAt(newRoot), 42u);
}

TEST(DatabaseMove, AcrossFileSystemsCopiesSyncsAndUnlinks) {
    vg::test::TempFolder folder;
    std::string shm = "/dev/shm/vg-move-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(shm.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    struct Remove {
        std::string path;
        ~Remove() { fs::remove_all(path); }
    } cleanup{shm};
    struct stat a {}, b {};
    ::stat(shm.c_str(), &a);
    ::stat(folder.Path().c_str(), &b);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "one file system";
    WriteAndDie(shm + "/", 12);
    std::string error;
    ASSERT_TRUE(MoveDatabaseFiles(shm + "/", folder.Path() + "/Moved/", kKey, &error)) << error;
    EXPECT_FALSE(fs::exists(shm + "/" + kKey));
    EXPECT_EQ(CountAt(folder.Path() + "/Moved/"), 12u);
}

TEST(DatabaseMove, NeverReplacesAFileAndPutsBackWhatMoved) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    WriteAndDie(oldRoot, 3);
    const auto names = DatabaseFileNames(oldRoot + kKey + "/", kKey);
    fs::create_directories(newRoot + kKey);
    const std::string inTheWay = newRoot + kKey + "/" + names.back();
    std::ofstream(inTheWay) << "keep me";
    std::string error;
    EXPECT_FALSE(MoveDatabaseFiles(oldRoot, newRoot, kKey, &error));
    EXPECT_FALSE(error.empty());
    for (const auto& name : names) EXPECT_TRUE(fs::exists(oldRoot + kKey + "/" + name)) << name;
    std::ifstream in(inTheWay);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(CountAt(oldRoot), 3u);
    EXPECT_FALSE(MoveDatabaseFiles(folder.Path() + "/none/", newRoot, kKey, &error));
}

// Moves files for real, except that the forward move of one name fails and putting back the
// names in stuck fails too.
struct FailingMover : DatabaseFileMover {
    std::string newRoot, failForward;
    std::set<std::string> stuck;
    bool Move(const std::string& from, const std::string& to, std::string* why) const override {
        const std::string name = fs::path(from).filename().string();
        const bool forward = to.rfind(newRoot, 0) == 0;
        if ((forward && name == failForward) || (!forward && stuck.count(name)))
            return *why = "refused: " + from, false;
        return DatabaseFileMover::Move(from, to, why);
    }
};

TEST(DatabaseMove, APutBackThatFailsNamesWhereEveryFileIsAndLosesNone) {
    vg::test::TempFolder folder;
    const std::string oldRoot = folder.Path() + "/a/", newRoot = folder.Path() + "/b/";
    const std::string oldDir = oldRoot + kKey + "/", newDir = newRoot + kKey + "/";
    const std::string index = kKey + ".pqz", wal = kKey + ".pqz-wal";
    struct Case {
        const char* what;
        std::set<std::string> stuck;
        bool indexMoved;  // the database is then at the new path
    } cases[] = {{"the write-ahead log stays at the new path", {wal}, false},
                 {"the index stays at the new path", {index}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(oldRoot);
        fs::remove_all(newRoot);
        WriteAndDie(oldRoot, 3);
        const auto names = DatabaseFileNames(oldDir, kKey);
        std::map<std::string, uintmax_t> sizes;
        for (const auto& name : names) sizes[name] = fs::file_size(oldDir + name);
        FailingMover mover;
        mover.newRoot = newRoot;
        mover.failForward = names.back();  // the last image: everything else went first
        mover.stuck = c.stuck;

        const DatabaseMoveResult result = MoveDatabase(oldRoot, newRoot, kKey, mover);
        EXPECT_FALSE(result.moved);
        EXPECT_NE(result.error.find("refused: " + oldDir + names.back()), std::string::npos) << result.error;
        for (const auto& name : c.stuck)
            EXPECT_NE(result.error.find("refused: " + newDir + name), std::string::npos) << result.error;
        EXPECT_EQ(result.root, c.indexMoved ? newRoot : oldRoot);
        // Nothing lost: every file is whole in one of the two folders, and exactly the files
        // outside the index's folder are named.
        std::vector<std::string> apart;
        for (const auto& name : names) {
            const bool atNew = fs::exists(newDir + name);
            EXPECT_NE(atNew, fs::exists(oldDir + name)) << name;
            EXPECT_EQ(fs::file_size((atNew ? newDir : oldDir) + name), sizes[name]) << name;
            if (atNew != c.indexMoved) apart.push_back((atNew ? newDir : oldDir) + name);
        }
        EXPECT_EQ(result.apart, apart);
        const std::string text = DescribeApartFiles(result, kKey, 20);
        EXPECT_EQ(text.rfind((c.indexMoved ? newDir : oldDir) + ":", 0), 0u) << text;
        for (const auto& path : apart) EXPECT_NE(text.find("\n" + path), std::string::npos) << path;
        EXPECT_NE(DescribeApartFiles(result, kKey, 0).find("(" + std::to_string(apart.size()) + " more)"),
                  std::string::npos);
    }
}

TEST(DatabaseMove, DeleteSendsTheFilesToTheTrashOrRemovesThem) {
    vg::test::TempFolder folder;
    const std::string dataHome = folder.Path() + "/data";
    vg::test::ScopedEnv data("XDG_DATA_HOME", dataHome.c_str());
    const std::string root = folder.Path() + "/Db/";
    WriteAndDie(root, 3);
    const auto names = DatabaseFileNames(root + kKey + "/", kKey);
    std::string error;
    ASSERT_TRUE(DeleteDatabaseFiles(root, kKey, true, &error)) << error;
    EXPECT_TRUE(DatabaseFileNames(root + kKey + "/", kKey).empty());
    for (const auto& name : names) {
        EXPECT_TRUE(fs::exists(folder.Path() + "/data/Trash/files/" + name)) << name;
        EXPECT_TRUE(fs::exists(folder.Path() + "/data/Trash/info/" + name + ".trashinfo")) << name;
    }
    WriteAndDie(root, 1);
    ASSERT_TRUE(DeleteDatabaseFiles(root, kKey, false, &error)) << error;
    EXPECT_TRUE(DatabaseFileNames(root + kKey + "/", kKey).empty());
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
