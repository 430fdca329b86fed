// The maintenance library: reading the databases from the settings file, the exact matching of a
// database's files, the moves, the backup-folder renames and what an uninstallation removes.
#include <QApplication>
#include <QCheckBox>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <algorithm>

#include "caretaker/CaretakerSettings.h"
#include "caretaker/DatabaseMaintenance.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/DatabaseWriterLock.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/imagedb/ImageStore.h"
#include "common/imagedb/tests/TestUtil.h"
#include "common/ui/ModalDialogs.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileOps.h"

namespace fs = std::filesystem;
using namespace vg::caretaker;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/caretaker-XXXXXX";
        path = ::mkdtemp(tmpl);
        path += "/";
    }
    ~TempDir() { fs::remove_all(path); }
};

void Touch(const std::string& path, const std::string& content = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
}

bool Exists(const std::string& p) { return fs::exists(fs::symlink_status(p)); }

// A settings file with the given devices; each device is {label, {folder of camera 1, ...}}.
void WriteSettings(const std::string& path, const std::vector<std::pair<std::string, std::vector<std::string>>>& devices) {
    std::string text = "[Devices]\r\nNoDevices=" + std::to_string(devices.size()) + "\r\n";
    for (size_t i = 0; i < devices.size(); ++i) text += "Device" + std::to_string(i + 1) + "=" + devices[i].first + "\r\n";
    for (const auto& [label, folders] : devices) {
        text += "[" + label + "]\r\n";
        for (size_t n = 0; n < folders.size(); ++n)
            text += "DatabasePath" + std::to_string(n + 1) + "=" + folders[n] + "\r\n";
    }
    Touch(path, text);
}

// The stand-in decoder of the tests' images: a block that starts and ends like a JPEG decodes.
void DecodeFakeJpegs() {
    vg::ImageDbEnv& env = vg::ImageDbEnv::Current();
    env.report = [](const std::string&) {};
    env.jpegDecodes = [](const uint8_t* d, uint32_t n) {
        return n >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[n - 2] == 0xFF && d[n - 1] == 0xD9;
    };
}

// A database of the flat layout, "<db>Cam_1.pqz", with images valued 1..count.
void MakeFlatDatabase(const std::string& db, uint32_t count) {
    fs::create_directories(db);
    vg::ImageDatabase flat;
    flat.SetFilePath(db + "Cam_1.pqz");
    ASSERT_TRUE(flat.Open(0, 1));
    for (uint32_t i = 1; i <= count; ++i) {
        const auto jpeg = vg::test::FakeJpeg(i);
        ASSERT_TRUE(flat.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), 134000000000000000ull + i * 10000000ull, i, 0));
    }
    ASSERT_TRUE(flat.Close());
}

// Its rebuild killed after it took the old index away and before it made the new one: the mark
// and the working files are left, no index.
void StopRebuildBeforeItsIndex(const std::string& db) {
    const int rc = vg::test::InChild([&] {
        vg::ImageDbEnv::Current().rebuildStep = [](const char* step) {
            if (std::string(step) == "create") ::kill(::getpid(), SIGKILL);
        };
        vg::ImageDatabase rebuild;
        rebuild.SetFilePath(db + "Cam_1.pqz");
        rebuild.Rebuild(nullptr);
        return 0;
    });
    ASSERT_EQ(rc, 128 + SIGKILL);
    ASSERT_FALSE(Exists(db + "Cam_1.pqz"));
    ASSERT_TRUE(Exists(db + "Cam_1.rebuilding"));
}

