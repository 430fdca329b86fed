// The start-up database check over real camera channels and real image databases: what each
// repair strategy does with a damaged database, and that a missing or busy one is left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <future>
#include <sstream>

#include "FakeCamera.h"
#include "common/base/CLogFile.h"
#include "common/view/PictureDecoder.h"
#include "common/view/tests/HeldDecode.h"
#include "common/imagedb/ImageDatabase.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/ChannelDatabaseCheck.h"
#include "common/ui/MessageBoxes.h"
#include "monitor/core/RecorderMessages.h"
#include "platform/MessageTarget.h"

namespace fs = std::filesystem;

namespace {

// One call that reached RecordingCheck::Log; the main test keeps the calls whose source equals a
// camera's log name or database path and expects kind 1 on each of them.
struct LogCall {
    int kind;
    std::string source;
    unsigned id;
};

// The real actions, with every log call noted as well.
class RecordingCheck : public CChannelDatabaseCheck {
public:
    // Each call is recorded and then passed on to the base class, so the real daily log file still
    // gets its lines; the main test reads that file at the end.
    void Log(int kind, const std::string& source, unsigned stringId) override {
        calls.push_back({kind, source, stringId});
        CChannelDatabaseCheck::Log(kind, source, stringId);
    }
    // All cameras' calls in the order they came, mixed together; readers filter them by source.
    std::vector<LogCall> calls;
};

// Waits (at most 5 s) until the picture decoder has handed over every picture asked of it
// before (the last pictures of the check come from it).
bool DecoderFlushed() {
    // The address of this static is the client key for the flush request. A one-byte buffer is
    // posted, and its callback fires whatever the outcome (the bool is ignored). The promise is
    // held by a shared_ptr, so a callback that arrives after the 5 s timeout still has a live
    // promise to set.
    static int client;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> flushed = done->get_future();
    const uint8_t none = 0;
    vg::PictureDecoder::Shared().Post(&client, &none, 1, {}, [done](vg::ViewFrame&&, bool) { done->set_value(); });
    return flushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Reads the whole file as binary. A file that cannot be opened yields an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Names and contents of the files in a folder.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // The error_code overload makes a folder that does not exist give an empty map instead of
    // throwing. The Missing case relies on this for both its before and after snapshots.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadAll(e.path());
    return files;
}

// How camera i's database is prepared before the check runs. HeldByWriter gets no files from the
// test itself; the child process of StartOtherWriter creates that database.
enum class Setup { Healthy, Damaged, HeldByWriter, DamagedWhileWriterActive, Missing };

struct Case {
    const char* what;
    Setup setup;
    int strategy;
    vg::DatabaseOpenResult expected;
    // Expected log string id for the camera, matched against both its log name and its database
    // path.
    unsigned logged;  // 0: nothing logged for this camera
};

// Row i is camera i, and its section is Section(i). The main test relies on exactly one row each
// for HeldByWriter, DamagedWhileWriterActive, and Damaged with strategy 0. The rows pair strategy
// 1 with delete, 2 with archive and 0 with keeping the database for the operator.
const Case kCases[] = {
    {"healthy", Setup::Healthy, 1, vg::DatabaseOpenResult::Opened, 0},
    {"damaged, delete", Setup::Damaged, 1, vg::DatabaseOpenResult::Damaged, vg::kStrDatabaseDeleted},
    {"damaged, archive", Setup::Damaged, 2, vg::DatabaseOpenResult::Damaged, vg::kStrDatabaseArchived},
    {"damaged, ask", Setup::Damaged, 0, vg::DatabaseOpenResult::Damaged, camera_text::kDatabaseKeptForRepair},
    {"another process writes", Setup::HeldByWriter, 1, vg::DatabaseOpenResult::Opened, 0},
    {"damaged index, another process writes", Setup::DamagedWhileWriterActive, 1, vg::DatabaseOpenResult::Busy, 0},
    {"missing", Setup::Missing, 1, vg::DatabaseOpenResult::Missing, 0},
};
// Seven rows, so cameras 0 to 6.
constexpr int kCount = int(sizeof kCases / sizeof kCases[0]);

class ChannelDatabaseCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name includes the pid and the test name, so concurrent runs and different
        // tests never share files. The remove_all clears anything a crashed earlier run left
        // behind.
        folder = fs::temp_directory_path() / ("vg-dbcheck-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "log");
        // Both strings end in "/" because they are joined to names by plain concatenation, as in
        // root + "Archives".
        program = folder.string() + "/";
        root = program + "db/";
        fakecam::Reset();
        driver = fakecam::MakeDriver();
        log.SetFolder(program + "log", 30);
        // The recording presenter collects every message box shown during the test; the main test
        // expects exactly one.
        vg::SetMessagePresenter(&messages);
    }
    void TearDown() override {
        vg::SetMessagePresenter(nullptr);
        // Closing the write end of the done pipe gives the child EOF, which ends its read loop and
        // lets it exit. waitpid then reaps it, so its locks are gone before the folder is removed.
        if (child > 0) {
            ::close(release);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        fs::remove_all(folder);
    }
    // Gives the camera section for row i, for example i = 0 gives "00408C000010" and i = 6 gives
    // "00408C000016".
    static std::string Section(int i) { return "00408C0000" + std::to_string(10 + i); }
    fs::path DatabaseFolder(int i) const { return fs::path(root) / (Section(i) + "_1"); }
    // For i = 1 this is root + "00408C000011_1/00408C000011_1.pqz".
    std::string DatabaseFile(int i) const { return (DatabaseFolder(i) / (Section(i) + "_1.pqz")).string(); }

    // Stores one 32x24 JPEG. The main test later expects an image count of 1 and a 32x24 frame on
    // the tile.
    void WriteHealthy(int i, int squareX) {
        vg::ImageDatabase db;
        db.SetPath(root, 1, Section(i));
        ASSERT_TRUE(db.Open(0, 1));
        const auto jpeg = fakecam::MakeJpeg(32, 24, squareX, 4);
        ASSERT_TRUE(db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 7, 1));
        db.Close();
    }
    // The index holds text that is not a database, next to one .pic file. These two files make up
    // the "before" snapshot that an archive must reproduce byte for byte.
    void WriteDamaged(int i) {
        fs::create_directories(DatabaseFolder(i));
        std::ofstream(DatabaseFile(i)) << "this index is not a database of ours";
        std::ofstream(DatabaseFolder(i) / (Section(i) + "_1_00001.pic")) << "image file " << i;
    }

