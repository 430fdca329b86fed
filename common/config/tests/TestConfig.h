#pragma once
// Shared fixtures of the configuration tests: a temporary program folder, drivers that only state
// facts, and the small and full configurations the golden files were written for.
#include <map>
#include <memory>
#include <string>

#include "common/config/DeviceRecord.h"
#include "common/config/MainSettings.h"

namespace vg::config::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }  // ends in "/"
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
std::string Golden(const std::string& set, const std::string& name);

class FakeFacts : public DriverFacts {
public:
    FakeFacts(int id, int cameras, bool ptz = false) : id_(id), cameras_(cameras), ptz_(ptz) {}
    int DeviceId() const override { return id_; }
    int NumberOfCameras() const override { return cameras_; }
    bool IsPtzDevice() const override { return ptz_; }
    std::string TypeName() const override { return "FAKE " + std::to_string(id_); }

private:
    int id_, cameras_;
    bool ptz_;
};

// The drivers of both configurations, by model number.
class FakeDrivers {
public:
    FakeDrivers();
    DriverLookup Lookup() const;
    const FakeFacts* Get(int id) const;

private:
    std::map<int, std::unique_ptr<FakeFacts>> drivers_;
};

struct Configuration {
    MainSettings settings;
    CDeviceMap devices;
};

void BuildSmall(const FakeDrivers& drivers, Configuration& config);
void BuildFull(const FakeDrivers& drivers, Configuration& config);

// Writes every file of the configuration into the folder; fails the test on an error.
void SaveAll(const Configuration& config, const std::string& folder);
// Reads every file of the folder the way the administration program does.
void LoadAll(const FakeDrivers& drivers, const std::string& folder, Configuration& config);

}  // namespace vg::config::test
