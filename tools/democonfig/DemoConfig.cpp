// vg_demo_config <program folder> <host> <http port> <database folder> [<device id> [<cameras> [<fps>]]]
// vg_demo_config --read <database folder> <device section> <camera number>
// vg_demo_config --admin-password <password>
//
// Writes "Vigilor2.ini", "Regions.ini", "Events.ini" and the five schedule files of a program
// folder for one device at host:port with one camera (or up to four, as the device id's driver
// has them): recorded all week at <fps> frames a second (default 5), motion over the whole
// picture, the cameras in the first tiles. --admin-password stores the administrator password,
// enciphered, in the recorder's user profile (under $XDG_CONFIG_HOME), as the administration
// program does.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/config/CameraFiles.h"
#include "common/config/PasswordCipher.h"
#include "common/config/RegistryProfile.h"
#include "platform/UserProfile.h"
#include "common/config/EventsFile.h"
#include "common/config/MainSettings.h"
#include "common/imagedb/ImageDatabase.h"

namespace {

class Facts : public vg::config::DriverFacts {
public:
    Facts(int id, int cameras) : id_(id), cameras_(cameras) {}
    int DeviceId() const override { return id_; }
    int NumberOfCameras() const override { return cameras_; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "Network camera"; }

private:
    int id_;
    int cameras_;
};

}  // namespace

// Prints what a camera's image database holds: records, marked records, newest record.
int ReadBack(const std::string& root, const std::string& section, int camera) {
    vg::ImageDatabase db;
    db.SetPath(root, camera, section);
    if (!db.Open(0, 0)) {
        std::fprintf(stderr, "vg_demo_config: no image database at %s\n", db.GetFilePath().c_str());
        return 1;
    }
    uint32_t records = 0, marked = 0;
    if (db.MoveFirst(false)) do {
            ++records;
            marked += db.IsMarked();
        } while (db.MoveNext(false));
    std::printf("%s: %u images, %u marked (motion)", db.GetFilePath().c_str(), records, marked);
    if (db.MoveLast(true))
    {
        const vg::SysTime t = vg::SysTime::FromFileTime(db.GetTime());
        std::printf(", newest %04d-%02d-%02d %02d:%02d:%02d, %u bytes, %u changed pixels", t.GetYear(), t.GetMonth(),
                    t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond(), db.GetImageSize(), db.GetUserValue());
    }
    std::printf("\n");
    db.Close();
    return records > 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--read") return ReadBack(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 3 && std::string(argv[1]) == "--admin-password") {
        vg::UserProfile profile(vg::config::kCompanyKey, vg::config::kProfileName);
        return profile.WriteString("General", "AdminPassword", vg::config::EncipherPassword(argv[2])) ? 0 : 1;
    }
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <program folder> <host> <http port> <database folder> [<device id> [<cameras> [<fps>]]]\n",
                     argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    const int cameras = argc > 6 ? std::atoi(argv[6]) : 1;
    const int fps = argc > 7 ? std::atoi(argv[7]) : 5;
    if (cameras < 1 || cameras > 4 || fps < 1 || fps > 30) {
        std::fprintf(stderr, "vg_demo_config: 1 to 4 cameras at 1 to 30 frames a second\n");
        return 2;
    }
    const Facts facts(argc > 5 ? std::atoi(argv[5]) : 11, cameras);  // QueryDeviceId of Kivo5811.dll

    vg::config::MainSettings settings;
    settings.general.LogPath = folder;
    settings.general.LogDays = 5;
    settings.general.AlertPort = 1234;
    settings.general.FtpPort = 2121;
    settings.general.SMTPPort = 2525;
    settings.general.PollingFrequency = 10;
    settings.screen.Width = 2;
    settings.screen.HotSpotMode = 0;
    settings.screen.HotSpotWidth = 1;
    for (int i = 0; i < cameras; ++i) settings.cells[size_t(i)] = {"00408C5D1A01", i};

    vg::config::CDeviceMap devices;
    auto record = std::make_unique<vg::config::CDeviceRecord>();
    record->identifier = "00408C5D1A01";
    record->Label = "Simulator";
    record->IPAddress = argv[2];
    record->DefaultFtpPort = 1;
    record->DefaultHttpPort = 0;
    record->HttpPort = std::atoi(argv[3]);
    record->Username = "root";
    record->Password = "pass";
    record->driver = &facts;
    for (int i = 0; i < cameras; ++i) {
        auto& camera = record->cameras[size_t(i)];
        camera.Label = cameras == 1 ? "Moving shape" : "Moving shape " + std::to_string(i + 1);
        camera.DatabasePath = argv[4];
        camera.FPSMode = 2;  // frames a second
        camera.FPS = fps;
        camera.NoiseSensitivity = 8;
        camera.MotionSensitivity = 40;
        camera.DbLimitCount = 20000;
        camera.grid.Fill(true);
        camera.schedules[vg::config::kRecordSchedule].emplace_back(0, vg::config::kWeekSlots);
    }
    devices.SetAt(std::move(record));

    std::string error;
    if (!vg::config::SaveMainSettings(folder + vg::config::kMainSettingsFile, settings, devices, nullptr, &error) ||
        !vg::config::SaveRegionsFile(folder + vg::config::kRegionsFile, devices, &error) ||
        !vg::config::SaveEventsFile(folder + "Events.ini", devices, &error) ||
        !vg::config::SaveScheduleFiles(folder, devices, &error)) {
        std::fprintf(stderr, "vg_demo_config: %s\n", error.c_str());
        return 1;
    }
    std::printf("vg_demo_config: configuration written to %s\n", folder.c_str());
    return 0;
}