    // Another process that writes to database `writer` (it holds the engine's writer lock) and
    // holds the writer lock of database `holder` (as a rebuild or copy in another program would).
    void StartOtherWriter(int writer, int holder) {
        // The ready pipe runs from child to parent and carries '1' for success or '0' for failure.
        // The done pipe runs from parent to child; the child blocks on it until TearDown closes
        // the parent's end.
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            vg::ImageDatabase db;
            db.SetPath(root, 1, Section(writer));
            const auto jpeg = fakecam::MakeJpeg(32, 24, 20, 4);
            // The writer database is created, written and flushed by the child, so its folder
            // already exists when the parent snapshots it.
            bool ok = db.Open(0, 1) && db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 7, 1) && db.Flush();
            const std::string lockFile = (DatabaseFolder(holder) / (Section(holder) + "_1.chk")).string();
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            // A non-blocking exclusive flock on the holder's .chk file. If another process already
            // held it, this fails at once and the child reports '0'.
            ok = ok && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            const char c = ok ? '1' : '0';
            // If the report cannot be written, the parent's read returns 0 and its ASSERT_EQ fails
            // instead of hanging.
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            char x;
            while (::read(done[0], &x, 1) > 0) {
            }
            ::_exit(0);  // the writer's handle is never closed: the lock goes with the process
        }
        ::close(ready[1]);
        ::close(done[0]);
        // Kept so that TearDown can close it; that close is the only thing that ends the child.
        release = done[1];
        char c = 0;
        // Blocks until the child has written and locked, so the check below never runs ahead of
        // the other process.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(c, '1');
    }

    fs::path folder;
    std::string program, root;
    CDeviceDriver driver;
    vg::CLogFile log;
    vg::RecordingPresenter messages{vg::MessageAnswer::Ok};
    // -1 means no child was started, and TearDown then skips the close and waitpid.
    pid_t child = -1;
    int release = -1;
};

}  // namespace

