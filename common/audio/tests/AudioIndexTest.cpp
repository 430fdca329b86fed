#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/audio/AudioIndex.h"
#include "common/audio/AudioNotify.h"
#include "common/audio/AudioNotifyBus.h"

namespace fs = std::filesystem;

namespace vg {
namespace {

constexpr uint64_t kSecond = 10000000ull;  // file-time units

uint64_t Now() { return SysTime().GetFileTime(); }

std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// An ".adt" file as the writer leaves it.
void MakeAdt(const fs::path& p, uint32_t codec, uint64_t start, uint64_t end, size_t payload) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&codec), 4);
    out.write(reinterpret_cast<const char*>(&start), 8);
    out.write(reinterpret_cast<const char*>(&end), 8);
    std::vector<char> bytes(payload, 'a');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The index file mapped by the test itself, to look at and to damage what a user shares.
struct Mapped {
    explicit Mapped(const fs::path& p) {
        fd = ::open(p.c_str(), O_RDWR);
        if (fd >= 0) base = mmap(nullptr, AudioIndex::kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ~Mapped() {
        if (base && base != MAP_FAILED) munmap(base, AudioIndex::kMappingSize);
        if (fd >= 0) ::close(fd);
    }
    AudioIndexHeader* header() { return static_cast<AudioIndexHeader*>(base); }
    AudioIndexEntry* entries() {
        return reinterpret_cast<AudioIndexEntry*>(static_cast<uint8_t*>(base) + sizeof(AudioIndexHeader));
    }
    int fd = -1;
    void* base = nullptr;
};

class AudioIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vg_audio_index_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        dir_ = root_ / "cam";
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path Index() const { return dir_ / AudioIndex::kIndexName; }
    std::set<std::string> AdtFiles() const {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().extension() == ".adt") s.insert(e.path().filename().string());
        return s;
    }
    fs::path root_, dir_;
};

TEST_F(AudioIndexTest, OpenAndCloseKeepTheFileFormat) {
    {
        AudioIndex idx;
        ASSERT_EQ(idx.Open(dir_.string() + "/", false), 1) << idx.LastError();
        EXPECT_EQ(idx.Folder(), dir_.string());
        EXPECT_EQ(fs::file_size(Index()), AudioIndex::kMappingSize);
        AudioIndexHeader h{};
        ASSERT_TRUE(idx.GetHeader(&h));
        EXPECT_EQ(h.state, AudioIndex::kStateOpen);
        EXPECT_EQ(h.openCount, 1u);
        EXPECT_EQ(h.entryCount, 0u);
        EXPECT_EQ(idx.RebuildIndex(), 0) << "no .adt files";
    }
    // A clean last close leaves "TUHS" and the header, the entries and room for 10 more.
    EXPECT_EQ(fs::file_size(Index()), 3008u);
    const auto bytes = ReadFile(Index());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TUHS");
}

// Every page of the mapping has its disk blocks while the index is open, so a store into the
// shared index on a full disk cannot end the process with SIGBUS; an index left sparse at full
// size is filled in as well.
TEST_F(AudioIndexTest, TheMappingIsBackedByDiskBlocks) {
    {
        const int fd = ::open(Index().c_str(), O_RDWR | O_CREAT, 0664);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(AudioIndex::kMappingSize)), 0);  // sparse
        ::close(fd);
    }
    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1) << idx.LastError();
    struct stat st {};
    ASSERT_EQ(stat(Index().c_str(), &st), 0);
    EXPECT_GE(uint64_t(st.st_blocks) * 512, AudioIndex::kMappingSize);
}