// The values of the images the database of camera 1 in "<db>Cam_1/" holds, as the recorder
// opens it; when its open finds a rebuild unfinished, after the repair the recorder offers.
std::vector<uint32_t> ValuesInItsFolder(const std::string& db) {
    vg::ImageDatabase moved;
    moved.SetPath(db, 1, "Cam");
    if (!moved.Open(0, 0)) {
        EXPECT_EQ(moved.GetOpenStatus(), vg::kStoreDamaged);
        EXPECT_EQ(moved.Rebuild(nullptr), 1);
        EXPECT_TRUE(moved.Open(0, 0));
    }
    std::vector<uint32_t> values;
    for (int ok = moved.MoveFirst(); ok; ok = moved.MoveNext()) values.push_back(moved.GetUserValue());
    return values;
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "caretaker_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace

TEST(CaretakerSettings, ReadsDevicesSkippingEmptyAndUnsafeLabels) {
    TempDir dir;
    WriteSettings(dir.path + "Vigilor2.ini", {{"Front", {"/data/a", "/data/b/", "Empty"}},
                                              {"Empty", {"/data/z"}},
                                              {"../up", {"/data/c"}},
                                              {"Back", {"/data/a/"}}});
    const auto entries = ReadDatabaseEntries(dir.path + "Vigilor2.ini", 9);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].folder, "/data/a/");
    EXPECT_EQ(entries[0].Key(), "Front_1");
    EXPECT_EQ(entries[1].folder, "/data/b/");  // a trailing "/" is kept, not doubled
    EXPECT_EQ(entries[1].Key(), "Front_2");
    EXPECT_EQ(entries[2].Key(), "Back_1");
    EXPECT_EQ(DistinctFolders(entries), (std::vector<std::string>{"/data/a/", "/data/b/"}));

    // A damaged device count cannot make the reader run past what the file holds.
    Touch(dir.path + "bad.ini", "[Devices]\nNoDevices=2000000000\nDevice1=Front\n[Front]\nDatabasePath1=/d\n");
    EXPECT_EQ(ReadDatabaseEntries(dir.path + "bad.ini", 9).size(), 1u);
    EXPECT_TRUE(ReadDatabaseEntries(dir.path + "missing.ini", 9).empty());
}

TEST(CaretakerFiles, DatabaseFileNamesAreMatchedExactly) {
    const struct {
        const char* name;
        bool ofCam1;
    } cases[] = {
        {"Cam_1.pqz", true},          {"Cam_1.pqz-wal", true},       {"Cam_1.pqz-shm", true},
        {"Cam_1.chk", true},          {"Cam_1_00001.pic", true},     {"Cam_1_00012-2.chk", true},
        {"Cam_10.pqz", false},        {"Cam_10_00001.pic", false},   {"Cam_1_1.pqz", false},
        {"Cam_1_1_00001.pic", false}, {"Cam_1", false},              {"Cam_1.", false},
        {"Cam_1_0001.pic", false},    {"Cam_1_00001.jpg", false},    {"cam_1.pqz", false},
        // Files of a device labelled "Cam_1.x": a dot in a label is a plain character.
        {"Cam_1.x_1.pqz", false},     {"Cam_1.x_1.chk", false},      {"Cam_1.x_1_00001.pic", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDatabaseFileName(c.name, "Cam_1"), c.ofCam1) << c.name;
    EXPECT_TRUE(IsDatabaseFileName("a.b_1.pqz", "a.b_1"));
    EXPECT_FALSE(IsDatabaseFileName("axb_1.pqz", "a.b_1"));
    EXPECT_FALSE(IsDatabaseFileName("a.b_1.pqz", "axb_1"));
}

// The move of a flat database also takes the other files named after it, but only those that no
// other camera or device could own.
TEST(CaretakerFiles, StrayFilesMoveOnlyWhenNoOtherDatabaseCouldOwnThem) {
    const struct {
        const char* name;
        bool moves;
    } cases[] = {
        {"Cam_1.pqz", true},          {"Cam_1_00001.pic", true},     {"Cam_1.bak", true},
        {"Cam_1_notes.txt", true},    {"Cam_1.pqz.old", true},       {"Cam_1 copy", true},
        {"Cam_10.pqz", false},        {"Cam_10_notes.txt", false},   {"Cam_1_1.bak", false},
        {"Cam_1_1_00001.pic", false}, {"Cam_1.x_1.pqz", false},      {"Cam_1_a_2.txt", false},
        {"Cam_1", false},             {"cam_1.bak", false},          {"Cam_2.bak", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFileToMoveWith(c.name, "Cam_1"), c.moves) << c.name;
}

// Devices whose labels hold a dot, or differ only where another has one, share a flat folder:
// each database moves into its own folder with its own files only.
TEST(CaretakerMove, LabelsWithADotTakeOnlyTheirOwnFiles) {
    TempDir dir;
    const std::string db = dir.path + "db/";
    const std::vector<std::string> labels = {"a", "a.b", "axb", "a_1.b"};
    std::vector<std::pair<std::string, std::vector<std::string>>> devices;
    for (const std::string& label : labels) {
        for (const char* suffix : {"_1.pqz", "_1.chk", "_1_00001.pic"}) Touch(db + label + suffix, label);
        devices.push_back({label, {db}});
    }
    WriteSettings(dir.path + "Vigilor2.ini", devices);
    MoveFlatDatabases(dir.path);
    for (const std::string& label : labels) {
        const std::string own = db + label + "_1/";
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(own)) {
            names.push_back(e.path().filename().string());
            // The writer's claim file is the new folder's own; the old one stays where it was.
            if (e.path().extension() == ".chk") continue;
            std::ifstream in(e.path());
            std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content, label) << e.path();
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{label + "_1.chk", label + "_1.pqz", label + "_1_00001.pic"}))
            << label;
        EXPECT_TRUE(Exists(db + label + "_1.chk")) << label;
    }
}