TEST_F(ChannelDatabaseCheck, EachCameraByItsDatabaseAndStrategy) {
    std::string ini;
    // One section per camera. For i = 2 this gives
    // "[00408C000012]\nLabel=Cam2\nLabel1=Gate\nDatabasePath1=<root>\nDBRepairStrategy_1=2\n", so
    // the expected log name is "[Cam2] Gate".
    for (int i = 0; i < kCount; ++i)
        ini += "[" + Section(i) + "]\nLabel=Cam" + std::to_string(i) + "\nLabel1=Gate\nDatabasePath1=" + root +
               "\nDBRepairStrategy_1=" + std::to_string(kCases[i].strategy) + "\n";
    const vg::ProfileFile settings = vg::ProfileFile::Parse(ini);

    // With kCases as given these become 4 and 5; StartOtherWriter needs both to be set.
    int writer = -1, holder = -1;
    for (int i = 0; i < kCount; ++i) {
        switch (kCases[i].setup) {
            case Setup::Healthy: WriteHealthy(i, 2); break;
            case Setup::Damaged: WriteDamaged(i); break;
            case Setup::HeldByWriter: writer = i; break;
            case Setup::DamagedWhileWriterActive: holder = i; WriteDamaged(i); break;
            case Setup::Missing: break;
        }
    }
    // Runs after the test's own files are written and before the snapshots, so the writer's
    // database is already in its "before" state.
    StartOtherWriter(writer, holder);

    std::vector<std::unique_ptr<CCameraChannel>> channels;
    std::vector<std::unique_ptr<vg::MessageQueue>> tiles;
    std::vector<CChannelDatabaseCheck::Tile> tileList;
    std::vector<vg::CameraDatabase> cameras;
    std::vector<std::map<std::string, std::string>> before;
    for (int i = 0; i < kCount; ++i) {
        channels.push_back(std::make_unique<CCameraChannel>());
        channels.back()->LoadSettings(settings, vg::ProfileFile(), program, Section(i), 1, &driver);
        tiles.push_back(std::make_unique<vg::MessageQueue>());
        tileList.push_back({i, channels.back().get(), tiles.back().get()});
        vg::CameraDatabase camera;
        // Describe reads the database path, repair strategy and log name from the channel's loaded
        // settings.
        ASSERT_TRUE(CChannelDatabaseCheck::Describe(i, *channels.back(), &camera));
        EXPECT_EQ(camera.logName, "[Cam" + std::to_string(i) + "] Gate");
        EXPECT_EQ(camera.databaseName, DatabaseFile(i));
        EXPECT_EQ(camera.repairStrategy, kCases[i].strategy);
        cameras.push_back(camera);
        before.push_back(Files(DatabaseFolder(i)));
    }
    RecordingCheck check;
    check.SetLog(&log);
    check.SetTiles(tileList);

    // What each database is found to be, before anything is done about it.
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(kCases[i].what);
        EXPECT_EQ(check.OpenAndShowLast(cameras[i]), kCases[i].expected);
    }

    // The one damaged camera with strategy 0; with kCases this is index 3.
    int ask = -1;
    for (int i = 0; i < kCount; ++i)
        if (kCases[i].setup == Setup::Damaged && kCases[i].strategy == 0) ask = i;
    // Only the database left for the operator comes back. The decoder is flushed before the tiles
    // are inspected, because the last pictures arrive from it asynchronously.
    const std::vector<std::string> left = vg::CheckDatabases(cameras, check, true);
    ASSERT_TRUE(DecoderFlushed());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], DatabaseFile(ask));
    ASSERT_EQ(messages.Entries().size(), 1u);  // the operator is told about the one left
    EXPECT_EQ(messages.Entries()[0].id, camera_text::kDatabasesKeptForRepair);

    std::string setAside;  // the log line of the archived camera, naming its archive folder
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(kCases[i].what);
        const Case& c = kCases[i];
        std::vector<unsigned> ids;
        // Each camera may log under its log name or its database path. The expected list is empty
        // when logged is 0 and otherwise holds just that id.
        for (const LogCall& call : check.calls)
            if (call.source == cameras[i].logName || call.source == cameras[i].databaseName) {
                EXPECT_EQ(call.kind, 1);
                ids.push_back(call.id);
            }
        EXPECT_EQ(ids, c.logged ? std::vector<unsigned>{c.logged} : std::vector<unsigned>{});

        const auto after = Files(DatabaseFolder(i));
        const fs::path archives = fs::path(root) / "Archives" / (Section(i) + "_1");
        // After a delete or an archive, the folder holds only the empty claim file and nothing of
        // the damaged database.
        if (c.logged == vg::kStrDatabaseDeleted || c.logged == vg::kStrDatabaseArchived) {
            // The writer's claim file, which the delete or the archive held, never goes.
            EXPECT_EQ(after, (std::map<std::string, std::string>{{Section(i) + "_1.chk", ""}}));
        }
        if (c.logged == vg::kStrDatabaseDeleted) {
            EXPECT_FALSE(fs::exists(archives));
        } else if (c.logged == vg::kStrDatabaseArchived) {
            std::vector<fs::path> archived;
            for (const auto& e : fs::directory_iterator(archives)) archived.push_back(e.path());
            ASSERT_EQ(archived.size(), 1u);
            EXPECT_NE(archived[0].filename().string().find("_Corrupt"), std::string::npos);
            EXPECT_EQ(Files(archived[0]), before[size_t(i)]);  // every file, byte for byte
            // The trailing "/" is part of the archive path passed in. The resulting text is
            // searched for in the daily log at the end.
            setAside = vg::DatabaseSetAsideText(archived[0].string() + "/");
        } else {
            // Opened, missing, busy or kept for the operator: nothing removed, moved or made.
            EXPECT_FALSE(fs::exists(archives));
            // Healthy and HeldByWriter are reopened, and each must still hold its one image. In
            // the HeldByWriter case that image came from the child process.
            if (c.expected == vg::DatabaseOpenResult::Opened) {
                vg::ImageDatabase db;
                db.SetPath(root, 1, Section(i));
                ASSERT_TRUE(db.Open(0, 0));
                EXPECT_EQ(db.GetImageCount(), 1u);
            } else {
                // Busy, missing and kept databases must be untouched, byte for byte.
                EXPECT_EQ(after, before[size_t(i)]);
            }
            if (c.setup == Setup::Missing) {
                EXPECT_TRUE(after.empty());
            }
        }

        // The last picture of a database that opened is on the tile, greyed as not live.
        CCameraChannel& ch = *channels[size_t(i)];
        // The frame fields are read under the channel's frame lock, the same lock taken when the
        // frame size changes.
        std::lock_guard<std::mutex> lock(ch.FrameLock());
        if (c.expected == vg::DatabaseOpenResult::Opened) {
            EXPECT_TRUE(ch.greyed.load());
            ASSERT_EQ(ch.GetFrameWidth(), 32);
            ASSERT_EQ(ch.GetFrameHeight(), 24);
            const auto& px = ch.DisplayBuffer();
            ASSERT_EQ(px.size(), 32u * 24);
            for (uint32_t p : px) {
                // Pixels are packed with blue in the low byte, then green, then red. For example
                // 0x00A0A0A0 gives b = g = r = 160 and passes. Any colour, or a channel below 128,
                // fails.
                const uint32_t b = p & 0xff, g = (p >> 8) & 0xff, r = (p >> 16) & 0xff;
                ASSERT_GE(b, 128u);
                ASSERT_TRUE(b == g && b == r);
            }
            int repaints = 0;
            while (auto m = tiles[size_t(i)]->Take()) repaints += m->id == vg::kMsgTileImage && m->wParam == 1;
            EXPECT_GE(repaints, 1);
        } else {
            // Cameras whose database did not open get no picture, so the width stays 0 and the
            // frame is not greyed.
            EXPECT_EQ(ch.GetFrameWidth(), 0);
            EXPECT_FALSE(ch.greyed.load());
        }
    }

    // The daily log holds the lines: the deleted and the archived camera, the one kept.
    std::string lines;
    // Reads every file in the log folder, so the check does not depend on how the daily file is
    // named.
    for (const auto& e : fs::directory_iterator(folder / "log")) lines += ReadAll(e.path());
    EXPECT_NE(lines.find("[Cam1] Gate"), std::string::npos);
    EXPECT_NE(lines.find("[Cam2] Gate"), std::string::npos);
    // The kept camera is named in the log by its database path.
    EXPECT_NE(lines.find(DatabaseFile(ask)), std::string::npos);
    ASSERT_FALSE(setAside.empty());
    EXPECT_NE(lines.find(setAside), std::string::npos) << lines;
}

