// The recorder's start on hostile and damaged databases: the camera opens what can be opened and
// stores into it, refuses what is not a database of ours, and never changes a byte of an image
// file that was there; memory stays bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/imagedb/tests/DamagedDatabases.h"
#include "monitor/camera/CameraChannel.h"

namespace {

TEST(ChannelDamagedDatabase, StartOpensWhatItCanAndChangesNoImageByte) {
    for (const vg::test::DamagedCase& c : vg::test::DamagedCases()) {
        SCOPED_TRACE(c.name);
        vg::test::TempDir dir;
        const std::string program = dir.path() + "/";
        const std::string folder = program + "db/00408C000001_1";
        ASSERT_EQ(::mkdir((program + "db").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        vg::test::MakeDamaged(c.damage, folder, "00408C000001_1");
        const vg::test::FolderSnapshot snapshot(folder, !c.opens);
        const long peak = vg::test::PeakRssKiB();

        CDeviceDriver driver;
        CCameraChannel channel;
        channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nIPAddress=127.0.0.1\nDatabasePath1=" +
                                                    program + "db/\n"),
                             vg::ProfileFile(), program, "00408C000001", 1, &driver);
        ASSERT_EQ(channel.OpenDatabase(), c.opens ? 1 : 0);
        if (c.opens) {
            const auto jpeg = vg::test::FakeJpeg(9, vg::test::kDamagedJpegSize);
            EXPECT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0), 1);
            std::vector<uint8_t> latest;
            EXPECT_TRUE(channel.GetLatestImage(&latest));
            EXPECT_EQ(latest, jpeg);
            channel.CloseDatabase();
        } else {
            EXPECT_EQ(channel.errorState.load(), int(CCameraChannel::kDatabaseFailed));
        }
        EXPECT_EQ(snapshot.Changed(), std::vector<std::string>{});
        EXPECT_LT(vg::test::PeakRssKiB() - peak, vg::test::kBoundedGrowthKiB) << "peak memory grew by KiB";
    }
}

}  // namespace