TEST(CaretakerMove, EachCameraEndsInItsOwnFolder) {
    TempDir dir;
    const std::string db = dir.path + "db/";
    for (const char* n : {"Cam_1.pqz", "Cam_1_00001.pic", "Cam_1.chk", "Cam_10.pqz", "Cam_10_00001.pic",
                          "Cam_10_00002.pic", "Cam_2.pqz", "notes.txt", "Cam_1.bak", "Cam_10.bak"})
        Touch(db + n, n);
    // Camera 2's target already holds its database: it is left alone.
    Touch(db + "Cam_2/Cam_2.pqz", "older");
    WriteSettings(dir.path + "Vigilor2.ini", {{"Cam", std::vector<std::string>(10, db)}});

    auto lib = std::make_unique<vg::DynamicLibrary>();
    ASSERT_TRUE(lib->Load(std::string(VIGIL_PROGRAM_DIR) + "/Caretaker.dll"));
    auto move = lib->Function<int (*)(const char*)>("Move20Db");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move(dir.path.c_str()), 0);

    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1.pqz"));
    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1_00001.pic"));
    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1.chk"));
    EXPECT_FALSE(Exists(db + "Cam_1/Cam_10.pqz"));
    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1.bak"));  // named after camera 1 and no other
    EXPECT_TRUE(Exists(db + "Cam_10.bak"));
    // Cameras 1..9 are moved; camera 10's files stay whole where they were.
    EXPECT_TRUE(Exists(db + "Cam_10.pqz"));
    EXPECT_TRUE(Exists(db + "Cam_10_00002.pic"));
    EXPECT_TRUE(Exists(db + "Cam_2.pqz"));  // not moved over the older database
    std::ifstream older(db + "Cam_2/Cam_2.pqz");
    std::string content((std::istreambuf_iterator<char>(older)), {});
    EXPECT_EQ(content, "older");
    EXPECT_TRUE(Exists(db + "notes.txt"));
}

// A rebuild of a flat database killed after it took the old index away and before it made the
// new one leaves only its mark and its working files. The setup's move takes them into the
// database's own folder, where the recorder's open finds the database unfinished (so the repair
// is offered) and the repair brings every image back.
TEST(CaretakerMove, ARebuildStoppedWithoutItsIndexMovesWithItsMarkAndWorkingFiles) {
    TempDir dir;
    const std::string db = dir.path + "db/";
    DecodeFakeJpegs();
    constexpr uint32_t kImages = 40;
    MakeFlatDatabase(db, kImages);
    StopRebuildBeforeItsIndex(db);
    std::vector<std::string> working;
    for (const auto& e : fs::directory_iterator(db))
        if (e.path().extension() == ".chk" && e.path().filename() != "Cam_1.chk") working.push_back(e.path().filename());
    ASSERT_FALSE(working.empty());
    WriteSettings(dir.path + "Vigilor2.ini", {{"Cam", {db}}});

    const std::string cmd = std::string(VIGIL_BINARY_DIR) + "/tools-bin/caretaker-run --library " +
                            VIGIL_PROGRAM_DIR + "/Caretaker.dll move20db " + dir.path + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    for (char line[512]; std::fgets(line, sizeof line, p);) output += line;
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(output, "Move20Db returned 0\n");

    // Only the writer's claim file stays: it never moves.
    EXPECT_EQ(NamesIn(db), (std::vector<std::string>{"Cam_1", "Cam_1.chk"}));
    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1.rebuilding"));
    for (const std::string& n : working) EXPECT_TRUE(Exists(db + "Cam_1/" + n)) << n;
    vg::ImageDatabase moved;
    moved.SetPath(db, 1, "Cam");
    EXPECT_FALSE(moved.Open(1, 1)) << "the recorder's open neither takes nor makes it";
    EXPECT_EQ(moved.GetOpenStatus(), vg::kStoreDamaged);
    EXPECT_FALSE(Exists(db + "Cam_1/Cam_1.pqz"));
    ASSERT_EQ(moved.Rebuild(nullptr), 1);
    ASSERT_TRUE(moved.Open(0, 0));
    std::vector<uint32_t> values;
    for (int ok = moved.MoveFirst(); ok; ok = moved.MoveNext()) values.push_back(moved.GetUserValue());
    ASSERT_EQ(values.size(), kImages);
    for (uint32_t i = 0; i < kImages; ++i) EXPECT_EQ(values[i], i + 1);
    vg::ImageDbEnv::Reset();
}