TEST_F(ChannelDatabaseCheck, AnArchiveThatFailsIsLoggedAndLeavesTheDatabaseWhereItWas) {
    WriteDamaged(0);
    // A regular file named "Archives" where the archive folder has to go makes the archive fail.
    std::ofstream(root + "Archives") << "a file where the archive folder should be";
    const auto before = Files(DatabaseFolder(0));
    CCameraChannel channel;
    channel.LoadSettings(vg::ProfileFile::Parse("[" + Section(0) + "]\nLabel=Gate\nLabel1=North\nDatabasePath1=" +
                                                root + "\nDBRepairStrategy_1=2\n"),
                         vg::ProfileFile(), program, Section(0), 1, &driver);
    RecordingCheck check;
    // The tile entry has a null message queue; the archive path is exercised without any tile.
    check.SetTiles({{0, &channel, nullptr}});
    vg::CameraDatabase camera;
    ASSERT_TRUE(CChannelDatabaseCheck::Describe(0, channel, &camera));
    vg::CheckDatabases({camera}, check, true);
    // Two calls are expected: the archive id first, then kDamagedDatabaseStays under the camera's
    // log name. Here that name is built from Label=Gate and Label1=North.
    ASSERT_EQ(check.calls.size(), 2u);
    EXPECT_EQ(check.calls[0].id, vg::kStrDatabaseArchived);
    EXPECT_EQ(check.calls[1].id, camera_text::kDamagedDatabaseStays);
    EXPECT_EQ(check.calls[1].source, "[Gate] North");
    // Every file as it was; the writer's claim file, which the archive took, stays with them.
    auto expected = before;
    // The claim file appears only after the check, so it is added to the expected snapshot.
    expected[Section(0) + "_1.chk"] = "";
    EXPECT_EQ(Files(DatabaseFolder(0)), expected);
}