TEST_F(AudioIndexTest, WriteStartsAFileWithItsHeader) {
    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    idx.SetCodecId(1);
    const uint64_t before = Now();
    std::vector<uint8_t> chunk(200);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i);
    idx.Write(chunk.data(), 200);
    idx.Write(chunk.data(), 200);
    ASSERT_EQ(AdtFiles().size(), 1u);
    EXPECT_EQ(idx.EntryCount(), 0u) << "a file joins the index when finished";
    idx.CloseFile();
    const uint64_t after = Now();

    ASSERT_EQ(idx.EntryCount(), 1u);
    AudioIndexEntry e;
    ASSERT_EQ(idx.GetEntry(0, &e), 1);
    EXPECT_EQ(idx.GetEntry(1, &e), 0);
    ASSERT_EQ(idx.GetEntry(0, &e), 1);
    EXPECT_EQ(e.dataOffset, 20u);
    EXPECT_EQ(e.codec, 1u);
    EXPECT_EQ(e.length, 420u);
    EXPECT_EQ(std::string(e.name), *AdtFiles().begin());
    EXPECT_GE(e.start + 2 * kSecond / 10, before);  // local time minus 200 ms
    EXPECT_LE(e.start + 2 * kSecond / 10, after);
    EXPECT_GE(e.end, e.start);

    const auto file = ReadFile(dir_ / e.name);
    ASSERT_EQ(file.size(), 420u);
    uint32_t codec;
    uint64_t start, end;
    std::memcpy(&codec, file.data(), 4);
    std::memcpy(&start, file.data() + 4, 8);
    std::memcpy(&end, file.data() + 12, 8);
    EXPECT_EQ(codec, 1u);
    EXPECT_EQ(start, e.start);
    EXPECT_EQ(end, e.end);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), file.begin() + 20));
}

// An entry holds its first instant but not its end.
TEST_F(AudioIndexTest, LookupByTime) {
    const uint64_t t0 = Now() - 600 * kSecond;
    MakeAdt(dir_ / "1.adt", 1, t0, t0 + 30 * kSecond, 100);
    MakeAdt(dir_ / "2.adt", 1, t0 + 30 * kSecond, t0 + 60 * kSecond, 100);
    MakeAdt(dir_ / "3.adt", 1, t0 + 90 * kSecond, t0 + 120 * kSecond, 100);
    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    ASSERT_EQ(idx.EntryCount(), 3u);
    struct Case {
        uint64_t time;
        int entry;
    } cases[] = {{t0 - 1, -1},
                 {t0, 0},
                 {t0 + 1, 0},
                 {t0 + 30 * kSecond - 1, 0},
                 {t0 + 30 * kSecond, 1},  // end of one and start of the next
                 {t0 + 30 * kSecond + 1, 1},
                 {t0 + 90 * kSecond, 2},
                 {t0 + 75 * kSecond, -1},  // a gap
                 {t0 + 119 * kSecond, 2},
                 {t0 + 120 * kSecond, -1}};
    for (const auto& c : cases) EXPECT_EQ(idx.FindEntryAt(c.time), c.entry) << (c.time - t0) / kSecond;
    uint64_t start = 0;
    EXPECT_EQ(idx.FindFileAt(t0 + 31 * kSecond, &start), (dir_ / "2.adt").string());
    EXPECT_EQ(start, t0 + 30 * kSecond);
    EXPECT_EQ(idx.FindFileAt(t0 + 30 * kSecond, &start), (dir_ / "2.adt").string());
    EXPECT_EQ(start, t0 + 30 * kSecond);
    EXPECT_EQ(idx.FindFileAt(t0 + 75 * kSecond, &start), "");
}

// The index is rebuilt from the files when it is missing: ascending start times, damaged
// files left out, a file whose writer died dated by its length.
TEST_F(AudioIndexTest, RebuildAfterTheIndexIsDeleted) {
    {
        AudioIndex idx;
        ASSERT_EQ(idx.Open(dir_.string(), false), 1);
        idx.SetCodecId(1);
        std::vector<uint8_t> chunk(200, 7);
        for (int i = 0; i < 3; ++i) {
            idx.Write(chunk.data(), 200);
            idx.CloseFile();
        }
        ASSERT_EQ(idx.EntryCount(), 3u);
    }
    const uint64_t t0 = Now() - 3600 * kSecond;
    MakeAdt(dir_ / "older.adt", 0, t0, 0, 8000);     // never finished: 1 s of mu-law
    std::ofstream(dir_ / "short.adt") << "tiny";      // no header
    std::ofstream(dir_ / "notes.txt") << "ignored";
    ASSERT_TRUE(fs::remove(Index()));

    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    ASSERT_EQ(idx.EntryCount(), 4u);
    AudioIndexEntry e;
    ASSERT_EQ(idx.GetEntry(0, &e), 1);
    EXPECT_STREQ(e.name, "older.adt");
    EXPECT_EQ(e.end, t0 + kSecond);
    EXPECT_EQ(e.length, 8020u);
    uint64_t last = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(idx.GetEntry(i, &e), 1);
        EXPECT_GE(e.start, last);
        last = e.start;
        EXPECT_NE(std::string(e.name), "short.adt");
    }
}