// A rebuild that could not read one of its files keeps that file and its mark: the images in it
// wait there. The setup's move takes the mark, the new index with its image files and the kept
// file into the database's own folder, where the database opens as damaged and its repair, the
// file readable again, brings every image back.
TEST(CaretakerMove, ARebuildThatKeptAFileForLaterMovesMarkedAndItsRepairBringsEveryImageBack) {
    TempDir dir;
    const std::string db = dir.path + "db/";
    DecodeFakeJpegs();
    const vg::ImageStoreOptions saved = vg::ImageStore::DefaultOptions();
    vg::ImageStoreOptions small = saved;
    small.maxFileBytes = 16 << 10;  // images over several files
    vg::ImageStore::SetDefaultOptions(small);
    constexpr uint32_t kImages = 40;
    MakeFlatDatabase(db, kImages);
    ASSERT_TRUE(Exists(db + "Cam_1_00003.pic"));
    // Read whole by the scan, then failing as a working file (a disk or share failing for a moment).
    vg::ImageDbEnv::Current().openImageForReading = [](const std::string& path) {
        if (path.ends_with("Cam_1_00002.chk")) {
            errno = EIO;
            return -1;
        }
        return vg::OpenRegularFile(path, O_RDONLY, true);
    };
    {
        vg::ImageDatabase rebuild;
        rebuild.SetFilePath(db + "Cam_1.pqz");
        ASSERT_EQ(rebuild.Rebuild(nullptr), 0);
        EXPECT_EQ(rebuild.LastRebuildProblem().kind, vg::RebuildProblem::Kind::Unreadable);
    }
    for (const char* n : {"Cam_1.rebuilding", "Cam_1.pqz", "Cam_1_00002.chk"}) ASSERT_TRUE(Exists(db + n)) << n;
    vg::ImageDbEnv::Reset();
    DecodeFakeJpegs();
    WriteSettings(dir.path + "Vigilor2.ini", {{"Cam", {db}}});
    MoveFlatDatabases(dir.path);
    EXPECT_EQ(NamesIn(db), (std::vector<std::string>{"Cam_1", "Cam_1.chk"}));
    vg::ImageDatabase recorder;
    recorder.SetPath(db, 1, "Cam");
    EXPECT_FALSE(recorder.Open(0, 1));
    EXPECT_EQ(recorder.GetOpenStatus(), vg::kStoreDamaged);
    std::vector<uint32_t> all(kImages);
    for (uint32_t i = 0; i < kImages; ++i) all[i] = i + 1;
    EXPECT_EQ(ValuesInItsFolder(db), all);
    vg::ImageStore::SetDefaultOptions(saved);
    vg::ImageDbEnv::Reset();
}

// Nothing moves while somebody holds the database's writer claim (a rebuild under way). A move
// that stopped half-way (a kill after the mark and one working file had gone) is ended by the
// next run, which takes the rest.
TEST(CaretakerMove, AWrittenDatabaseStaysAndAMoveStoppedHalfWayIsEndedLater) {
    TempDir dir;
    const std::string db = dir.path + "db/";
    for (const char* n : {"Cam_1.rebuilding", "Cam_1.chk", "Cam_1_00001.chk", "Cam_1_00002-1.chk", "Cam_1_00003.pic"})
        Touch(db + n, n);
    WriteSettings(dir.path + "Vigilor2.ini", {{"Cam", {db}}});
    {
        vg::DatabaseWriterClaim rebuild;
        ASSERT_EQ(rebuild.Take(db + "Cam_1.chk", false), vg::DatabaseWriterClaim::Result::Taken);
        MoveFlatDatabases(dir.path);
        EXPECT_FALSE(Exists(db + "Cam_1"));
        EXPECT_TRUE(Exists(db + "Cam_1.rebuilding"));
    }
    fs::create_directories(db + "Cam_1");
    for (const char* n : {"Cam_1.rebuilding", "Cam_1_00001.chk"}) fs::rename(db + n, db + "Cam_1/" + n);
    MoveFlatDatabases(dir.path);
    for (const char* n : {"Cam_1.rebuilding", "Cam_1_00001.chk", "Cam_1_00002-1.chk", "Cam_1_00003.pic"}) {
        EXPECT_TRUE(Exists(db + "Cam_1/" + n)) << n;
        EXPECT_FALSE(Exists(db + n)) << n;
    }
    // The claim file stays where it was, and the new folder has its own.
    EXPECT_EQ(NamesIn(db), (std::vector<std::string>{"Cam_1", "Cam_1.chk"}));
    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1.chk"));
}

