#pragma once
// Shared pieces of Steward's tests (every area may use them): one QApplication, a private
// program folder with drivers in "Devices/", private runtime and settings folders, Steward's
// language library, and the recording message presenter.
#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/config/DeviceRecord.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/LanguageLibrary.h"
#include "platform/tests/TempFolder.h"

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

}  // namespace stest
