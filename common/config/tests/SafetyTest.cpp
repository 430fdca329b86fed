// Texts that would break the format are refused before anything is written; writes are whole or
// not at all, and failures are reported; damaged files are read within bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "TestConfig.h"
#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"

namespace vg::config::test {
namespace {

// Pairs one text field of a full configuration with the file whose writer must refuse it; the test
// below puts each bad text into each field in turn.
struct Breaker {
    // The field's name, printed with every failed expectation so a failure says which field let
    // the text through.
    const char* what;
    // Stores the given text in the field; it dereferences Lookup's result unchecked, so each
    // identifier, camera index and event slot must exist in what BuildFull builds.
    std::function<void(Configuration&, const std::string&)> apply;
    const char* file;  // the file whose writer must refuse
};

// Eleven fields times five texts gives 55 rounds, each in its own folder, so no round can see a
// file or temporary file left by another.
TEST(ConfigSafety, TextsThatWouldBreakTheFormatAreRefusedBeforeAnythingIsWritten) {
    const Breaker breakers[] = {
        {"device label", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000001")->Label = t; }, kMainSettingsFile},
        {"camera label", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000001")->cameras[9].Label = t; }, kMainSettingsFile},
        {"database path", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000001")->cameras[0].DatabasePath = t; }, kMainSettingsFile},
        {"log path", [](Configuration& c, const std::string& t) { c.settings.general.LogPath = t; }, kMainSettingsFile},
        {"device password", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000020")->Password = t; }, kMainSettingsFile},
        {"output name", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000001")->cameras[1].OutputsMotion[0] = t; }, kMainSettingsFile},
        {"preset name", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000012")->cameras[0].presets.presets[1].name = t; }, kMainSettingsFile},
        {"patrol entry", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000012")->cameras[0].presets.patrol.positions[0] = t; }, kMainSettingsFile},
        {"event name", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000020")->events[1][0].name = t; }, kEventsFile},
        {"time-out name", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000020")->events[0][2].name = t; }, kEventsFile},
        {"device event text", [](Configuration& c, const std::string& t) { c.devices.Lookup("00408C000020")->events[3][0].device = t; }, kEventsFile},
    };
    // Each bad text with what the error must name.
    const std::pair<std::string, const char*> bad[] = {{"a\"b", "a double quote"},
                                                       {"line\r\n[General]\r\nEnableProtection = 0", "a line break"},
                                                       {"x\ny", "a line break"},
                                                       {"x\rz", "a line break"},
                                                       {std::string("nul\0byte", 8), "a zero byte (NUL)"}};
    // The drivers object is shared by all rounds; each round builds its own configuration on it.
    FakeDrivers drivers;
    for (const Breaker& b : breakers) {
        for (const auto& [text, what] : bad) {
            TempFolder folder;
            WriteFile(folder.File(b.file), "old content");
            Configuration c;
            BuildFull(drivers, c);
            b.apply(c, text);
            std::string error;
            bool ok = true;
            // b.file is a const char*, so it is compared as a std::string; comparing the pointers
            // would depend on the two constants sharing storage.
            if (std::string(b.file) == kMainSettingsFile)
                ok = SaveMainSettings(folder.File(b.file), c.settings, c.devices, nullptr, &error);
            else
                ok = SaveEventsFile(folder.File(b.file), c.devices, &error);
            EXPECT_FALSE(ok) << b.what;
            // For the double quote the error must contain "holds a double quote, which"; each
            // line-break text must produce "holds a line break, which".
            EXPECT_NE(error.find(std::string("holds ") + what + ", which"), std::string::npos) << b.what << ": " << error;
            // The error must not repeat the bad text itself, for example "x\ny", since that text
            // holds a line break, a quote or a zero byte.
            EXPECT_EQ(error.find(text), std::string::npos) << "the error repeats the value";
            EXPECT_EQ(ReadFile(folder.File(b.file)), "old content") << b.what;
            // Exactly one entry, the old file, may remain: a temporary file created before the
            // refusal would make the count 2.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1) << "left a temporary file";
        }
    }
}

// Checks fields the writers take from the device itself rather than from user texts: the
// identifier, which becomes a section header, and the driver.
TEST(ConfigSafety, IdentifiersAndDriversAreCheckedBeforeWriting) {
    FakeDrivers drivers;
    Configuration c;
    BuildSmall(drivers, c);
    auto bad = std::make_unique<CDeviceRecord>();
    // Written as a header, this identifier would close its own section and open [General], so
    // every writer must refuse it.
    bad->identifier = "x]\r\n[General";
    bad->driver = drivers.Get(6);
    c.devices.SetAt(std::move(bad));
    std::string text, error;
    EXPECT_FALSE(FormatMainSettings(c.settings, c.devices, text, &error));
    EXPECT_FALSE(FormatEventsFile(c.devices, text, &error));
    EXPECT_FALSE(FormatRegionsFile(c.devices, text, &error));
    // The text started empty and stays empty, so none of the three refused formats left partial
    // output in it.
    EXPECT_TRUE(text.empty());

    Configuration d;
    BuildSmall(drivers, d);
    // With no driver the camera settings could not be written, so the format is refused and the
    // error must say "no driver".
    d.devices.Records()[0]->driver = nullptr;  // its cameras would be lost
    EXPECT_FALSE(FormatMainSettings(d.settings, d.devices, text, &error));
    EXPECT_NE(error.find("no driver"), std::string::npos);
}

TEST(ConfigSafety, FailedWritesAreReportedAndLeaveTheOldFile) {
    FakeDrivers drivers;
    Configuration c;
    BuildSmall(drivers, c);
    TempFolder folder;
    std::string error;
    // The folder "missing" is never created, so the save must fail and its error must name the
    // path.
    EXPECT_FALSE(SaveMainSettings(folder.File("missing/Vigilor2.ini"), c.settings, c.devices, nullptr, &error));
    EXPECT_NE(error.find("missing/Vigilor2.ini"), std::string::npos) << error;

    // The root user can write into a read-only folder, so this part can only fail as expected for
    // other users.
    if (geteuid() != 0) {  // root writes into read-only folders
        WriteFile(folder.File(kEventsFile), "old");
        // 0500 leaves read and search but no write, so no file can be created or renamed in the
        // folder.
        chmod(folder.Path().c_str(), 0500);
        error.clear();
        EXPECT_FALSE(SaveEventsFile(folder.File(kEventsFile), c.devices, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(SaveScheduleFiles(folder.Path(), c.devices, &error));
        // The schedule save must name the file it could not write, here Record.sch.
        EXPECT_NE(error.find("Record.sch"), std::string::npos);
        // Write access comes back before the old content is checked, so the folder can still be
        // cleaned up if the check fails.
        chmod(folder.Path().c_str(), 0700);
        EXPECT_EQ(ReadFile(folder.File(kEventsFile)), "old");
    }
}

TEST(ConfigSafety, TheMainSettingsFileIsPrivateToTheUser) {
    FakeDrivers drivers;
    Configuration c;
    BuildSmall(drivers, c);
    TempFolder folder;
    SaveAll(c, folder.Path());
    struct stat st {};
    ASSERT_EQ(stat(folder.File(kMainSettingsFile).c_str(), &st), 0);
    // The 0777 mask drops the file-type bits, so 0600 means only the owner can read and write the
    // file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ConfigSafety, DamagedFilesAreReadWithinBounds) {
    FakeDrivers drivers;
    TempFolder folder;
    // Huge and negative counts, a broken header, lines without "=", bare CR, garbage bytes.
    WriteFile(folder.File(kMainSettingsFile),
              "[Devices]\nNoDevices = 2000000000\nDevice1 = \"00408C000001\"\n[00408C000001\nDeviceId = 99\n"
              "[00408C000001]\r\nDeviceId=99\rjunk without equals\nNoOutputsManual1 = 99999999999999\n"
              "Positions1 = 2147483647\nNoPresetOnEvent1_1 = 1000000\nPatrolpositions1 = -5\n\x01\xff=\xfe\n");
    WriteFile(folder.File(kEventsFile),
              "[00408C000001]\nNoEntries = 999999\nTONoEntries000 = 999999\nNoOutputEntries000_000 = 999999\n"
              "NoOutputEntries000 = 2147483647\n");
    WriteFile(folder.File(kRegionsFile), "[00408C000001_1]\nNoEntries = 500000\nRegion0 = -9:-9:99:99\n"
                                          "[00408C000001_2]\nNoEntries = 2\nRegion0 = 1:1:2:2\nRegion1 = nonsense\n");
    WriteFile(folder.File("Record.sch"), "[00408C000001_1]\nNoEntries = 123456789\nSchedule0 = \"5 - 99999\"\n"
                                         "Schedule1 = \"-1 - 4\"\nSchedule2 = \"9 - 3\"\nSchedule3 = garbage\n");
    const auto started = std::chrono::steady_clock::now();
    Configuration c;
    const LoadReport main = LoadMainSettings(folder.File(kMainSettingsFile), drivers.Lookup(),
                                             MainSettingsDefaults::Steward(folder.Path()), c.settings, c.devices, nullptr);
    LoadScheduleFiles(folder.Path(), c.devices);
    LoadRegionsFile(folder.File(kRegionsFile), c.devices);
    const LoadReport events = LoadEventsFile(folder.File(kEventsFile), c.devices);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    EXPECT_FALSE(main.warnings.empty());
    EXPECT_FALSE(events.warnings.empty());
    // The first header lacks its closing bracket, so only the later well-formed [00408C000001]
    // section makes a device.
    ASSERT_EQ(c.devices.GetCount(), 1);
    const CDeviceRecord& r = *c.devices.Records()[0];
    const CameraSettings& k = r.cameras[0];
    // NoOutputsManual1 = 99999999999999 cannot even fit an int, yet the list stays at most 10
    // long.
    EXPECT_LE(k.OutputsManual.size(), 10u);
    EXPECT_LE(k.presets.presets.size(), 10u);
    // A negative patrol count yields no positions at all.
    EXPECT_TRUE(k.presets.patrol.positions.empty());
    EXPECT_LE(r.events.size(), 5u);
    // The region is cut to the grid; the second camera keeps the entry before the bad one.
    for (int y = 0; y < kGridSize; ++y)
        for (int x = 0; x < kGridSize; ++x) EXPECT_TRUE(k.grid.Get(x, y));
    // Camera 2's Region0 = 1:1:2:2 sets cell (1,1) but not (2,2), and the failed Region1 adds
    // nothing.
    EXPECT_TRUE(r.cameras[1].grid.Get(1, 1));
    EXPECT_FALSE(r.cameras[1].grid.Get(2, 2));
    // Only the range that makes sense survives, cut to the week.
    EXPECT_EQ(k.schedules[kRecordSchedule], (std::vector<CScheduleRange>{{5, 2016}}));
}

// With 200,000 keys, work that grows with the square of the key count, or rescans every note,
// would take far longer than the bound.
TEST(ConfigSafety, AHugeDamagedSectionIsReadAndWrittenInBoundedTime) {
    FakeDrivers drivers;
    // Each junk key with a note before it, which the writer keeps before the next key it writes.
    std::string events = "[00408C000001]\n";
    for (int i = 0; i < 200000; ++i) events += "; note\njunk" + std::to_string(i) + " = 1\n";
    events += "NoEntries = 999\nTONoEntries000 = 999\nNoOutputEntries000_000 = 999\n";
    CDeviceMap map;
    auto r = std::make_unique<CDeviceRecord>();
    r->identifier = "00408C000001";
    r->driver = drivers.Get(99);
    map.SetAt(std::move(r));
    const auto started = std::chrono::steady_clock::now();
    LoadReport report;
    // Parses the text in memory, so the timing covers only reading and formatting, not disk
    // access.
    ReadEventsFile(ProfileFile::Parse(events), map, report);
    std::string text;
    EXPECT_TRUE(FormatEventsFile(map, text, nullptr));
    // Only a reader that rescans the section for every key, or a writer for every note (hours
    // here), fails this bound; it is wide enough for sanitizer builds on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // NoEntries = 999 makes 999 events even though none of their keys is in the file; each one
    // takes default values.
    EXPECT_EQ(map.Records()[0]->events.size(), 999u);  // as many as the format allows, with defaults
    // The last note comes right before NoEntries, the next key the writer writes, and the written
    // file has CRLF line ends.
    EXPECT_NE(text.find("; note\r\nNoEntries "), std::string::npos);  // the next key of the file written
    size_t notes = 0;
    // Each search starts one past the previous match, so every note is counted once.
    for (size_t at = text.find("; note"); at != std::string::npos; at = text.find("; note", at + 1)) ++notes;
    EXPECT_EQ(notes, 200000u);
}

}  // namespace
}  // namespace vg::config::test

namespace vg::config::test {
namespace {

// The recorder keeps audio for AudioAgeMins minutes: a long age in hours or days must not wrap
// into a negative (or short) time that would delete the recorded audio.
TEST(ConfigSafety, AudioAgeInMinutesSaturatesInsteadOfWrapping) {
    FakeDrivers drivers;
    // Type 1 multiplies by 60 and type 2 by 1440: 1491308 × 1440 = 2147483520 still fits in an
    // int; 2000000 × 1440 and 40000000 × 60 exceed INT_MAX and are held at 2147483647; −40000000 ×
    // 60 is held at −2147483648.
    const struct { int age, type; const char* line; } cases[] = {
        {40000000, 1, "AudioAgeMins           = 2147483647\r\n"},
        {2000000, 2, "AudioAgeMins           = 2147483647\r\n"},
        {1491308, 2, "AudioAgeMins           = 2147483520\r\n"},
        {-40000000, 1, "AudioAgeMins           = -2147483648\r\n"},
    };
    for (const auto& k : cases) {
        Configuration c;
        BuildSmall(drivers, c);
        c.devices.Records()[0]->AudioAge = k.age;
        c.devices.Records()[0]->AudioAgeType = k.type;
        std::string text, error;
        ASSERT_TRUE(FormatMainSettings(c.settings, c.devices, text, &error)) << error;
        // The whole padded line with its CRLF is matched, so a value that merely starts with the
        // same digits cannot pass.
        EXPECT_NE(text.find(k.line), std::string::npos) << k.age << " type " << k.type;
    }
}

}  // namespace
}  // namespace vg::config::test