// A kill after any file of the move: the next run (the setup run again) takes the rest, and the
// database opens whole in its folder, one that was complete and one whose rebuild stopped before
// it made its index (it is repaired there). Also when the recorder opened the half-moved folder
// in between: its open refuses an unfinished rebuild and leaves the folder as it was.
TEST(CaretakerMove, AMoveKilledAfterAnyFileIsEndedByTheNextRun) {
    DecodeFakeJpegs();
    constexpr uint32_t kImages = 30;
    std::vector<uint32_t> all(kImages);
    for (uint32_t i = 0; i < kImages; ++i) all[i] = i + 1;
    for (const bool rebuildStopped : {false, true}) {
        for (const bool recorderBetween : {false, true}) {
            // A complete database's half-moved folder holds image files without their index,
            // which the recorder's open indexes anew: the setup ends its move before a recorder
            // starts.
            if (recorderBetween && !rebuildStopped) continue;
            for (int killAt = 1;; ++killAt) {
                SCOPED_TRACE(std::string(rebuildStopped ? "rebuild stopped" : "complete") +
                             (recorderBetween ? ", recorder between" : "") + ", killed after file " +
                             std::to_string(killAt));
                TempDir dir;
                const std::string db = dir.path + "db/";
                MakeFlatDatabase(db, kImages);
                if (rebuildStopped) StopRebuildBeforeItsIndex(db);
                WriteSettings(dir.path + "Vigilor2.ini", {{"Cam", {db}}});
                static int stopAfter, moved;
                stopAfter = killAt;
                moved = 0;
                const int rc = vg::test::InChild([&] {
                    SetMoveStepForTests([](const std::string&) {
                        if (++moved == stopAfter) ::kill(::getpid(), SIGKILL);
                    });
                    MoveFlatDatabases(dir.path);
                    return 0;
                });
                if (recorderBetween) {
                    vg::ImageDatabase recorder;
                    recorder.SetPath(db, 1, "Cam");
                    EXPECT_FALSE(recorder.Open(0, 1));
                }
                MoveFlatDatabases(dir.path);
                EXPECT_EQ(NamesIn(db), (std::vector<std::string>{"Cam_1", "Cam_1.chk"}));
                EXPECT_EQ(ValuesInItsFolder(db), all);
                if (rc == 0) break;  // the move ended before that file: every step was tried
                ASSERT_EQ(rc, 128 + SIGKILL);
            }
        }
    }
    vg::ImageDbEnv::Reset();
}

