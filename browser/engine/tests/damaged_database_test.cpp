// Hostile and damaged databases through the playback engine: what can be read is shown, nothing
// else is; no byte of an image file changes; memory stays bounded; a database that is there but
// cannot be opened is reported with the reason.
#include <sys/stat.h>

#include <cstring>
#include <set>

#include "EngineFixture.h"
#include "common/imagedb/tests/DamagedDatabases.h"

namespace {

using vg::test::DamagedCases;

// Counts the images handed over whole, each one the record its value names.
struct CheckingView : vg::browser::ImageSink {
    void ShowDatabaseImage(const uint8_t* jpeg, uint32_t length, const vg::browser::PictureOrigin& = {}) override {
        if (!jpeg || !engine || !engine->Database()) return;
        const auto want = vg::test::FakeJpeg(engine->Database()->GetUserValue(), vg::test::kDamagedJpegSize);
        if (length == want.size() && std::memcmp(jpeg, want.data(), want.size()) == 0)
            good.insert(engine->Database()->GetTime());
    }
    void SetLiveImage(const uint8_t*, int, int, int, const vg::browser::PictureOrigin& = {}) override {}
    vg::browser::PlaybackEngine* engine = nullptr;
    std::set<uint64_t> good;
};

TEST(PlaybackEngineDamaged, ShowsWhatCanBeReadAndChangesNoImageByte) {
    for (const vg::test::DamagedCase& c : DamagedCases()) {
        SCOPED_TRACE(c.name);
        vg::test::TempDir root;
        const std::string folder = root.path() + "/Lobby_2";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        vg::test::MakeDamaged(c.damage, folder, "Lobby_2");
        const vg::test::FolderSnapshot snapshot(folder, !c.opens);
        const long peak = vg::test::PeakRssKiB();

        btest::RecordingHost host;
        btest::ManualClock clock;
        CheckingView view;
        vg::browser::PlaybackEngine engine(&host, &clock);
        view.engine = &engine;
        engine.SetImageView(&view);
        ASSERT_EQ(engine.OpenDatabase(root.path(), 2, "Lobby", 0, 0, 0), c.opens ? 1 : 0);
        if (!c.opens) {
            ASSERT_EQ(host.openFailures.size(), 1u) << "the reason is shown";
            EXPECT_EQ(host.openFailures[0].second, uint32_t(vg::kStoreDamaged));
        } else {
            EXPECT_TRUE(host.openFailures.empty());
            engine.GoFirst();
            for (int i = 0; i < 10; ++i) engine.StepForward();
            engine.GoLast();
            for (int i = 0; i < 10; ++i) engine.StepBackward();
            EXPECT_EQ(view.good.size(), c.readable);
        }
        engine.CloseDatabase();
        EXPECT_EQ(snapshot.Changed(), std::vector<std::string>{});
        EXPECT_LT(vg::test::PeakRssKiB() - peak, vg::test::kBoundedGrowthKiB) << "peak memory grew by KiB";
    }
}

}  // namespace
