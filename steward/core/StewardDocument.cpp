#include "steward/core/StewardDocument.h"

#include <cctype>

#include "platform/Utf8Text.h"

namespace steward {

using namespace vg::config;

bool EqualNoCase(const std::string& a, const std::string& b) {
    // The letters of each name as both programs match names (vg::SettingsNameKey), and then
    // their ASCII letter case ignored: a name is refused when it differs only so from another.
    const std::string x = vg::SettingsNameKey(a), y = vg::SettingsNameKey(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i])))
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
    damaged_.clear();
    unread_ = 0;
    auto keep = [this](const LoadReport& r, unsigned set, const char* name) {
        warnings_.insert(warnings_.end(), r.warnings.begin(), r.warnings.end());
        if (!r.damaged) return;
        unread_ |= set;
        // Say what stands in the file's place: what could be read from it, or the defaults.
        damaged_.push_back(std::string(name) + ": " + r.damage +
                           (r.contentUsed ? " (what could be read from it is shown)" : " (defaults are shown in its place)"));
        warnings_.push_back(damaged_.back());
    };
    keep(LoadMainSettings(FilePath(kMainSettingsFile), drivers.Lookup(), MainSettingsDefaults::Steward(programFolder_),
                          settings, devices, profile_),
         kMainFileSet, kMainSettingsFile);
    keep(LoadScheduleFiles(programFolder_, devices), kScheduleFileSet, "Schedule files");
    keep(LoadRegionsFile(FilePath(kRegionsFile), devices), kRegionsFileSet, kRegionsFile);
    keep(LoadEventsFile(FilePath(kEventsFile), devices), kEventsFileSet, kEventsFile);
    // The per-user store is never replaced: its writes are refused while it stays as it is.
    if (profile_)
        if (const std::string why = profile_->Damage(); !why.empty()) {
            damaged_.push_back(profile_->Path() + ": " + why + " (what could be read from it is shown; it is not written to)");
            warnings_.push_back(damaged_.back());
        }
}

bool CStewardDocument::MayReplace(unsigned sets) {
    // Without the main settings file the device list is unknown: the other files go with it.
    if (unread_ & kMainFileSet) sets = kAllFileSets;
    const unsigned asked = unread_ & sets;
    if (asked == 0) return true;
    if ((asked & ~declined_) == 0) return false;
    std::string names;
    auto add = [&](unsigned set, const std::string& name) {
        if (!(asked & set)) return;
        if (!names.empty()) names += ", ";
        names += name;
    };
    add(kMainFileSet, kMainSettingsFile);
    add(kScheduleFileSet, "Record.sch, Event.sch, Email.sch, Sms.sch, Sound.sch");
    add(kRegionsFileSet, kRegionsFile);
    add(kEventsFileSet, kEventsFile);
    if (!confirmReplace || !confirmReplace(names)) {
        declined_ |= asked;
        return false;
    }
    unread_ &= ~asked;
    return true;
}

bool CStewardDocument::WriteMainSettings(std::string* error) {
    // Left as it is by the administrator's answer: nothing failed.
    if (!MayReplace(kMainFileSet)) return true;
    return vg::config::SaveMainSettings(FilePath(kMainSettingsFile), settings, devices, profile_, error);
}

bool CStewardDocument::SaveMainSettings(std::string* error) {
    declined_ = 0;
    return WriteMainSettings(error);
}

bool CStewardDocument::Save(std::string* error) {
    std::string all;
    auto step = [&all](bool ok, const std::string& reason) {
        if (ok) return;
        if (!all.empty()) all += "\n";
        all += reason;
    };
    std::string e1, e2, e3, e4;
    declined_ = 0;
    step(WriteMainSettings(&e1), e1);
    if (MayReplace(kScheduleFileSet)) step(SaveScheduleFiles(programFolder_, devices, &e2), e2);
    if (MayReplace(kRegionsFileSet)) step(SaveRegionsFile(FilePath(kRegionsFile), devices, &e3), e3);
    if (MayReplace(kEventsFileSet)) step(SaveEventsFile(FilePath(kEventsFile), devices, &e4), e4);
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
