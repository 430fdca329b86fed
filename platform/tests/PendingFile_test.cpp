// A file put in place only when committed.
#include "platform/PendingFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "TempFolder.h"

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

}  // namespace