// Anything in the folder may carry the ".adt" ending: a pipe must not stall the rebuild, which
// holds the index lock that every user of the archive waits for.
TEST_F(AudioIndexTest, RebuildSkipsAPipeNamedLikeAnAudioFile) {
    MakeAdt(dir_ / "good.adt", 0, Now() - 60 * kSecond, Now() - 30 * kSecond, 100);
    ASSERT_EQ(mkfifo((dir_ / "pipe.adt").c_str(), 0600), 0);
    pid_t child = fork();
    if (child == 0) {
        alarm(20);  // a hang ends the child, never the test run
        AudioIndex idx;
        if (idx.Open(dir_.string(), false) != 1) _exit(10);
        _exit(static_cast<int>(idx.EntryCount()));
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the rebuild hung on the pipe";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "only the real file is indexed";
}

// Pruning deletes files older than the maximum age, and only files of the folder.
TEST_F(AudioIndexTest, PruneByAge) {
    const uint64_t now = Now();
    MakeAdt(dir_ / "old.adt", 1, now - 20 * 60 * kSecond, now - 19 * 60 * kSecond, 10);
    MakeAdt(dir_ / "edge.adt", 1, now - 11 * 60 * kSecond, now - 10 * 60 * kSecond, 10);
    MakeAdt(dir_ / "new.adt", 1, now - 9 * 60 * kSecond, now - 8 * 60 * kSecond, 10);
    MakeAdt(dir_ / "gone.adt", 1, now - 30 * 60 * kSecond, now - 29 * 60 * kSecond, 10);
    MakeAdt(root_ / "victim.adt", 1, 0, 0, 10);
    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    ASSERT_EQ(idx.EntryCount(), 4u);
    fs::remove(dir_ / "gone.adt");  // already deleted by hand: its entry goes too
    {
        // An entry pointing outside the folder (shared memory is outside input).
        Mapped m(Index());
        ASSERT_STREQ(m.entries()[1].name, "old.adt");
        std::strcpy(m.entries()[1].name, "../victim.adt");
    }
    fs::remove(dir_ / "old.adt");
    idx.SetMaxAge(SysTimeSpan(0, 0, 10, 0, 0));
    EXPECT_EQ(idx.EntryCount(), 4u) << "pruning is off until the owner enables it";
    idx.SetPruningDisabled(false);
    idx.SetMaxAge(SysTimeSpan(0, 0, 10, 0, 0));
    ASSERT_EQ(idx.EntryCount(), 1u);
    AudioIndexEntry e;
    idx.GetEntry(0, &e);
    EXPECT_STREQ(e.name, "new.adt");
    EXPECT_EQ(AdtFiles(), (std::set<std::string>{"new.adt"}));
    EXPECT_TRUE(fs::exists(root_ / "victim.adt"));
}

TEST_F(AudioIndexTest, NotificationSlots) {
    AudioIndex idx;
    EXPECT_EQ(idx.AddNotifyWindow(AudioNotify::MakeToken(getpid(), 3), 0x401, 0), 0) << "not open";
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    MessageQueue a, b, c;
    const uint32_t ta = AudioNotify::Register(&a);
    const uint32_t tb = AudioNotify::Register(&b);
    const uint32_t tc = AudioNotify::Register(&c);
    ASSERT_NE(ta, 0u);
    EXPECT_EQ(idx.AddNotifyWindow(ta, WM_USER + 1, 0), 1);
    EXPECT_EQ(idx.AddNotifyWindow(tb, WM_USER + 2, 7), 1);
    EXPECT_EQ(idx.AddNotifyWindow(tc, WM_USER + 3, 0), 0) << "both slots taken";
    idx.UnregisterNotify(AudioNotify::MakeToken(getpid(), 77));  // unknown: nothing changes
    AudioIndexHeader h{};
    idx.GetHeader(&h);
    EXPECT_EQ(h.slotToken[0], ta);
    EXPECT_EQ(h.slotToken[1], tb);

    std::vector<uint8_t> chunk(200);
    idx.Write(chunk.data(), 200);
    idx.CloseFile();
    auto m = a.Take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, WM_USER + 1);
    EXPECT_EQ(m->wParam, 0u);
    EXPECT_EQ(m->lParam, reinterpret_cast<intptr_t>(&idx));
    m = b.Take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wParam, 7u);

    // A receiver that went away without unregistering: its slot is cleared by the next post.
    AudioNotify::Unregister(tb);
    idx.Write(chunk.data(), 200);
    idx.CloseFile();
    EXPECT_TRUE(a.Take());
    idx.GetHeader(&h);
    EXPECT_EQ(h.slotToken[1], 0u);
    // A slot of a process that died is cleared when a new receiver registers.
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    idx.UnregisterNotify(ta);
    ASSERT_EQ(idx.AddNotifyWindow(AudioNotify::MakeToken(child, 5), WM_USER + 1, 0), 1);
    ASSERT_EQ(idx.AddNotifyWindow(ta, WM_USER + 1, 0), 1);
    EXPECT_EQ(idx.AddNotifyWindow(tc, WM_USER + 3, 0), 1) << "the dead process's slot was freed";
    AudioNotify::Unregister(ta);
    AudioNotify::Unregister(tc);
}