// The start-up goes on while the last picture decodes; the picture goes on the tile when it has
// decoded, unless the camera's capture began meanwhile or the tiles were given up (shutdown):
// then its decode is given up.
TEST_F(ChannelDatabaseCheck, TheLastPictureDecodesWhileTheStartUpGoesOn) {
    WriteHealthy(0, 2);
    const vg::ProfileFile settings =
        vg::ProfileFile::Parse("[" + Section(0) + "]\nLabel=Gate\nLabel1=North\nDatabasePath1=" + root + "\n");
    // One case per thing that may happen while the decode is held: width is the tile picture's
    // width afterwards, shown means the frame is greyed and the tile was repainted, and decoded
    // reports whether the decode ran to completion.
    struct Case {
        const char* what;
        std::function<void(CCameraChannel&, CChannelDatabaseCheck&)> meanwhile;
        int width;  // of the tile's picture after the decode (0: none)
        bool shown;
        bool decoded;  // false: the decode was given up
    } cases[] = {
        {"nothing", [](CCameraChannel&, CChannelDatabaseCheck&) {}, 32, true, true},
        {"the capture started", [](CCameraChannel& ch, CChannelDatabaseCheck&) { ch.startPending = true; }, 0, false,
         false},
        {"a live picture came",
         [](CCameraChannel& ch, CChannelDatabaseCheck&) {
             std::lock_guard<std::mutex> lock(ch.FrameLock());
             ch.SetFrameSize(8, 6);
         },
         8, false, true},
        {"the tiles were given up", [](CCameraChannel&, CChannelDatabaseCheck& check) { check.SetTiles({}); }, 0,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vg::test::HeldDecode held;
        // Once released, the held decode does a real JPEG decode. It passes on the stop object, so
        // a given-up decode can end early.
        held.then = [](const uint8_t* jpeg, size_t size, vg::ViewFrame& into, const vg::JpegImage::DecodeStop& stop) {
            return into.DecodeJpeg(jpeg, size, nullptr, stop);
        };
        vg::PictureDecoder::Shared().SetDecode(held.Fn());
        struct Restore {
            // Clears the injected decode when the loop iteration ends, including the early return
            // of a failed ASSERT, so the shared decoder never keeps a dangling hook.
            ~Restore() { vg::PictureDecoder::Shared().SetDecode({}); }
        } restore;
        CCameraChannel channel;
        channel.LoadSettings(settings, vg::ProfileFile(), program, Section(0), 1, &driver);
        vg::MessageQueue tile;
        RecordingCheck check;
        check.SetTiles({{0, &channel, &tile}});
        vg::CameraDatabase camera;
        ASSERT_TRUE(CChannelDatabaseCheck::Describe(0, channel, &camera));
        EXPECT_EQ(check.OpenAndShowLast(camera), vg::DatabaseOpenResult::Opened);
        // Waits until the decode has begun and is held. The meanwhile step then runs while the
        // decode is really in progress, not before it starts.
        held.WaitBegun(1);
        c.meanwhile(channel, check);
        held.Hold(false);
        ASSERT_TRUE(DecoderFlushed());
        ASSERT_FALSE(held.Decoded().empty());
        // Decoded()[0] is the result of the first held decode: true if it finished, false if it
        // was given up.
        EXPECT_EQ(held.Decoded()[0], c.decoded);
        {
            std::lock_guard<std::mutex> lock(channel.FrameLock());
            EXPECT_EQ(channel.GetFrameWidth(), c.width);
            EXPECT_EQ(channel.greyed.load(), c.shown);
        }
        int repaints = 0;
        while (auto m = tile.Take()) repaints += m->id == vg::kMsgTileImage;
        EXPECT_EQ(repaints > 0, c.shown);
    }
}

TEST_F(ChannelDatabaseCheck, CamerasWithoutADatabaseFolderAreNotChecked) {
    CCameraChannel channel;
    channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\n"), vg::ProfileFile(), program,
                         "00408C000001", 1, &driver);
    vg::CameraDatabase camera;
    // Without DatabasePath1 there is nothing to check, and Describe returns false.
    EXPECT_FALSE(CChannelDatabaseCheck::Describe(0, channel, &camera));
}
