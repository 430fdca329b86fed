// The periodic disk-space work over an injected free-space table and fake cameras.
#include <gtest/gtest.h>

#include <fstream>

#include "AlertPeers.h"
#include "monitor/alerts/DiskSpaceWork.h"
#include "platform/LanguageLibrary.h"

using namespace alerts_test;

namespace {

struct FakeCamera : upkeep::DiskCamera {
    std::string key, name, path;
    bool configured = true;
    double mib = 10;
    bool hasArchive = false;
    int purges = 0, shrinks = 0, shown = 0;
    bool Configured() const override { return configured; }
    std::string Key() const override { return key; }
    std::string Name() const override { return name; }
    std::string DatabasePath() const override { return path; }
    double DatabaseMiB() override { return mib; }
    bool PurgeArchives() override {
        ++purges;
        return hasArchive;
    }
    int ShrinkDatabase() override { return ++shrinks * 95; }
    void ShowShortOfDisk() override { ++shown; }
};

struct DiskFixture : ::testing::Test {
    std::map<std::string, upkeep::DriveSpace> table;  // path -> drive; missing: unmounted
    std::vector<std::string> mails, sms, calls;
    std::unique_ptr<upkeep::CDiskSpaceWork> work;
    std::vector<std::unique_ptr<FakeCamera>> cameras;

    void SetUp() override {
        upkeep::CDiskSpaceWork::Hooks hooks;
        hooks.release = [this] { calls.push_back("release"); };
        hooks.reconnect = [this] { calls.push_back("reconnect"); };
        hooks.mail = [this](const std::string& t) { mails.push_back(t); };
        hooks.sms = [this](const std::string& t) { sms.push_back(t); };
        hooks.freeSpace = [this](const std::string& path) -> std::optional<upkeep::DriveSpace> {
            auto it = table.find(path);
            if (it == table.end()) return std::nullopt;
            return it->second;
        };
        work = std::make_unique<upkeep::CDiskSpaceWork>(hooks);
    }
    FakeCamera& Add(const std::string& name, const std::string& path) {
        cameras.push_back(std::make_unique<FakeCamera>());
        cameras.back()->key = cameras.back()->name = name;
        cameras.back()->path = path;
        return *cameras.back();
    }
    void Run() {
        std::vector<upkeep::DiskCamera*> list;
        for (auto& c : cameras) list.push_back(c.get());
        mails.clear();
        sms.clear();
        calls.clear();
        work->Run(list);
    }
};

const std::string kLow = vg::LoadResString(156);

}  // namespace

TEST_F(DiskFixture, LowDriveIsCutMarkedAndReportedOncePerShortage) {
    FakeCamera& a = Add("[Gate] Door", "/e/db1/");
    FakeCamera& b = Add("[Gate] Yard", "/e/db2/");
    FakeCamera& idle = Add("unset", "/e/db3/");
    idle.configured = false;
    table["/e/db1/"] = table["/e/db2/"] = table["/e/db3/"] = {7, 180000000};  // limit 190 000 000

    Run();
    EXPECT_EQ(calls, (std::vector<std::string>{"release", "reconnect"}));
    EXPECT_EQ(a.purges, 1);
    EXPECT_EQ(a.shrinks, 1);  // no archive to delete: cut to 95 %
    EXPECT_EQ(b.shrinks, 1);
    EXPECT_EQ(a.shown + b.shown, 2);
    EXPECT_EQ(idle.purges + idle.shrinks + idle.shown, 0);
    EXPECT_TRUE(work->IsMarked("[Gate] Door"));
    EXPECT_EQ(mails, std::vector<std::string>{kLow + "\n[Gate] Door\n[Gate] Yard\n"});
    EXPECT_EQ(sms, std::vector<std::string>{kLow + "[Gate] Door,[Gate] Yard,"});

    // Between the limits (low below 190 000 000, regained above 240 000 000): nothing happens,
    // the marks stay.
    table["/e/db1/"].freeBytes = table["/e/db2/"].freeBytes = 200000000;
    Run();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(work->IsMarked("[Gate] Yard"));

    // Low again with both marked: archives go, the header alone is sent.
    a.hasArchive = true;
    table["/e/db1/"].freeBytes = table["/e/db2/"].freeBytes = 100000000;
    Run();
    EXPECT_EQ(a.shrinks, 1);  // an archive was deleted on the drive: no cut
    EXPECT_EQ(mails, std::vector<std::string>{kLow + "\n"});
    EXPECT_EQ(sms, std::vector<std::string>{kLow});
    EXPECT_EQ(a.shown, 1);

    // Regained: marks cleared, so the next shortage reports the cameras again.
    table["/e/db1/"].freeBytes = table["/e/db2/"].freeBytes = 250000000;
    Run();
    EXPECT_FALSE(work->IsMarked("[Gate] Door"));
    EXPECT_TRUE(mails.empty());
}

