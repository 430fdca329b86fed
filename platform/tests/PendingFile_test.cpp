// A file put in place only when committed.
#include "platform/PendingFile.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "platform/DynamicLibrary.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

size_t EntriesIn(const std::string& folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Nothing is at the path until the commit; an existing file is replaced only when asked, and a
// refused or dropped file leaves no temporary behind.
TEST(PendingFile, AppearsWholeOnCommitAndNeverReplacesUnlessAsked) {
    vg::test::TempFolder dir;
    const std::string path = dir / "picture.jpg";
    {
        vg::PendingFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_TRUE(vg::WriteAllTo(file.Fd(), "first", 5));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(file.Commit(false));
    }
    EXPECT_EQ(ReadAll(path), "first");
    {
        vg::PendingFile file;
        ASSERT_TRUE(file.Create(path));
        ASSERT_TRUE(vg::WriteAllTo(file.Fd(), "second", 6));
        EXPECT_FALSE(file.Commit(false));
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(ReadAll(path), "first");
    {
        vg::PendingFile file;  // dropped without a commit
        ASSERT_TRUE(file.Create(path));
        ASSERT_TRUE(vg::WriteAllTo(file.Fd(), "third", 5));
    }
    EXPECT_EQ(ReadAll(path), "first");
    vg::PendingFile file;
    ASSERT_TRUE(file.Create(path));
    ASSERT_TRUE(vg::WriteAllTo(file.Fd(), "fourth", 6));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(path), "fourth");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    EXPECT_FALSE(vg::PendingFile().Create(dir / "no folder/x"));
}

// A child process that began a pending file for path, wrote to it and was then killed
// (SIGKILL): its temporary is left behind. Returns the temporary's path.
std::string KilledWriter(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        vg::PendingFile file;
        const bool ok = file.Create(path) && vg::WriteAllTo(file.Fd(), "part", 4);
        const std::string temp = ok ? file.TempPath() : std::string();
        (void)!write(ready[1], temp.data(), temp.size());
        close(ready[1]);
        for (;;) pause();
    }
    close(ready[1]);
    char buffer[4096];
    const ssize_t n = child > 0 ? read(ready[0], buffer, sizeof buffer) : -1;
    close(ready[0]);
    if (child > 0) {
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// What a killed writer left goes; a temporary being written now, our names of another kind
// (symlink, FIFO, folder) and names not of our form (another program's temporaries too) stay,
// and nothing blocks on the FIFO.
TEST(PendingFile, SweepTakesOnlyTheTemporariesOfKilledWriters) {
    vg::test::TempFolder dir;
    const std::string stale = KilledWriter(dir / "settings.ini");
    ASSERT_FALSE(stale.empty());
    ASSERT_TRUE(std::filesystem::exists(stale));
    vg::PendingFile live;
    ASSERT_TRUE(live.Create(dir / "live.ini"));
    ASSERT_TRUE(vg::WriteAllTo(live.Fd(), "live", 4));
    std::ofstream(dir / ".target") << "t";
    // ".clip.avi.Ab12Cd" is how rsync names the file it is receiving: unlocked, and not ours.
    const std::vector<std::string> kept = {".bashrc", ".notes.txt.abc12.vgpart", ".notes.txt.abc-12.vgpart",
                                           "..Abc123.vgpart", "settings.ini.Abc123.vgpart", ".clip.avi.Ab12Cd",
                                           ".clip.avi.Ab12Cd.part", ".link.ini.Abc123.vgpart",
                                           ".fifo.ini.Abc123.vgpart", ".dir.ini.Abc123.vgpart"};
    for (const std::string& name : kept) {
        if (name.rfind(".link.", 0) == 0) ASSERT_EQ(symlink((dir / ".target").c_str(), (dir / name).c_str()), 0);
        else if (name.rfind(".fifo.", 0) == 0) ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
        else if (name.rfind(".dir.", 0) == 0) ASSERT_TRUE(std::filesystem::create_directory(dir / name));
        else std::ofstream(dir / name) << "x";
    }
    // A sweep narrowed to other names takes nothing.
    EXPECT_EQ(vg::SweepStalePendingFiles(dir.Path(), [](const std::string& name) { return name == "other.ini"; }), 0u);
    EXPECT_TRUE(std::filesystem::exists(stale));
    EXPECT_EQ(vg::SweepStalePendingFiles(dir.Path()), 1u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::symlink_status(dir / name).type() != std::filesystem::file_type::not_found) << name;
    EXPECT_EQ(ReadAll(dir / ".target"), "t");
    ASSERT_TRUE(std::filesystem::exists(live.TempPath()));
    EXPECT_TRUE(live.Commit());
    EXPECT_EQ(ReadAll(dir / "live.ini"), "live");
}

// A program's start sweeps its program folder and the per-user store's folder.
TEST(PendingFile, StartSweepsTheProgramAndStoreFolders) {
    vg::test::TempFolder program, store;
    const std::string a = KilledWriter(program / "Vigilor2.ini"), b = KilledWriter(store / "profile.ini");
    ASSERT_TRUE(std::filesystem::exists(a));
    ASSERT_TRUE(std::filesystem::exists(b));
    vg::SetProgramFolderOverride(program.Folder());
    vg::SweepStalePendingFilesAtStart(store / "profile.ini");
    vg::SetProgramFolderOverride({});
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
}

// A file system without locks (flock answers ENOLCK, as an NFS mount without its lock service
// does; a child process whose flock calls fail stands in for it): a pending file is still
// written and committed, and the sweep leaves a stale-looking temporary there alone, since it
// cannot tell it from one being written.
TEST(PendingFile, AFolderWithoutLocksStillTakesFilesAndIsNeverSwept) {
    vg::test::TempFolder dir;
    const std::string stale = dir / ".old.avi.Abc123.vgpart";
    std::ofstream(stale) << "x";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{sizeof filter / sizeof filter[0], filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(10);
        vg::PendingFile file;
        if (!file.Create(dir / "clip.avi")) _exit(1);
        if (!vg::WriteAllTo(file.Fd(), "new", 3)) _exit(2);
        if (vg::SweepStalePendingFiles(dir.Path()) != 0) _exit(3);
        if (!file.Commit()) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(dir / "clip.avi"), "new");
    EXPECT_TRUE(std::filesystem::exists(stale));
}

}  // namespace
