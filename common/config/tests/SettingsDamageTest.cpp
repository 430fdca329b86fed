// Settings files as an administrator may find them: far larger than usual, damaged, or holding
// keys and devices this program cannot edit. Nothing in them may be lost or taken for an empty
// configuration, by the administration program's readers and writers or by the recorder's.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"
#include "common/config/MainSettings.h"
#include "common/config/SettingsCheck.h"
#include "common/config/tests/TestConfig.h"
#include "platform/Utf8Text.h"
#include "platform/tests/LineEnds.h"
#ifdef CONFIG_HAVE_RECORDER_READERS
#include "monitor/core/RecorderSettings.h"
#endif

namespace vg::config::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFiles = {"Vigilor2.ini", "Events.ini", "Regions.ini", "Record.sch",
                                         "Event.sch",    "Email.sch",  "Sms.sch",     "Sound.sch"};

std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& f : kFiles)
        if (fs::is_regular_file(folder + f)) files[f] = ReadFile(folder + f);
    return files;
}

std::string RandomBytes(size_t n) {
    std::mt19937 gen(30);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// The sections of a file by name: devices that share a bucket of the device map change places
// at each load, so files are compared section by section.
std::map<std::string, std::string> SectionsOf(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n\r\n[", at);
        end = end == std::string::npos ? text.size() : end + 4;
        const std::string section = text.substr(at, end - at);
        out[section.substr(0, section.find("\r\n"))] = section;
        at = end;
    }
    // The device list in the order of the map; which devices it lists is in their sections.
    out.erase("[Devices]");
    return out;
}

std::string Without(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

TEST(ConfigDamage, AMainSettingsFileOfTwentyMegabytesLoadsWholeForEveryReader) {
    // 1,700 ten-camera devices: the size of 4,000 four-camera ones, written by the writer itself.
    FakeDrivers drivers;
    Configuration c;
    c.settings.general.LogPath = "/var/log/vigilor";
    c.settings.general.LogDays = 9;
    constexpr int kDevices = 1700;
    for (int i = 1; i <= kDevices; ++i) {
        auto r = std::make_unique<CDeviceRecord>();
        r->identifier = Format("00408C%06X", i);
        r->driver = drivers.Get(99);
        r->Label = "Device " + std::to_string(i);
        r->IPAddress = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        for (auto& k : r->cameras) k.DatabasePath = "/srv/vigilor/db/";
        c.devices.SetAt(std::move(r));
    }
    for (int cell = 0; cell < kMonitorCells; ++cell) c.settings.cells[static_cast<size_t>(cell)] = {Format("00408C%06X", cell + 1), 0};
    TempFolder folder;
    const std::string path = folder.File(kMainSettingsFile);
    std::string error;
    ASSERT_TRUE(SaveMainSettings(path, c.settings, c.devices, nullptr, &error)) << error;
    const std::string written = ReadFile(path);
    ASSERT_GT(written.size(), 20u << 20);

    MainSettings s;
    CDeviceMap map;
    const LoadReport report =
        LoadMainSettings(path, drivers.Lookup(), MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
    EXPECT_TRUE(report.fileRead);
    EXPECT_FALSE(report.damaged) << report.damage;
    EXPECT_EQ(map.GetCount(), kDevices);
    EXPECT_EQ(s.general.LogDays, 9);
    ASSERT_TRUE(SaveMainSettings(path, s, map, nullptr, &error)) << error;
    EXPECT_TRUE(SectionsOf(ReadFile(path)) == SectionsOf(written)) << "a load and a save changed the file";
    EXPECT_TRUE(UnusableSettingsFiles(folder.Path()).empty());
#ifdef CONFIG_HAVE_RECORDER_READERS
    const ProfileFile ini = ProfileFile::Load(path);
    EXPECT_EQ(vg::ReadDevices(ini, [](int) { return true; }).size(), static_cast<size_t>(kMonitorCells));
#endif
}

// A database folder written by hand longer than a text of the file may be is read whole and
// written back as read: cut, it would name another folder for every program after the save.
TEST(ConfigDamage, ADatabaseFolderLongerThanATextIsReadAndWrittenBackWhole) {
    FakeDrivers drivers;
    Configuration c;
    auto r = std::make_unique<CDeviceRecord>();
    r->identifier = "00408C000001";
    r->driver = drivers.Get(99);
    std::string root = "/srv/";
    while (root.size() < 300) root += "archive-folder/";
    r->cameras[0].DatabasePath = root;
    c.devices.SetAt(std::move(r));
    TempFolder folder;
    const std::string path = folder.File(kMainSettingsFile);
    std::string error;
    ASSERT_TRUE(SaveMainSettings(path, c.settings, c.devices, nullptr, &error)) << error;
    MainSettings s;
    CDeviceMap map;
    LoadMainSettings(path, drivers.Lookup(), MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
    ASSERT_NE(map.Lookup("00408C000001"), nullptr);
    EXPECT_EQ(map.Lookup("00408C000001")->cameras[0].DatabasePath, root);
    ASSERT_TRUE(SaveMainSettings(path, s, map, nullptr, &error)) << error;
    EXPECT_NE(ReadFile(path).find("\"" + root + "\"\r\n"), std::string::npos);
}

TEST(ConfigDamage, AFileThatIsThereButMakesNoSenseIsReportedAndNeverChanged) {
    FakeDrivers drivers;
    const std::string golden = Golden("small", "Vigilor2.ini");
    const struct {
        const char* what;
        std::function<void(const std::string& folder)> make;
        const char* unusable;  // the file reported, or null
    } cases[] = {
        {"missing: defaults, no damage", [](const std::string&) {}, nullptr},
        {"a good file", [&](const std::string& f) { WriteFile(f + kMainSettingsFile, golden); }, nullptr},
        {"a good file after a byte order mark and a comment",
         [&](const std::string& f) { WriteFile(f + kMainSettingsFile, "\xEF\xBB\xBF; edited by hand, a=b\r\n\r\n" + golden); },
         nullptr},
        {"an entry that stands for no device (no section of its own)",
         [&](const std::string& f) {
             std::string text = golden;
             text.replace(text.find("NoDevices           = 1"), 23, "Device2             = \"000000000000\"\r\nNoDevices           = 2");
             WriteFile(f + kMainSettingsFile, text);
         },
         nullptr},
        {"no devices and no [Devices]", [](const std::string& f) { WriteFile(f + kMainSettingsFile, "[General]\r\nLogDays = 3\r\n"); },
         nullptr},
        {"empty", [](const std::string& f) { WriteFile(f + kMainSettingsFile, ""); }, kMainSettingsFile},
        {"20 KB of random bytes", [](const std::string& f) { WriteFile(f + kMainSettingsFile, RandomBytes(20000)); },
         kMainSettingsFile},
        {"a good file with CR alone as line end",
         [&](const std::string& f) { WriteFile(f + kMainSettingsFile, vg::test::WithLineEnds(golden, {"\r"})); }, nullptr},
        {"[General] and a key of 1 MB on one line",
         [](const std::string& f) { WriteFile(f + kMainSettingsFile, "[General]LogDays=" + std::string(1 << 20, 'j')); },
         kMainSettingsFile},
        {"a good file with notes after its headers",
         [&](const std::string& f) {
             std::string text = golden;
             text.replace(text.find("[General]\r\n"), 11, "[General] # options\r\n");
             text.replace(text.find("[Screen]\r\n"), 10, "[Screen]   tiles of the grid\r\n");
             WriteFile(f + kMainSettingsFile, text);
         },
         nullptr},
        {"Events.ini with an entry before any section", [&](const std::string& f) {
             WriteFile(f + kMainSettingsFile, golden);
             WriteFile(f + kEventsFile, "Name=x\r\n[00408C1A2B3C]\r\n");
         }, kEventsFile},
        {"[General] and [Devices] headers lost",
         [&](const std::string& f) { WriteFile(f + kMainSettingsFile, Without(Without(golden, "[General]\r\n"), "[Devices]\r\n")); },
         kMainSettingsFile},
        {"a folder in its place", [](const std::string& f) { fs::create_directory(f + kMainSettingsFile); }, kMainSettingsFile},
        {"Events.ini a folder", [&](const std::string& f) {
             WriteFile(f + kMainSettingsFile, golden);
             fs::create_directory(f + kEventsFile);
         }, kEventsFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        c.make(folder.Path());
        const auto before = Snapshot(folder.Path());

        const std::vector<std::string> problems = UnusableSettingsFiles(folder.Path());
        if (c.unusable) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0].rfind(std::string(c.unusable) + ": ", 0), 0u) << problems[0];
            // Shown in a message and the log: whatever bytes the file holds, the text is printable.
            EXPECT_EQ(PrintableText(problems[0], problems[0].size()), problems[0]);
        } else {
            EXPECT_TRUE(problems.empty()) << problems[0];
        }
        MainSettings s;
        CDeviceMap map;
        const LoadReport main = LoadMainSettings(folder.File(kMainSettingsFile), drivers.Lookup(),
                                                 MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
        const LoadReport events = LoadEventsFile(folder.File(kEventsFile), map);
        EXPECT_EQ(main.damaged || events.damaged, c.unusable != nullptr);
        if (main.damaged) {
            EXPECT_TRUE(map.IsEmpty());
        }
#ifdef CONFIG_HAVE_RECORDER_READERS
        vg::ReadDevices(ProfileFile::Load(folder.File(kMainSettingsFile)), [](int) { return true; });
#endif
        EXPECT_EQ(Snapshot(folder.Path()), before) << "a reader changed a file";
    }
}

// Damage that leaves the rest of the file readable: it is reported as what it is, the readable
// part is used (not defaults), and the recorder's check names the file too.
TEST(ConfigDamage, DamageInAReadableFileIsNamedAndTheRestIsUsed) {
    FakeDrivers drivers;
    const std::string golden = Golden("small", "Vigilor2.ini");
    std::string withNul = golden;
    withNul.insert(withNul.find("Entrance") + 5, std::string(1, '\0'));
    // Lines the writer carries without knowing them end at the zero byte too.
    std::string carriedNul = golden;
    carriedNul.insert(carriedNul.find("[General]\r\n") + 11, std::string("; a note\0rest\r\nSoundDevice = 2\0x\r\n", 34));
    const struct {
        const char* what;
        std::string text;
        const char* damage;   // a part of the reason
        int devices;          // devices read
        const char* label;    // the first camera's label as read
    } cases[] = {
        {"the device's section header lost", Without(golden, "[00408C1A2B3C]\r\n"),
         "device 00408C1A2B3C is listed in [Devices] without a section", 0, nullptr},
        {"[General] header lost", Without(golden, "[General]\r\n"), "entries stand outside any section", 1, "Entrance"},
        {"a zero byte in a camera label", withNul, "a zero byte in [00408C1A2B3C] Label1", 1, "Entra"},
        {"a zero byte in lines the writer carries", carriedNul, "a zero byte in [General] a comment", 1, "Entrance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.File(kMainSettingsFile);
        WriteFile(path, c.text);
        const std::vector<std::string> problems = UnusableSettingsFiles(folder.Path());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.damage), std::string::npos) << problems[0];
        MainSettings s;
        CDeviceMap map;
        const LoadReport r = LoadMainSettings(path, drivers.Lookup(), MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
        EXPECT_TRUE(r.damaged);
        EXPECT_TRUE(r.contentUsed);
        EXPECT_NE(r.damage.find(c.damage), std::string::npos) << r.damage;
        EXPECT_EQ(map.GetCount(), c.devices);
        EXPECT_TRUE(map.Kept().empty()) << "a device whose driver is there is no device without a driver";
        if (c.label) {
            ASSERT_EQ(map.GetCount(), 1);
            EXPECT_EQ(map.Records()[0]->cameras[0].Label, c.label);
            // What is shown can be written: replacing the damaged file succeeds.
            std::string error;
            EXPECT_TRUE(SaveMainSettings(path, s, map, nullptr, &error)) << error;
            EXPECT_TRUE(UnusableSettingsFiles(folder.Path()).empty());
        }
    }
}

// Steward's load and save of the main settings file at path; what the save wrote.
std::string LoadThenSave(const std::string& path, FakeDrivers& drivers, TempFolder& folder) {
    MainSettings s;
    CDeviceMap map;
    const LoadReport r = LoadMainSettings(path, drivers.Lookup(), MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
    EXPECT_FALSE(r.damaged) << r.damage;
    std::string error;
    EXPECT_TRUE(SaveMainSettings(path, s, map, nullptr, &error)) << error;
    return ReadFile(path);
}

// Comment lines stay where they stood (the top, before a key, before the header they were set apart
// for); sections no reader knows are kept with their comments after the writer's own sections, in
// the order read; a second round gives the same file.
TEST(ConfigDamage, CommentsStayInPlaceAndUnknownSectionsAreCarriedAfterTheWritersOwn) {
    FakeDrivers drivers;
    const std::string golden = Golden("small", "Vigilor2.ini");
    std::string original = "; kept at the top\r\n" + golden;
    original.insert(original.find("[Screen]"), "; about extra\r\n[Extra]\r\nFoo=1\r\n; inside Extra\r\n\r\n");
    original.insert(original.find("Label1 "), "   ; a camera note\r\n");
    original += "[Later]\r\nBar = \"2\"\r\n";
    TempFolder folder;
    const std::string path = folder.File(kMainSettingsFile);
    WriteFile(path, original);
    auto loadThenSave = [&] { return LoadThenSave(path, drivers, folder); };
    std::string expected = "; kept at the top\r\n" + golden;
    expected.insert(expected.find("Label1 "), "   ; a camera note\r\n");
    expected += "; about extra\r\n[Extra]\r\nFoo=1\r\n; inside Extra\r\n\r\n[Later]\r\nBar = \"2\"\r\n\r\n";
    EXPECT_EQ(loadThenSave(), expected);
    EXPECT_EQ(loadThenSave(), expected) << "a second round changed the file";
}

// A device's section is found without regard to case, as every reader finds it: a header in other
// letters than the device list's is the device's, whether its driver is there or not, and is never
// carried beside the device's own as a section no reader knows (a copy more at every save).
TEST(ConfigDamage, ADeviceSectionInOtherLettersIsTheDevicesOwn) {
    FakeDrivers drivers;
    std::string original = Golden("small", "Vigilor2.ini");
    original.replace(original.find("[00408C1A2B3C]"), 14, "[00408c1a2b3c]");
    for (const bool driverThere : {true, false}) {
        SCOPED_TRACE(driverThere ? "driver there" : "driver missing");
        TempFolder folder;
        const std::string path = folder.File(kMainSettingsFile);
        WriteFile(path, original);
        auto loadThenSave = [&] {
            MainSettings s;
            CDeviceMap map;
            const DriverLookup none = [](int) -> const DriverFacts* { return nullptr; };
            LoadMainSettings(path, driverThere ? drivers.Lookup() : none, MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
            EXPECT_TRUE(SaveMainSettings(path, s, map, nullptr, nullptr));
            return ReadFile(path);
        };
        const std::string saved = loadThenSave();
        std::string folded = saved;
        for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t first = folded.find("[00408c1a2b3c]");
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(folded.find("[00408c1a2b3c]", first + 1), std::string::npos) << saved;
        EXPECT_EQ(loadThenSave(), saved);
    }
}

// Where a note's place is gone it stays as near as it can: one before a key no longer written goes
// before the next key of its section that is; the notes before and inside a removed device's
// sections go with them; the sections of a device whose identifier changed keep theirs.
TEST(ConfigDamage, ANoteWhosePlaceIsGoneStaysNearItOrGoesWithItsSection) {
    FakeDrivers drivers;
    Configuration c;
    BuildFull(drivers, c);
    TempFolder folder;
    SaveAll(c, folder.Path());
    auto insert = [&](const std::string& file, const std::string& section, const std::string& before, const std::string& note) {
        std::string text = ReadFile(folder.File(file));
        const size_t at = text.find(before, text.find(section));
        ASSERT_NE(at, std::string::npos) << section << " " << before;
        text.insert(at, note);
        WriteFile(folder.File(file), text);
    };
    insert(kRegionsFile, "[00408C000001_1]", "Region1 ", "; the door\r\n");
    insert(kRegionsFile, "[00408C000020_1]", "NoEntries", "; the gate\r\n");
    insert(kEventsFile, "[00408C000020]", "[00408C000012]", "; the yard\r\n");
    insert(kEventsFile, "[00408C000012]", "NoEntries", "; the yard has no events yet\r\n");
    insert(kEventsFile, "[00408C000001]", "NoEntries", "; the hall\r\n");
    Configuration read;
    LoadAll(drivers, folder.Path(), read);
    read.devices.Lookup("00408C000001")->cameras[0].grid.Fill(true);  // one region: Region1 goes
    read.devices.RemoveKey("00408C000012");
    CDeviceRecord* gate = read.devices.Lookup("00408C000020");
    gate->identifier = "00408C000021";
    read.devices.Reenter(gate, "00408C000020");
    SaveAll(read, folder.Path());

    const std::string regions = ReadFile(folder.File(kRegionsFile));
    EXPECT_NE(regions.find("[00408C000001_1]\r\nRegion0         = 0:0:32:32\r\n; the door\r\nNoEntries"), std::string::npos)
        << regions;
    EXPECT_NE(regions.find("[00408C000021_1]\r\n; the gate\r\nNoEntries"), std::string::npos) << regions;
    const std::string events = ReadFile(folder.File(kEventsFile));
    EXPECT_EQ(events.find("the yard"), std::string::npos) << events;
    EXPECT_NE(events.find("[00408C000001]\r\n; the hall\r\nNoEntries"), std::string::npos) << events;
}

// A note set apart over a section is about it whichever section comes first: when the section
// before it is no longer written (a device removed, a camera's schedule cleared) it does not become
// the top of the file, and stays over its section when another is written before it again.
TEST(ConfigDamage, ANoteOverASectionStaysOverItWhenTheSectionsBeforeItChange) {
    FakeDrivers drivers;
    std::unique_ptr<CDeviceRecord> removed;
    auto camera = [](Configuration& c, const std::string& section) -> CameraSettings& {
        return c.devices.Lookup(section.substr(0, 12))->cameras.at(std::stoul(section.substr(13)) - 1);
    };
    const struct {
        const char* file;
        // Stops writing the first section of the file (named), and writes it again.
        std::function<void(Configuration&, const std::string&)> remove, restore;
    } rows[] = {
        {kEventsFile, [&](Configuration& c, const std::string& s) { removed = c.devices.Detach(c.devices.Lookup(s)); },
         [&](Configuration& c, const std::string&) { c.devices.SetAt(std::move(removed)); }},
        {"Record.sch", [&](Configuration& c, const std::string& s) { camera(c, s).schedules[kRecordSchedule].clear(); },
         [&](Configuration& c, const std::string& s) { camera(c, s).schedules[kRecordSchedule] = {{0, 2016}}; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        Configuration c;
        BuildFull(drivers, c);
        TempFolder folder;
        SaveAll(c, folder.Path());
        const std::string path = folder.File(row.file);
        std::string text = ReadFile(path);
        const std::vector<std::string> sections = ProfileFile::Parse(text).Sections();
        ASSERT_GE(sections.size(), 2u) << text;
        const std::string first = sections[0], second = "[" + sections[1] + "]";
        text.insert(text.find(second), "; about it\r\n");
        WriteFile(path, "; top\r\n" + text);
        auto round = [&](const std::function<void(Configuration&)>& edit) {
            Configuration read;
            LoadAll(drivers, folder.Path(), read);
            edit(read);
            SaveAll(read, folder.Path());
            return ReadFile(path);
        };
        const std::string without = round([&](Configuration& r) { row.remove(r, first); });
        EXPECT_TRUE(without.starts_with("; top\r\n\r\n; about it\r\n" + second)) << without;
        const std::string again = round([&](Configuration& r) { row.restore(r, first); });
        EXPECT_TRUE(again.starts_with("; top\r\n[" + first + "]")) << again;
        EXPECT_NE(again.find("\r\n\r\n; about it\r\n" + second), std::string::npos) << again;
        EXPECT_EQ(round([](Configuration&) {}), again) << "an unchanged save changed the file";
    }
}

// Any line that is neither a section nor a key ("# ..." as other editors write comments, a note
// without "=", "=value") is carried as a ";" comment is; blank-only lines are layout, and the
// file is the same after a second round.
TEST(ConfigDamage, LinesThatAreNoKeyAreCarriedAsComments) {
    FakeDrivers drivers;
    const std::string odd = "# set by hand on the 3rd\r\nnote without equals\r\n  = orphan value\r\n; a comment\r\n";
    std::string original = Golden("small", "Vigilor2.ini");
    original.insert(original.find("[General]\r\n") + 11, odd + " \t \r\n");
    TempFolder folder;
    const std::string path = folder.File(kMainSettingsFile);
    WriteFile(path, original);
    auto loadThenSave = [&] { return LoadThenSave(path, drivers, folder); };
    const std::string saved = loadThenSave();
    EXPECT_NE(saved.find(odd), std::string::npos) << saved;
    EXPECT_EQ(saved.find(" \t \r\n"), std::string::npos);
    EXPECT_EQ(loadThenSave(), saved) << "a second round changed the file";
}

TEST(ConfigDamage, KeysTheWriterDoesNotOwnAreCarriedByteForByteAfterItsOwn) {
    FakeDrivers drivers;
    const std::string golden = Golden("full", "Vigilor2.ini");
    // Lines inserted anywhere in a section come back at its end, in the order read, unchanged.
    const struct {
        const char* after;  // inserted after this text
        const char* before;  // the section's own end: carried lines go before it
        std::string lines;
    } inserts[] = {
        {"[General]\r\n", "\r\n[Screen]",
         "SoundDevice         = \"plughw:1,0\"\r\n  ReceiverAddress = \"10.0.0.2\"  \r\n"},
        {"SendSMSOnFailure    = 1\r\n", "\r\n[Screen]", "AlarmFromAnyAddress = 1\r\nFtpReceiverPassword=0a1b2c\r\n"},
        {"[Screen]\r\n", "\r\n[Devices]", "Brightness=7\r\n"},
        {"[Cameras]\r\n", "\r\n[00408C000001]", "LayoutName          = \"night\"\r\n"},
        {"[00408C000012]\r\n", "\r\n[00408C000020]", "Firmware               = \"2.1\"\r\n"},
    };
    std::string original = golden, expected = golden;
    for (const auto& i : inserts) {
        ASSERT_NE(original.find(i.after), std::string::npos) << i.after;
        original.insert(original.find(i.after) + std::string(i.after).size(), i.lines);
        expected.insert(expected.find(i.before), i.lines);
    }
    // Keys of the writer's own families are never carried, whatever their number.
    const std::string ghosts = "Label7                 = \"ghost\"\r\nPreName1_9             = \"ghost\"\r\n";
    original.insert(original.find("[00408C000012]\r\n") + 16, ghosts);

    TempFolder folder;
    const std::string path = folder.File(kMainSettingsFile);
    auto loadThenSave = [&] {
        MainSettings s;
        CDeviceMap map;
        LoadMainSettings(path, drivers.Lookup(), MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
        std::string error;
        EXPECT_TRUE(SaveMainSettings(path, s, map, nullptr, &error)) << error;
        return ReadFile(path);
    };
    WriteFile(path, original);
    const std::string saved = loadThenSave();
    EXPECT_EQ(SectionsOf(saved), SectionsOf(expected));
    EXPECT_EQ(saved, expected) << "the devices' list and sections keep their order";
    EXPECT_EQ(saved.find("ghost"), std::string::npos);
    EXPECT_EQ(SectionsOf(loadThenSave()), SectionsOf(saved)) << "a second round changed the file";
}

TEST(ConfigDamage, ADeviceWhoseDriverIsMissingIsKeptInEveryFileAndComesBackWithIt) {
    FakeDrivers drivers;
    Configuration c;
    BuildFull(drivers, c);
    TempFolder folder;
    SaveAll(c, folder.Path());
    const auto before = Snapshot(folder.Path());

    // Model 99 ("00408C000001", the last device in map order) has no driver in this run.
    const DriverLookup all = drivers.Lookup();
    const DriverLookup without99 = [all](int model) { return model == 99 ? nullptr : all(model); };
    MainSettings s;
    CDeviceMap map;
    const LoadReport report = LoadMainSettings(folder.File(kMainSettingsFile), without99,
                                               MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
    LoadScheduleFiles(folder.Path(), map);
    LoadRegionsFile(folder.File(kRegionsFile), map);
    LoadEventsFile(folder.File(kEventsFile), map);
    EXPECT_FALSE(report.damaged);
    EXPECT_EQ(map.Lookup("00408C000001"), nullptr);
    ASSERT_EQ(map.Kept().size(), 1u);
    EXPECT_EQ(map.Kept()[0].identifier, "00408C000001");
    EXPECT_EQ(map.Kept()[0].label, "Warehouse");
    Configuration again;
    again.settings = s;
    std::swap(again.devices, map);
    SaveAll(again, folder.Path());
    EXPECT_EQ(Snapshot(folder.Path()), before);

    // With its driver back, the device is there with its settings.
    Configuration back;
    LoadAll(drivers, folder.Path(), back);
    const CDeviceRecord* r = back.devices.Lookup("00408C000001");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Label, "Warehouse");
    EXPECT_EQ(r->events.size(), c.devices.Lookup("00408C000001")->events.size());
}

// Sections that belong to no device of the configuration (one an administrator wrote, a device no
// longer listed, what a newer version keeps there) are no reader's, and nothing in them is lost: a
// load and a save write every file back as it was, those sections with their notes after the
// devices' own. Once a device takes such a section's name, the section is the device's: the
// device writes its own, with its own notes.
TEST(ConfigDamage, SectionsOfNoDeviceAreKeptInEveryFileUntilADeviceTakesTheirName) {
    FakeDrivers drivers;
    Configuration c;
    BuildFull(drivers, c);
    TempFolder folder;
    SaveAll(c, folder.Path());
    for (const auto& name : kFiles) {
        const bool perCamera = name != kEventsFile && name != kMainSettingsFile;
        WriteFile(folder.File(name), ReadFile(folder.File(name)) +
                                         "; kept by hand\r\n[Site] ; north\r\nRack = \"B2\"\r\n; spare\r\n\r\n"
                                         "[00408C0000AA" + (perCamera ? "_1" : "") + "]\r\nNoEntries = 1\r\n; a device no longer listed\r\n\r\n");
    }
    const auto before = Snapshot(folder.Path());
    Configuration read;
    LoadAll(drivers, folder.Path(), read);
    SaveAll(read, folder.Path());
    EXPECT_EQ(Snapshot(folder.Path()), before);

    CDeviceRecord* office = read.devices.Lookup("00408C000020");
    office->identifier = "00408C0000AA";
    read.devices.Reenter(office, "00408C000020");
    SaveAll(read, folder.Path());
    for (const auto& [name, text] : Snapshot(folder.Path())) {
        EXPECT_NE(text.find("; kept by hand\r\n[Site] ; north\r\nRack = \"B2\"\r\n; spare\r\n\r\n"), std::string::npos) << name;
        EXPECT_EQ(text.find("a device no longer listed"), std::string::npos) << name << ":\n" << text;
    }
    EXPECT_EQ(read.devices.Lookup("00408C0000AA")->events.size(), 4u);
    Configuration again;
    LoadAll(drivers, folder.Path(), again);
    EXPECT_EQ(again.devices.Lookup("00408C0000AA")->events.size(), 4u);
}

// A value told in the daily log is shown as printable text: it cannot garble or break the line.
TEST(ConfigDamage, ALogPathThatIsNoFolderIsToldInPrintableText) {
    FakeDrivers drivers;
    TempFolder folder;
    WriteFile(folder.File(kMainSettingsFile), "[General]\r\nLogPath = logs\x1B[2J\xFF\r\n");
    MainSettings s;
    CDeviceMap map;
    const LoadReport r = LoadMainSettings(folder.File(kMainSettingsFile), drivers.Lookup(),
                                          MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "[General] LogPath \"logs\\x1B[2J\\xFF\" is not an absolute path");
}

}  // namespace
}  // namespace vg::config::test