// Two users of one archive in one process share the index; only the last close trims it.
TEST_F(AudioIndexTest, SecondHolderSharesTheIndex) {
    AudioIndex writer, reader;
    ASSERT_EQ(writer.Open(dir_.string(), false), 1);
    ASSERT_EQ(reader.Open(dir_.string(), true), 1) << reader.LastError();
    AudioIndexHeader h{};
    reader.GetHeader(&h);
    EXPECT_EQ(h.openCount, 2u);
    std::vector<uint8_t> chunk(200);
    writer.Write(chunk.data(), 200);
    writer.CloseFile();
    EXPECT_EQ(reader.EntryCount(), 1u);
    reader.Write(chunk.data(), 200);  // a read-only user writes nothing
    reader.CloseFile();
    EXPECT_EQ(AdtFiles().size(), 1u);
    writer.Close();
    EXPECT_EQ(fs::file_size(Index()), AudioIndex::kMappingSize) << "still mapped by the reader";
    EXPECT_EQ(reader.EntryCount(), 1u);
    reader.Close();
    EXPECT_EQ(fs::file_size(Index()), 3008u + 296u);
}

// Opening read-only when nobody holds the index fails and changes nothing; a clean index is
// then used as it stands, without a rebuild.
TEST_F(AudioIndexTest, FailedOpenLeavesTheIndexAlone) {
    AudioIndex none;
    EXPECT_EQ(none.Open(dir_.string(), true), 0);
    EXPECT_FALSE(fs::exists(Index())) << "a read-only open creates nothing";
    {
        AudioIndex idx;
        ASSERT_EQ(idx.Open(dir_.string(), false), 1);
        std::vector<uint8_t> chunk(200);
        idx.Write(chunk.data(), 200);
        idx.CloseFile();
    }
    const auto before = ReadFile(Index());
    AudioIndex ro;
    EXPECT_EQ(ro.Open(dir_.string(), true), 0);
    EXPECT_FALSE(ro.LastError().empty());
    EXPECT_EQ(ReadFile(Index()), before);
    for (const auto& f : AdtFiles()) fs::remove(dir_ / f);
    AudioIndex rw;
    ASSERT_EQ(rw.Open(dir_.string(), false), 1);
    EXPECT_EQ(rw.EntryCount(), 1u) << "a cleanly closed index is not rebuilt";
    // A folder whose index cannot be opened reports it instead of replacing it.
    fs::create_directories(root_ / "bad" / AudioIndex::kIndexName);
    AudioIndex bad;
    EXPECT_EQ(bad.Open((root_ / "bad").string(), false), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "bad" / AudioIndex::kIndexName));
    // Nor is a link followed to size or cut another file.
    fs::create_directories(root_ / "link");
    std::ofstream(root_ / "other.txt") << "keep me";
    fs::create_symlink(root_ / "other.txt", root_ / "link" / AudioIndex::kIndexName);
    AudioIndex linked;
    EXPECT_EQ(linked.Open((root_ / "link").string(), false), 0);
    EXPECT_EQ(fs::file_size(root_ / "other.txt"), 7u);
}