// Nothing moves, and nothing is opened, where a file of the database is a link or a FIFO, where
// the new folder's name is taken by a link or a file, or where the new folder already holds a
// database (a recorder made a new one there): each is said on standard error.
TEST(CaretakerMove, NothingMovesWhereSomethingElseStandsOrTheFolderHoldsADatabase) {
    const struct {
        const char* what;
        std::function<void(const std::string& db, const std::string& elsewhere)> arrange;
        const char* said;
    } cases[] = {
        {"a FIFO for an image file",
         [](const std::string& db, const std::string&) {
             ASSERT_EQ(::mkfifo((db + "Cam_1_00002.pic").c_str(), 0600), 0);
         },
         "Cam_1_00002.pic is not a regular file"},
        {"a link for the index",
         [](const std::string& db, const std::string& elsewhere) {
             fs::rename(db + "Cam_1.pqz", elsewhere + "Cam_1.pqz");
             fs::create_symlink(elsewhere + "Cam_1.pqz", db + "Cam_1.pqz");
         },
         "Cam_1.pqz is not a regular file"},
        {"a link for the new folder",
         [](const std::string& db, const std::string& elsewhere) {
             fs::create_directory_symlink(elsewhere, db + "Cam_1");
         },
         "Cam_1 is not a folder"},
        {"a file for the new folder", [](const std::string& db, const std::string&) { Touch(db + "Cam_1", "x"); },
         "Cam_1 is not a folder"},
        {"a new database in the new folder",
         [](const std::string& db, const std::string&) {
             fs::remove(db + "Cam_1.pqz");  // only images and working files left, as a stopped rebuild leaves
             Touch(db + "Cam_1/Cam_1.pqz", "new");
         },
         "Cam_1/ already holds a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string db = dir.path + "db/", elsewhere = dir.path + "elsewhere/";
        fs::create_directories(elsewhere);
        for (const char* n : {"Cam_1.pqz", "Cam_1_00001.pic", "Cam_1_00003-1.chk"}) Touch(db + n, n);
        c.arrange(db, elsewhere);
        const std::vector<std::string> before = NamesIn(db);
        const std::vector<std::string> beforeElsewhere = NamesIn(elsewhere);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(MoveDatabaseToFolder({db, "Cam", 1}), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        std::vector<std::string> after = NamesIn(db);
        std::erase(after, std::string("Cam_1.chk"));  // the claim made while it looked
        EXPECT_EQ(after, before);
        EXPECT_EQ(NamesIn(elsewhere), beforeElsewhere);
        if (fs::is_directory(fs::symlink_status(db + "Cam_1"))) {
            for (const std::string& n : NamesIn(db + "Cam_1")) EXPECT_TRUE(n == "Cam_1.chk" || n == "Cam_1.pqz") << n;
        }
    }
}

TEST(CaretakerMigrate, RenamesBackupFoldersOnceWithoutReplacing) {
    TempDir dir;
    const std::string a = dir.path + "a/", b = dir.path + "b/", c = dir.path + "c/";
    fs::create_directories(a + "LodeBackup/x");
    fs::create_directories(b + "LodeBackup");
    fs::create_directories(b + "Archives/kept");  // an existing "Archives" is never replaced
    fs::create_directories(c);
    WriteSettings(dir.path + "Vigilor2.ini", {{"One", {a, b}}, {"Two", {a, c}}});
    EXPECT_EQ(MigrateBackupFolders(dir.path + "Vigilor2.ini"), 1);
    EXPECT_TRUE(Exists(a + "Archives/x"));
    EXPECT_TRUE(Exists(b + "LodeBackup"));
    EXPECT_TRUE(Exists(b + "Archives/kept"));
    EXPECT_EQ(MigrateBackupFolders(dir.path + "Vigilor2.ini"), 0);
}

TEST(CaretakerUninstall, CollectsOnlyTheProductsDataInsideItsFolders) {
    TempDir dir;
    const std::string prog = dir.path + "prog/", db = dir.path + "db/", outside = dir.path + "outside/";
    for (const char* n : {"Setup.CFG", "help.gid", "Snap1.jpg", "Readme.TXT", "Tallow.exe", "Caretaker.dll",
                          "Virered", "Vigilor2.ini", "Regions/Cam_1.txt", "Regions/keep.dat", "EVENTS/a.TXT"})
        Touch(prog + n);
    Touch(db + "Cam_1/Cam_1.pqz");
    Touch(db + "Cam_10/Cam_10.pqz");
    Touch(outside + "Cam_2/precious");
    fs::create_directories(db);
    fs::create_symlink(outside + "Cam_2", db + "Cam_2");  // a link is removed, never followed
    WriteSettings(prog + "Vigilor2.ini", {{"Cam", {db, db, db}}, {"Root", {"/"}}});

    auto without = CollectProductData(prog, false);
    for (const std::string& p : without) EXPECT_EQ(p.rfind(prog, 0), 0u) << p;
    // CFG, GID, JPG, TXT, Tallow, Caretaker, Regions/Cam_1.txt, Regions, EVENTS/a.TXT, EVENTS
    EXPECT_EQ(without.size(), 10u);

    auto with = CollectProductData(prog, true);
    EXPECT_EQ(with.size(), without.size() + 2);  // Cam_1 and the Cam_2 link; Cam_3 is absent
    EXPECT_EQ(DeletePaths(with), static_cast<int>(with.size()));
    EXPECT_FALSE(Exists(db + "Cam_1"));
    EXPECT_TRUE(Exists(db + "Cam_10/Cam_10.pqz"));  // camera 10 of that device is not configured
    EXPECT_FALSE(Exists(db + "Cam_2"));
    EXPECT_TRUE(Exists(outside + "Cam_2/precious"));
    EXPECT_TRUE(Exists(prog + "Virered"));
    EXPECT_TRUE(Exists(prog + "Vigilor2.ini"));
    EXPECT_FALSE(Exists(prog + "Regions"));

    // The root of the file system is never a folder the library deletes in.
    WriteSettings(prog + "Vigilor2.ini", {{"tmp", {"/"}}});
    EXPECT_TRUE(CollectProductData(prog, true).size() <= without.size());
    for (const std::string& p : CollectProductData(prog, true)) EXPECT_EQ(p.rfind(prog, 0), 0u) << p;
    EXPECT_TRUE(CollectProductData("/", false).empty());
    EXPECT_TRUE(CollectProductData("relative/prog", false).empty());
    // An empty folder never reads a settings file of the working folder.
    EXPECT_TRUE(CollectProductData("", true).empty());
}

// The exported dialog: Cancel deletes nothing; OK deletes; the registry box gives 2.
TEST(CaretakerUninstall, DialogAnswersDecideWhatIsRemoved) {
    App();
    vg::DynamicLibrary lib;
    ASSERT_TRUE(lib.Load(std::string(VIGIL_PROGRAM_DIR) + "/Caretaker.dll"));
    auto uninstall = lib.Function<int (*)(const char*)>("Uninstall");
    ASSERT_NE(uninstall, nullptr);

    TempDir dir;
    const std::string prog = dir.path + "prog/", db = dir.path + "db/";
    auto setUp = [&] {
        Touch(prog + "Snap.JPG");
        Touch(db + "Cam_1/Cam_1.pqz");
        WriteSettings(prog + "Vigilor2.ini", {{"Cam", {db}}});
    };
    // Answers the dialog through the modal-dialog seam, as the library shares the program's:
    // ticks the given boxes and presses a button.
    auto answer = [](std::vector<const char*> boxes, int button, bool shoot) {
        auto script = std::make_unique<vg::ui::ModalScript>();
        script->Then("130", [=](QDialog& dlg) {
            EXPECT_EQ(dlg.windowTitle(), "Kivo Camera Recorder Uninstallation");
            for (const char* b : boxes) dlg.findChild<QCheckBox*>(b)->setChecked(true);
            if (shoot) vg::ui::SaveShot(dlg, VIGIL_BINARY_DIR "/shots", "caretaker_uninstall");
            EXPECT_TRUE(vg::ui::ClickControl(dlg, button));
        });
        return script;
    };
    auto answered = [](const std::unique_ptr<vg::ui::ModalScript>& script) {
        EXPECT_TRUE(script->Done());
        EXPECT_TRUE(script->Problems().empty()) << script->Problems().front();
    };

    setUp();
    {
        const auto script = answer({"1002"}, 2, true);
        EXPECT_EQ(uninstall(prog.c_str()), 0);
        answered(script);
    }
    EXPECT_TRUE(Exists(prog + "Snap.JPG"));
    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1.pqz"));

    {
        const auto script = answer({}, 1, false);
        EXPECT_EQ(uninstall(prog.c_str()), 1);
        answered(script);
    }
    EXPECT_FALSE(Exists(prog + "Snap.JPG"));
    EXPECT_TRUE(Exists(db + "Cam_1/Cam_1.pqz"));

    setUp();
    {
        const auto script = answer({"1002", "1003"}, 1, false);
        EXPECT_EQ(uninstall(prog.c_str()), 2);
        answered(script);
    }
    EXPECT_FALSE(Exists(db + "Cam_1"));
}

// The setup runner calls an export by name and prints its result.
TEST(CaretakerRunner, MigratesThroughTheLibrary) {
    TempDir dir;
    fs::create_directories(dir.path + "db/LodeBackup");
    WriteSettings(dir.path + "Vigilor2.ini", {{"Cam", {dir.path + "db"}}});
    const std::string cmd = std::string(VIGIL_BINARY_DIR) + "/tools-bin/caretaker-run --library " +
                            VIGIL_PROGRAM_DIR + "/Caretaker.dll migrate " + dir.path + "Vigilor2.ini";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_STREQ(line, "Migrate returned 1\n");
    EXPECT_TRUE(Exists(dir.path + "db/Archives"));
}