TEST_F(DiskFixture, DrivesAreFileSystemsAndMissingPathsAreSkipped) {
    FakeCamera& local = Add("local", "/data/a/");
    FakeCamera& other = Add("other", "/data/b/");       // same file system as local
    FakeCamera& unmounted = Add("usb", "/media/usb/");  // not in the table: unmounted
    table["/data/a/"] = table["/data/b/"] = {1, 200000000};  // two cameras: limit 190 000 000
    Run();
    EXPECT_TRUE(calls.empty());
    // With the unmounted disk counted on the root file system the limit would be 210 000 000.
    EXPECT_EQ(unmounted.purges + unmounted.shown, 0);
    EXPECT_EQ(local.shown + other.shown, 0);

    // The databases together beyond 163840 MiB make every drive low, whatever it has free.
    local.mib = 163000;
    other.mib = 1000;
    table["/data/a/"].freeBytes = table["/data/b/"].freeBytes = 1e12;
    Run();
    EXPECT_EQ(local.shown + other.shown, 2);
    // An image count is no size: 163 840 small images are a few MiB.
    local.mib = other.mib = 5;
    Run();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DiskFixture, LongSmsListIsSentInPartsThatEachBeginWithTheHeader) {
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Camera%02d", i);
        Add(name, "/e/db/");
    }
    table["/e/db/"] = {3, 1000};
    Run();
    ASSERT_GT(sms.size(), 1u);
    size_t names = 0;
    for (size_t i = 0; i < sms.size(); ++i) {
        EXPECT_EQ(sms[i].rfind(kLow, 0), 0u) << sms[i];
        if (i + 1 < sms.size()) EXPECT_GT(sms[i].size(), upkeep::CDiskSpaceWork::kSmsPartLength);
        EXPECT_LE(sms[i].size(), upkeep::CDiskSpaceWork::kSmsPartLength + 9);
        for (size_t at = sms[i].find("Camera"); at != std::string::npos; at = sms[i].find("Camera", at + 1)) ++names;
    }
    EXPECT_EQ(names, 20u);
}

TEST(DiskSpace, SizeFigureIsMiBOfTheDatabaseFiles) {
    const fs::path dir = TestFolder("disk_mib");
    auto write = [&](const std::string& name, size_t bytes) { std::ofstream(dir / name) << std::string(bytes, 'x'); };
    write("ABC_1.pqz", 1 << 20);
    write("ABC_1.pqz-wal", 1 << 19);
    write("ABC_1_00001.pic", 3 << 20);
    write("ABC_10_00001.pic", 7 << 20);  // another camera's key
    write("ABC_1.chk", 1 << 20);         // the writer lock is no data
    EXPECT_DOUBLE_EQ(upkeep::DatabaseFilesMiB(dir.string() + "/", "ABC_1"), 4.5);
    EXPECT_DOUBLE_EQ(upkeep::DatabaseFilesMiB((dir / "missing").string(), "ABC_1"), 0);
    // The system's free-space table: a missing path is no drive.
    const auto query = upkeep::SystemFreeSpace();
    EXPECT_TRUE(query(dir.string()).has_value());
    EXPECT_FALSE(query((dir / "unmounted").string()).has_value());
}