// A holder that dies leaves "NEPO": the next first holder rebuilds; while another process
// still holds the index it is used as it stands.
TEST_F(AudioIndexTest, CrashedHolderForcesARebuild) {
    pid_t child = fork();
    if (child == 0) {
        AudioIndex idx;
        if (idx.Open(dir_.string(), false) != 1) _exit(1);
        std::vector<uint8_t> chunk(200);
        idx.Write(chunk.data(), 200);
        idx.CloseFile();
        idx.Write(chunk.data(), 200);  // unfinished at the crash
        _exit(0);                      // no Close
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    {
        Mapped m(Index());
        EXPECT_EQ(m.header()->state, AudioIndex::kStateOpen);
        EXPECT_EQ(m.header()->entryCount, 1u);
    }
    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    EXPECT_EQ(idx.EntryCount(), 2u) << "rebuilt from both files";
    AudioIndexHeader h{};
    idx.GetHeader(&h);
    EXPECT_EQ(h.openCount, 1u);
}

// The index never grows past its mapping: when full, the oldest entry leaves it.
TEST_F(AudioIndexTest, FullIndexStaysInsideItsMapping) {
    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    {
        Mapped m(Index());
        for (uint32_t i = 0; i < AudioIndex::kMaxEntries; ++i) {
            AudioIndexEntry& e = m.entries()[i];
            e = AudioIndexEntry{};
            std::snprintf(e.name, sizeof(e.name), "f%u.adt", i);
            e.start = 1000 + i;
            e.end = 1001 + i;
        }
        m.header()->entryCount = AudioIndex::kMaxEntries;
    }
    std::vector<uint8_t> chunk(200);
    idx.Write(chunk.data(), 200);
    idx.CloseFile();
    ASSERT_EQ(idx.EntryCount(), AudioIndex::kMaxEntries);
    AudioIndexEntry e;
    idx.GetEntry(0, &e);
    EXPECT_STREQ(e.name, "f1.adt");
    idx.GetEntry(AudioIndex::kMaxEntries - 1, &e);
    EXPECT_EQ(std::string(e.name), *AdtFiles().begin());
    // A count beyond the mapping is never trusted.
    {
        Mapped m(Index());
        m.header()->entryCount = AudioIndex::kMaxEntries + 5000;
    }
    EXPECT_EQ(idx.EntryCount(), AudioIndex::kMaxEntries);
    EXPECT_EQ(idx.GetEntry(AudioIndex::kMaxEntries, &e), 0);
}

// Entries stay in start order when the wall clock was set back, so every file stays
// reachable by time; a file's end never lies before its start.
TEST_F(AudioIndexTest, ClockSetBackKeepsRecordsReachable) {
    const uint64_t future = Now() + 3600 * kSecond;
    MakeAdt(dir_ / "future.adt", 1, future, future + 30 * kSecond, 100);
    AudioIndex idx;
    ASSERT_EQ(idx.Open(dir_.string(), false), 1);
    std::vector<uint8_t> chunk(200);
    idx.Write(chunk.data(), 200);
    idx.CloseFile();
    ASSERT_EQ(idx.EntryCount(), 2u);
    AudioIndexEntry first, second;
    idx.GetEntry(0, &first);
    idx.GetEntry(1, &second);
    EXPECT_STRNE(first.name, "future.adt");
    EXPECT_STREQ(second.name, "future.adt");
    EXPECT_GE(first.end, first.start);
    EXPECT_EQ(idx.FindEntryAt(future + kSecond), 1);
}

// One process writes, another holds the index, is notified of the new file over the local
// message bus and reads the file by time.
TEST_F(AudioIndexTest, TwoProcessesWriterAndNotifiedReader) {
    AudioIndex reader;
    ASSERT_EQ(reader.Open(dir_.string(), false), 1);
    MessageQueue inbox;
    const uint32_t token = AudioNotify::Register(&inbox);
    ASSERT_EQ(reader.AddNotifyWindow(token, WM_USER + 1, 9), 1);
    AudioNotifyEndpoint endpoint;
    std::string error;
    ASSERT_TRUE(endpoint.Open(token, &error)) << error;

    const uint64_t before = Now();
    pid_t child = fork();
    if (child == 0) {
        AudioNotifyUseMessageBus();
        AudioIndex writer;
        if (writer.Open(dir_.string(), false) != 1) _exit(1);
        AudioIndexHeader h{};
        // Mapped as it stands (no rebuild), counted as the second holder.
        if (!writer.GetHeader(&h) || h.openCount != 2 || h.slotToken[0] == 0) _exit(2);
        writer.SetCodecId(1);
        std::vector<uint8_t> chunk(200);
        for (int i = 0; i < 5; ++i) {
            for (auto& b : chunk) b = static_cast<uint8_t>(i);
            writer.Write(chunk.data(), 200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer.CloseFile();
        writer.Close();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(endpoint.Pump(2000), 1);
    auto m = inbox.Take();
    ASSERT_TRUE(m) << "the reader was notified";
    EXPECT_EQ(m->id, WM_USER + 1);
    EXPECT_EQ(m->wParam, 9u);
    ASSERT_EQ(reader.EntryCount(), 1u);
    AudioIndexEntry e;
    reader.GetEntry(0, &e);
    ASSERT_GT(e.end, e.start + 2 * kSecond / 10);
    uint64_t start = 0;
    const std::string path = reader.FindFileAt(e.start + (e.end - e.start) / 2, &start);
    ASSERT_FALSE(path.empty());
    EXPECT_GE(start + 3 * kSecond / 10, before);
    const auto file = ReadFile(path);
    ASSERT_EQ(file.size(), 20u + 1000u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(file[20 + i * 200], i);
    endpoint.Close();
    AudioNotify::Unregister(token);
    reader.Close();
    EXPECT_EQ(fs::file_size(Index()), 3008u + 296u) << "the reader was the last holder";
}

// Without the bus, or to a receiver that is not listening, a post fails and the slot stays;
// a receiver whose process is gone is dropped.
TEST(AudioNotifyTest, RemoteDelivery) {
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    const uint32_t live = AudioNotify::MakeToken(child, 4);
    AudioNotify::SetRemotePoster(nullptr, nullptr);
    EXPECT_EQ(AudioNotify::Post(live, WM_USER + 1, 0, 0), NotifyResult::Failed);
    AudioNotifyUseMessageBus();
    EXPECT_EQ(AudioNotify::Post(live, WM_USER + 1, 0, 0), NotifyResult::Failed) << "no endpoint";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(AudioNotify::Post(live, WM_USER + 1, 0, 0), NotifyResult::Gone);
    EXPECT_TRUE(AudioNotify::IsStale(0));
    EXPECT_TRUE(AudioNotify::IsStale(AudioNotify::MakeToken(getpid(), 0)));
    AudioNotify::SetRemotePoster(nullptr, nullptr);
}

}  // namespace
}  // namespace vg
