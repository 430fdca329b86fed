/*
 * Tests the file helpers in vg::FileOps against real files in a temporary folder. OpenRegularFile
 * must refuse FIFOs, folders and, on request, symlinks without blocking. CreateExclusiveFile and
 * RenameNoReplace must never reuse an existing name. CopyFileData must keep the holes of a sparse
 * source, report progress, stop when the callback says so, and fail if the source shrinks during
 * the copy. Short checks of FolderOf, KindOfPath, SyncFolder and AllocatedBytes are folded into
 * these tests.
 */
#include "platform/FileOps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>
#include <unistd.h>

#include "platform/tests/TempFolder.h"

namespace {

// A failed ASSERT in this void helper returns only from the helper, so the calling test goes on.
void WriteText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

TEST(FileOps, OpenRegularFileRefusesWhatIsNotAFileWithoutBlocking) {
    vg::test::TempFolder dir;
    const std::string file = dir.Path() + "/file", fifo = dir.Path() + "/fifo", link = dir.Path() + "/link",
                      sub = dir.Path() + "/sub";
    WriteText(file, "abc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);

    // The expected outcome of one open: whether it succeeds, and the errno it leaves if it fails.
    struct Case { std::string path; int flags; bool noFollow; bool opens; int error; };
    const Case cases[] = {
        {file, O_RDONLY, false, true, 0},
        {file, O_RDWR, true, true, 0},
        {link, O_RDONLY, false, true, 0},
        {link, O_RDONLY, true, false, ELOOP},
        {fifo, O_RDONLY, false, false, EINVAL},   // would block for ever without O_NONBLOCK
        {fifo, O_RDWR, false, false, EINVAL},
        {sub, O_RDONLY, false, false, EISDIR},
        {dir.Path() + "/missing", O_RDONLY, false, false, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // errno is cleared so that a value left from an earlier case cannot satisfy the check.
        errno = 0;
        const int fd = vg::OpenRegularFile(c.path, c.flags, c.noFollow);
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd >= 0) {
            // A descriptor that is returned must be in blocking mode.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            ::close(fd);
        } else {
            EXPECT_EQ(errno, c.error);
        }
    }
}

TEST(FileOps, CreateExclusiveFileNeverFollowsOrReusesAName) {
    vg::test::TempFolder dir;
    const std::string outside = dir.Path() + "/outside", link = dir.Path() + "/link", fresh = dir.Path() + "/fresh";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);  // dangling
    // Even a dangling symlink occupies the name: creation fails with EEXIST, and nothing is
    // created at the link's target.
    EXPECT_LT(vg::CreateExclusiveFile(link), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(vg::KindOfPath(outside), vg::PathKind::Missing);
    const int fd = vg::CreateExclusiveFile(fresh);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The second call fails because fresh now exists.
    EXPECT_LT(vg::CreateExclusiveFile(fresh), 0);
    EXPECT_EQ(vg::KindOfPath(fresh), vg::PathKind::Regular);
    EXPECT_EQ(vg::KindOfPath(link), vg::PathKind::Symlink);
}

TEST(FileOps, RenameNoReplaceKeepsTheTarget) {
    vg::test::TempFolder dir;
    const std::string a = dir.Path() + "/a", b = dir.Path() + "/b";
    WriteText(a, "new");
    WriteText(b, "old");
    // The existing target is kept and the call fails with EEXIST.
    EXPECT_FALSE(vg::RenameNoReplace(a, b));
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(::unlink(b.c_str()), 0);
    EXPECT_TRUE(vg::RenameNoReplace(a, b));
    EXPECT_EQ(vg::KindOfPath(a), vg::PathKind::Missing);
    EXPECT_TRUE(vg::SyncFolder(dir.Path()));
    // A file at the root gives "/", a bare name gives "." and other paths lose their last part.
    EXPECT_EQ(vg::FolderOf("/x"), "/");
    EXPECT_EQ(vg::FolderOf("x"), ".");
    EXPECT_EQ(vg::FolderOf("/a/b/c"), "/a/b");
}

TEST(FileOps, CopyFileDataKeepsHolesAndContent) {
    vg::test::TempFolder dir;
    const std::string from = dir.Path() + "/sparse", to = dir.Path() + "/copy";
    const int in = ::open(from.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(in, 0);
    const off_t mib = 1 << 20;
    ASSERT_EQ(::pwrite(in, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(in, "tail", 4, 64 * mib), 4);
    // The source is 80 MiB: "head" at offset 0, "tail" at 64 MiB, a hole between them and a
    // trailing 16 MiB hole.
    ASSERT_EQ(::ftruncate(in, 80 * mib), 0);  // ends in a hole
    const int out = ::open(to.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(out, 0);
    uint64_t last = 0;
    // The callback receives a byte count; it stores the last value and returns true so the copy
    // goes on.
    ASSERT_TRUE(vg::CopyFileData(in, out, [&](uint64_t c) { last = c; return true; }));
    struct stat st {};
    ASSERT_EQ(::fstat(out, &st), 0);
    EXPECT_EQ(st.st_size, 80 * mib);
    // Less than 16 MiB allocated shows that the 64 MiB gap was not written out as zeros.
    EXPECT_LT(vg::AllocatedBytes(to), uint64_t(16 * mib));  // the 64 MiB hole was not written
    // The last progress value stays under 16 MiB, far below the 80 MiB file size.
    EXPECT_LT(last, uint64_t(16 * mib));
    char buf[4];
    ASSERT_EQ(::pread(out, buf, 4, 64 * mib), 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    ASSERT_EQ(::pread(out, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "head");
    // A callback that returns false stops the copy, which then fails with errno ECANCELED.
    EXPECT_FALSE(vg::CopyFileData(in, out, [](uint64_t) { return false; }));
    EXPECT_EQ(errno, ECANCELED);
    ::close(in);
    ::close(out);
}

// A source cut short while it is copied (in its data, or where only a hole is left behind the
// copy): the copy fails instead of padding the missing bytes with zeros.
TEST(FileOps, CopyFileDataFailsForASourceThatShrank) {
    const off_t mib = 1 << 20;
    struct Case {
        const char* what;
        off_t dataBytes;  // written from offset 0; the file then reaches 40 MiB in a hole
        off_t cutTo;      // the source's size after the first chunk was copied
    } cases[] = {{"inside its data", 4 * mib, 2 * mib + 5}, {"inside its trailing hole", 2 * mib, 20 * mib}};
    // Each case builds a 40 MiB source; the first cut lands inside the 4 MiB of data (2 MiB + 5),
    // and the second lands at 20 MiB, past the 2 MiB of data but short of the end.
    for (const Case& c : cases) {
        vg::test::TempFolder dir;
        const std::string from = dir.Path() + "/source", to = dir.Path() + "/copy";
        const int in = ::open(from.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(in, 0);
        const std::vector<char> data(static_cast<size_t>(c.dataBytes), 'x');
        ASSERT_EQ(::pwrite(in, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        ASSERT_EQ(::ftruncate(in, 40 * mib), 0);
        const int out = ::open(to.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(out, 0);
        bool cut = false;
        errno = 0;
        EXPECT_FALSE(vg::CopyFileData(in, out, [&](uint64_t) {
            // The source is truncated only once, at the first progress callback, and cut records
            // whether that worked.
            if (!cut) cut = ::ftruncate(in, c.cutTo) == 0;
            return true;
        })) << c.what;
        EXPECT_TRUE(cut) << c.what;
        // A shrunken source is reported as ENODATA.
        EXPECT_EQ(errno, ENODATA) << c.what;
        ::close(in);
        ::close(out);
    }
}

}  // namespace
