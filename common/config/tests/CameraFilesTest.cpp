// Motion regions and schedule ranges of the per-camera files.
#include <gtest/gtest.h>

#include <random>

#include "TestConfig.h"
#include "common/config/CameraFiles.h"

namespace vg::config::test {
namespace {

// Sets every cell inside each region, with half-open bounds (x runs from x1 up to but not
// including x2), so {0, 0, 32, 32} covers cells 0 to 31 on both axes and an empty list leaves
// every cell off.
MotionGrid GridOf(std::initializer_list<Region> on) {
    MotionGrid g;
    for (const Region& r : on)
        for (int y = r.y1; y < r.y2; ++y)
            for (int x = r.x1; x < r.x2; ++x) g.Set(x, y, true);
    return g;
}

// Each case names the regions DecomposeGrid must return, in that order; the "L" case expects the 4
// by 2 block on rows 0 and 1 and the 8-wide row 2 as two regions, not one merged shape.
TEST(ConfigRegions, DecompositionFollowsTheScanOrder) {
    const struct {
        const char* what;
        MotionGrid grid;
        std::vector<Region> regions;
    } cases[] = {
        {"all on", GridOf({{0, 0, 32, 32}}), {{0, 0, 32, 32}}},
        {"none", GridOf({}), {}},
        {"L", GridOf({{0, 0, 4, 2}, {0, 2, 8, 3}}), {{0, 0, 4, 2}, {0, 2, 8, 3}}},
        {"two blocks", GridOf({{0, 0, 2, 2}, {5, 0, 7, 2}}), {{0, 0, 2, 2}, {5, 0, 7, 2}}},
        {"bottom right cell", GridOf({{31, 31, 32, 32}}), {{31, 31, 32, 32}}},
    };
    // The case name goes into the failure message, so a mismatch says which grid failed.
    for (const auto& c : cases) EXPECT_EQ(DecomposeGrid(c.grid), c.regions) << c.what;
}

// Each round writes every camera's random grid with FormatRegionsFile, then reads the text into a
// second map holding a record of the same identifier and driver.
TEST(ConfigRegions, AnyGridReadsBackAsWritten) {
    FakeDrivers drivers;
    // The fixed seed makes all 20 rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        Configuration c;
        auto r = std::make_unique<CDeviceRecord>();
        r->identifier = "00408C000001";
        r->driver = drivers.Get(99);
        for (auto& cam : r->cameras)
            for (int y = 0; y < kGridSize; ++y)
                for (int x = 0; x < kGridSize; ++x) cam.grid.Set(x, y, random() % (round % 4 + 2) == 0);
        c.devices.SetAt(std::move(r));
        std::string text, error;
        ASSERT_TRUE(FormatRegionsFile(c.devices, text, &error)) << error;

        CDeviceMap back;
        auto b = std::make_unique<CDeviceRecord>();
        b->identifier = "00408C000001";
        b->driver = drivers.Get(99);
        back.SetAt(std::move(b));
        LoadReport report;
        ReadRegionsFile(ProfileFile::Parse(text), back, report);
        // Every camera slot up to kMaxCameras is compared.
        for (int i = 0; i < kMaxCameras; ++i)
            EXPECT_TRUE(back.Records()[0]->cameras[static_cast<size_t>(i)].grid ==
                        c.devices.Records()[0]->cameras[static_cast<size_t>(i)].grid)
                << "round " << round << " camera " << i;
    }
}

TEST(ConfigRegions, AMissingSectionIsTheWholeImageAndZeroEntriesIsNothing) {
    FakeDrivers drivers;
    CDeviceMap map;
    auto r = std::make_unique<CDeviceRecord>();
    r->identifier = "00408C000001";
    r->driver = drivers.Get(99);
    map.SetAt(std::move(r));
    LoadReport report;
    // Only the section for camera 2 (suffix _2) is present, and it has zero entries: camera 1
    // reads as the full grid and camera 2 reads as all off.
    ReadRegionsFile(ProfileFile::Parse("[00408C000001_2]\r\nNoEntries = 0\r\n"), map, report);
    const CDeviceRecord& d = *map.Records()[0];
    EXPECT_TRUE(d.cameras[0].grid == GridOf({{0, 0, 32, 32}}));
    EXPECT_TRUE(d.cameras[1].grid == MotionGrid{});
}

TEST(ConfigSchedules, EmptyListsHaveNoSectionAndBadRangesAreSkipped) {
    FakeDrivers drivers;
    CDeviceMap map;
    auto r = std::make_unique<CDeviceRecord>();
    r->identifier = "00408C000012";
    r->driver = drivers.Get(12);
    r->cameras[0].schedules[kSmsSchedule] = {{0, 2016}};
    map.SetAt(std::move(r));
    std::string text, error;
    // No camera has a Record range, so that file's text comes out empty, with no section at all.
    ASSERT_TRUE(FormatScheduleFile(map, kRecordSchedule, text, &error));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(FormatScheduleFile(map, kSmsSchedule, text, &error));
    // The section is named by the identifier and the one-based camera number. Keys are padded to a
    // column, lines end in CRLF, and a blank line closes the section.
    EXPECT_EQ(text, "[00408C000012_1]\r\nNoEntries          = 1\r\nSchedule0          = \"0 - 2016\"\r\n\r\n");

    CDeviceMap back;
    auto b = std::make_unique<CDeviceRecord>();
    b->identifier = "00408C000012";
    b->driver = drivers.Get(12);
    back.SetAt(std::move(b));
    LoadReport report;
    // The reader accepts LF line ends and unpadded keys. Of its four entries, "-1 - -1" and "3 -
    // -7" are dropped and the spaced "10 - 20" is trimmed, leaving two ranges.
    ReadScheduleFile(ProfileFile::Parse("[00408C000012_1]\nNoEntries=4\nSchedule0=\"0 - 2016\"\nSchedule1=\"-1 - -1\"\n"
                                        "Schedule2=\"3 - -7\"\nSchedule3 = \"  10   -   20 \"\n"),
                     kEventSchedule, back, report);
    EXPECT_EQ(back.Records()[0]->cameras[0].schedules[kEventSchedule],
              (std::vector<CScheduleRange>{{0, 2016}, {10, 20}}));
}

// A device added in the place of a configured one of its identifier keeps the week schedules of
// the cameras it has: from a record, and from the sections a device without its driver kept.
TEST(ConfigSchedules, ARecordInTheSamePlaceKeepsTheSchedulesOfItsCameras) {
    FakeDrivers drivers;
    // Builds a new record with the same identifier and model-12 driver for each of the two sources
    // below.
    auto fresh = [&] {
        auto r = std::make_unique<CDeviceRecord>();
        r->identifier = "00408C000012";
        r->driver = drivers.Get(12);
        return r;
    };
    CDeviceMap map;
    auto old = fresh();
    old->cameras[0].schedules[kRecordSchedule] = {{100, 200}};
    map.SetAt(std::move(old));
    auto replacing = fresh();
    // Here the source is the map's own record of that identifier, so its camera 1 Record range is
    // copied onto the new record.
    KeepSchedulesOf(map, replacing);
    EXPECT_EQ(replacing->cameras[0].schedules[kRecordSchedule], (std::vector<CScheduleRange>{{100, 200}}));

    CDeviceMap kept;
    // This second source is a kept device of model 77; its sections hold each schedule file's raw
    // text, keyed by file name.
    KeptDevice k{"00408C000012", 77, "Yard", {}};
    k.sections["Record.sch"] = "[00408C000012_1]\r\nNoEntries=1\r\nSchedule0=\"10 - 20\"\r\n\r\n";
    k.sections["Email.sch"] = "[00408C000012_1]\r\nNoEntries=1\r\nSchedule0=\"0 - 2016\"\r\n\r\n";
    kept.Kept().push_back(k);
    auto fromKept = fresh();
    KeepSchedulesOf(kept, fromKept);
    ASSERT_NE(fromKept, nullptr);
    EXPECT_EQ(fromKept->cameras[0].schedules[kRecordSchedule], (std::vector<CScheduleRange>{{10, 20}}));
    EXPECT_EQ(fromKept->cameras[0].schedules[kEmailSchedule], (std::vector<CScheduleRange>{{0, 2016}}));
    // No Sms.sch text was kept, so the Sms list stays empty.
    EXPECT_TRUE(fromKept->cameras[0].schedules[kSmsSchedule].empty());
}

}  // namespace
}  // namespace vg::config::test
