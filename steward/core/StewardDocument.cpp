#include "steward/core/StewardDocument.h"

#include <cctype>

namespace steward {

using namespace vg::config;

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

CStewardDocument::CStewardDocument(std::string programFolder, vg::UserProfile* profile)
    : programFolder_(std::move(programFolder)), profile_(profile) {
    settings.general.LogPath = programFolder_ + "Log";
}

CStewardDocument::~CStewardDocument() { Release(); }

int CStewardDocument::LoadDrivers() {
    devices.RemoveAll();
    return drivers.LoadAll(programFolder_);
}

void CStewardDocument::Load() {
    warnings_.clear();
    auto keep = [this](const LoadReport& r) { warnings_.insert(warnings_.end(), r.warnings.begin(), r.warnings.end()); };
    keep(LoadMainSettings(FilePath(kMainSettingsFile), drivers.Lookup(), MainSettingsDefaults::Steward(programFolder_),
                          settings, devices, profile_));
    keep(LoadScheduleFiles(programFolder_, devices));
    keep(LoadRegionsFile(FilePath(kRegionsFile), devices));
    keep(LoadEventsFile(FilePath(kEventsFile), devices));
}

bool CStewardDocument::SaveMainSettings(std::string* error) {
    return vg::config::SaveMainSettings(FilePath(kMainSettingsFile), settings, devices, profile_, error);
}

bool CStewardDocument::Save(std::string* error) {
    std::string all;
    auto step = [&all](bool ok, const std::string& reason) {
        if (ok) return;
        if (!all.empty()) all += "\n";
        all += reason;
    };
    std::string e1, e2, e3, e4;
    step(SaveMainSettings(&e1), e1);
    step(SaveScheduleFiles(programFolder_, devices, &e2), e2);
    step(SaveRegionsFile(FilePath(kRegionsFile), devices, &e3), e3);
    step(SaveEventsFile(FilePath(kEventsFile), devices, &e4), e4);
    if (error) *error = all;
    return all.empty();
}

CStewardDocument::WorkGuard::WorkGuard(CStewardDocument& doc) : doc_(doc) {
    std::lock_guard lock(doc_.workMutex_);
    ++doc_.running_;
}

CStewardDocument::WorkGuard::~WorkGuard() {
    std::lock_guard lock(doc_.workMutex_);
    if (--doc_.running_ == 0) doc_.workDone_.notify_all();
}

void CStewardDocument::Release() {
    {
        // Device calls end by their own time-outs, so this wait is bounded.
        std::unique_lock lock(workMutex_);
        workDone_.wait(lock, [this] { return running_ == 0; });
    }
    devices.RemoveAll();
    drivers.UnloadAll();
}

void CStewardDocument::ClearMonitorCells(const CDeviceRecord& record, bool all) {
    const int count = record.CameraCount();
    for (auto& cell : settings.cells) {
        if (cell.device != record.identifier) continue;
        if (all || cell.camera >= count) cell = MonitorCell{};
    }
}

CDeviceRecord* CStewardDocument::FindDeviceByLabel(const std::string& label, const CDeviceRecord* except) const {
    for (CDeviceRecord* r : devices.Records())
        if (r != except && EqualNoCase(r->Label, label)) return r;
    return nullptr;
}

}  // namespace steward
