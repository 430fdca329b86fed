#pragma once
// Shared pieces of Steward's tests (every area may use them): one QApplication, a private
// program folder with drivers in "Devices/", private runtime and settings folders, Steward's
// language library, and the recording message presenter.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "common/config/DeviceRecord.h"
#include "common/config/RegistryProfile.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/LanguageLibrary.h"
#include "platform/tests/TempFolder.h"
#include "steward/core/StewardDocument.h"

namespace stest {

namespace fs = std::filesystem;

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "steward_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Where UI tests keep a picture of each window they open.
inline std::string ShotFolder() { return std::string(VIGIL_BINARY_DIR) + "/shots/steward"; }

// A Steward run's surroundings: program folder (with "Devices/" holding the named fake drivers
// of the test-bin folder), settings and runtime folders in the environment, "Stewardl.dll" as
// the current language library and a recording presenter.
class StewardFixture {
public:
    explicit StewardFixture(std::initializer_list<const char*> drivers = {"A_Four.dll"})
        : config_("XDG_CONFIG_HOME", home_ / "config"), runtime_("XDG_RUNTIME_DIR", home_ / "runtime"),
          dpi_("VG_DPI", "96"), presenter_(&messages) {
        App();
        fs::create_directories(program_ / "Devices");
        fs::create_directories(home_ / "config");
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        for (const char* d : drivers)
            if (d) AddDriver(std::string(STEWARD_FAKE_DRIVERS) + d);
        language_.Load(std::string(VIGIL_PROGRAM_DIR) + "/Stewardl.dll");
        vg::LanguageLibrary::SetCurrent(&language_);
    }
    ~StewardFixture() { vg::LanguageLibrary::SetCurrent(nullptr); }

    void AddDriver(const std::string& path) {
        fs::copy_file(path, program_ / ("Devices/" + fs::path(path).filename().string()),
                      fs::copy_options::overwrite_existing);
    }
    std::string ProgramFolder() const { return program_.Folder(); }
    std::string Home() const { return home_.Path(); }

    vg::RecordingPresenter messages{vg::MessageAnswer::Yes};

private:
    vg::test::TempFolder program_;
    vg::test::TempFolder home_;
    vg::test::ScopedEnv config_, runtime_, dpi_;
    vg::ScopedMessagePresenter presenter_;
    vg::LanguageLibrary language_;
};

// Writes a configuration with the given devices (identifier, label, address) through the
// document, as Steward itself would.
inline void WriteConfiguration(const std::string& folder, std::vector<std::array<std::string, 3>> devices,
                        bool protection = false, const std::string& adminPassword = {}) {
    steward::CStewardDocument doc(folder, nullptr);
    doc.LoadDrivers();
    doc.settings.general.LogPath = folder + "Log";
    doc.settings.general.LogDays = 5;
    doc.settings.general.EnableProtection = protection ? 1 : 0;
    doc.settings.adminPassword = adminPassword;
    for (const auto& [id, label, address] : devices) {
        auto r = std::make_unique<vg::config::CDeviceRecord>();
        r->identifier = id;
        r->Label = label;
        r->IPAddress = address;
        r->Username = "root";
        r->DefaultFtpPort = r->DefaultHttpPort = 1;
        r->FtpPort = 21;
        r->HttpPort = 80;
        r->driver = doc.drivers.FindByTypeName("fake four");
        for (int i = 0; i < 4; ++i) {
            auto& c = r->cameras[static_cast<size_t>(i)];
            c.Label = "Camera " + std::to_string(i + 1);
            c.DatabasePath = folder;
            c.Halfsize = 1;
            c.grid.Fill(true);
            c.schedules[vg::config::kRecordSchedule].push_back({i * 10, i * 10 + 5});
        }
        vg::config::CEventRecord event;
        event.name = "Door " + label;
        event.type = 0;
        event.input = 1;
        r->events.push_back({event});
        doc.devices.SetAt(std::move(r));
    }
    doc.settings.cells[0] = {devices.empty() ? "" : devices[0][0], 3};
    std::string error;
    ASSERT_TRUE(doc.Save(&error)) << error;
    if (protection && !adminPassword.empty()) {
        // The administrator password lives in the per-user profile.
        vg::UserProfile profile = vg::config::OpenUserProfile();
        profile.WriteString(vg::config::kGeneralSection, vg::config::kAdminPasswordKey, adminPassword);
    }
}

// Every settings file Steward writes.
inline const std::vector<std::string> kFiles = {"Vigilor2.ini", "Events.ini", "Regions.ini", "Record.sch",
                                                "Event.sch",    "Email.sch",  "Sms.sch",     "Sound.sch"};

inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& f : kFiles) files[f] = ReadFile(folder + f);
    return files;
}

}  // namespace stest
