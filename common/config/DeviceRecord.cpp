#include "common/config/DeviceRecord.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

#include "common/config/ConfigText.h"

namespace vg::config {

void MotionGrid::Fill(bool on) {
    cells.reset();
    if (on)
        for (int i = 0; i < kGridSize * kGridSize; ++i) cells.set(static_cast<size_t>(i));
}

CDeviceRecord::CDeviceRecord() = default;

std::string CDeviceRecord::GetAddress() const {
    return Format("%s:%d:%d", IPAddress.c_str(), GetFtpPort(), GetHttpPort());
}

int CDeviceRecord::GetCom1Driver() const { return driver && driver->IsPtzDevice() ? 1 : Com1Driver; }

int CDeviceRecord::GetPtzDriver(int i) const {
    return driver && driver->IsPtzDevice() ? 1 : cameras[static_cast<size_t>(i)].PtzDriver;
}

int CDeviceRecord::GetPtzAddress(int i) const {
    return driver && driver->IsPtzDevice() ? 1 : cameras[static_cast<size_t>(i)].PtzAddress;
}

void CDeviceRecord::SetBuiltInHead() {
    Com1Driver = 1;
    for (CameraSettings& c : cameras) {
        c.PtzDriver = 1;
        c.PtzAddress = 1;
    }
}

namespace {
int64_t AudioAgeFactor(int type) { return type == 1 ? 60 : type == 2 ? 1440 : 1; }
}  // namespace

int CDeviceRecord::AudioAgeMinutes() const {
    return static_cast<int>(std::clamp<int64_t>(int64_t(AudioAge) * AudioAgeFactor(AudioAgeType), INT32_MIN, INT32_MAX));
}

void CDeviceRecord::SetAudioAgeMinutes(int minutes) {
    const int64_t factor = AudioAgeFactor(AudioAgeType);
    if (minutes % factor != 0) AudioAgeType = 0;
    AudioAge = static_cast<int>(minutes / AudioAgeFactor(AudioAgeType));
}

int CDeviceRecord::CameraCount() const {
    if (!driver) return 0;
    return std::clamp(driver->NumberOfCameras(), 0, kMaxCameras);
}

int CDeviceRecord::PortDriverType(int i) const {
    switch (cameras[static_cast<size_t>(i)].PtzDriver) {
    case 1: return Com1Driver;
    case 2: return Com2Driver;
    default: return 0;
    }
}

bool CDeviceRecord::PaceAllows() {
    const std::time_t now = clock();
    // A time before the last command means the clock was set back: pace from the new time
    // rather than drop every command until the clock catches up.
    if (now >= lastPtzTime && now - lastPtzTime < 1) return false;
    lastPtzTime = now;
    return true;
}

int CDeviceRecord::OpenConnection(int i) const {
    const DriverExports* f = Fn();
    if (!f || !f->OpenConnection) return 0;
    return f->OpenConnection(GetAddress().c_str(), Password.c_str(), cameras[static_cast<size_t>(i)].Halfsize, i + 1);
}

int CDeviceRecord::GetImage(int i, unsigned char** buffer) const {
    const DriverExports* f = Fn();
    if (!f || !f->GetImage2) return 0;
    return f->GetImage2(GetAddress().c_str(), i + 1, buffer);
}

void CDeviceRecord::CloseConnection(int i) const {
    const DriverExports* f = Fn();
    if (f && f->CloseConnection2) f->CloseConnection2(GetAddress().c_str(), i + 1);
}

bool CDeviceRecord::HasPtzDrivers() const {
    const DriverExports* f = Fn();
    if (!f || !f->QueryPtzSupported) return false;
    std::vector<std::array<char, VG_HEAD_NAME_BYTES>> storage(20);
    std::vector<char*> names;
    for (auto& s : storage) names.push_back(s.data());
    return f->QueryPtzSupported(names.data()) > 0;
}

void CDeviceRecord::PtzCamera(int i, int pan, int tilt, int zoom) {
    const DriverExports* f = Fn();
    if (!f || !f->PTZCamera || !PaceAllows()) return;
    f->PTZCamera(GetAddress().c_str(), i + 1, PortDriverType(i), pan, tilt, zoom);
}

void CDeviceRecord::MoveCamera(int i, int code) {
    const DriverExports* f = Fn();
    if (!f || !f->MoveCamera2 || !PaceAllows()) return;
    f->MoveCamera2(GetAddress().c_str(), i + 1, code);
}

void CDeviceRecord::PanTiltCamera(int i, int x, int y) {
    const DriverExports* f = Fn();
    if (!f || !f->PanTiltCamera2 || !PaceAllows()) return;
    f->PanTiltCamera2(GetAddress().c_str(), i + 1, 0, x, y);
}

void CDeviceRecord::SetPanTiltDriver() const {
    const DriverExports* f = Fn();
    if (!f || !f->SetPanTiltDriver) return;
    // The three arrays every model reads: the head type on each serial port, then per camera
    // the serial port its head hangs on (PtzDriver: 0 none, 1, 2) and its unit on that bus.
    // The one-camera models read element 0 of the per-camera arrays.
    int portDriverTypes[kMaxCameras] = {Com1Driver, Com2Driver};
    int cameraPorts[kMaxCameras], cameraUnits[kMaxCameras];
    for (int i = 0; i < kMaxCameras; ++i) {
        cameraPorts[i] = cameras[static_cast<size_t>(i)].PtzDriver;
        cameraUnits[i] = cameras[static_cast<size_t>(i)].PtzAddress;
    }
    f->SetPanTiltDriver(GetAddress().c_str(), Username.c_str(), Password.c_str(), portDriverTypes, cameraPorts,
                        cameraUnits);
}

int CDeviceRecord::QueryPtzMoveAdvanced() const {
    const DriverExports* f = Fn();
    return f && f->QueryPtzMoveAdvanced ? f->QueryPtzMoveAdvanced() : 0;
}

int CDeviceRecord::HasPtzPosition() const {
    const DriverExports* f = Fn();
    return f && f->QueryPTZPos ? f->QueryPTZPos() : 0;
}

int CDeviceRecord::GetPtzPosition(int i, int& pan, int& tilt, int& zoom) const {
    const DriverExports* f = Fn();
    if (!f || !f->GetPTZPos) return 0;
    return f->GetPTZPos(GetAddress().c_str(), i + 1, PortDriverType(i), &pan, &tilt, &zoom);
}

int CDeviceRecord::IsAbsolutePtz(int i) const {
    const DriverExports* f = Fn();
    if (!f || !f->QueryIsAbsolute || cameras[static_cast<size_t>(i)].PtzDriver == 0) return 0;
    return f->QueryIsAbsolute(PortDriverType(i));
}

bool CDeviceRecord::QueryPresetPositions(int n, CPtzPresetList& list) const {
    const DriverExports* f = Fn();
    if (!f || !f->QueryPresetPositions) return false;
    constexpr int kNames = 25;
    // Buffers that hold every name whole, in any script: a name cut inside a letter would no
    // longer match the one its events and patrol were given.
    std::vector<std::array<char, VG_PRESET_NAME_BYTES>> storage(kNames);
    std::vector<char*> names;
    for (auto& s : storage) {
        s.fill('\0');
        names.push_back(s.data());
    }
    // The full address text: with the bare host the driver would use the default ports and
    // fail on a device that listens elsewhere.
    const int count = f->QueryPresetPositions(GetAddress().c_str(), n, kNames, names.data());
    if (count <= -1) return false;
    std::vector<std::string> found;
    for (int i = 0; i < std::min(count, kNames); ++i) {
        storage[static_cast<size_t>(i)].back() = '\0';
        found.emplace_back(storage[static_cast<size_t>(i)].data());
    }
    // The patrol keeps only the names that still name a preset, so it never points at nothing.
    for (const CPtzPreset& old : list.presets)
        if (std::find(found.begin(), found.end(), old.name) == found.end()) list.patrol.RemovePosition(old.name);
    // A preset the device still has keeps the events assigned to it: the list is replaced each
    // time the pan/tilt/zoom settings open, and would otherwise lose them on every OK.
    std::vector<CPtzPreset> replaced;
    for (const std::string& name : found) {
        replaced.emplace_back(name, 0, 0, 0, true);
        if (const CPtzPreset* old = list.FindByName(name)) replaced.back().events = old->events;
    }
    list.presets = std::move(replaced);
    return true;
}

void CDeviceRecord::MoveToPresetPosition(int n, const std::string& name) const {
    const DriverExports* f = Fn();
    if (f && f->MoveToPresetPosition) f->MoveToPresetPosition(GetAddress().c_str(), n, name.c_str());
}

int CDeviceRecord::ChangePassword(const std::string& newPassword) const {
    const DriverExports* f = Fn();
    if (!f || !f->ChangePassword) return 0;
    return f->ChangePassword(GetAddress().c_str(), Username.c_str(), Password.c_str(), newPassword.c_str());
}

// ---------------------------------------------------------------------------------------------

unsigned CDeviceMap::Bucket(const std::string& identifier) {
    uint32_t h = 0;
    for (unsigned char c : identifier) h = h * 33u + c;
    return h % kBuckets;
}

CDeviceRecord* CDeviceMap::SetAt(std::unique_ptr<CDeviceRecord> record) {
    auto& bucket = buckets_[Bucket(record->identifier)];
    for (auto& existing : bucket) {
        if (existing->identifier == record->identifier) {
            existing = std::move(record);
            return existing.get();
        }
    }
    List(record->identifier);
    bucket.insert(bucket.begin(), std::move(record));
    return bucket.front().get();
}

void CDeviceMap::List(const std::string& identifier) {
    if (listedIds_.insert(identifier).second) listed_.push_back(identifier);
}

void CDeviceMap::Keep(KeptDevice kept) {
    List(kept.identifier);
    kept_.push_back(std::move(kept));
}

CDeviceRecord* CDeviceMap::Reenter(const CDeviceRecord* record, const std::string& former) {
    std::unique_ptr<CDeviceRecord> taken = Detach(record);
    if (!taken) return nullptr;
    const std::string& now = taken->identifier;
    if (now != former && listedIds_.count(former)) {
        // The new identifier takes the former's place; where it stood before, it goes.
        if (listedIds_.count(now)) std::erase(listed_, now);
        std::replace(listed_.begin(), listed_.end(), former, now);
        listedIds_.erase(former);
        listedIds_.insert(now);
    }
    if (now != former)
        for (auto& [file, notes] : notes_) notes.RenameSections(former, now);
    return SetAt(std::move(taken));
}

const FileNotes* CDeviceMap::FindNotes(const std::string& fileName) const {
    const auto it = notes_.find(fileName);
    return it == notes_.end() ? nullptr : &it->second;
}

const std::vector<UnownedSection>* CDeviceMap::FindUnowned(const std::string& fileName) const {
    const auto it = unowned_.find(fileName);
    return it == unowned_.end() ? nullptr : &it->second;
}

std::vector<CDeviceMap::Listed> CDeviceMap::InListOrder() const {
    // Looked up through hash maps: a file may list tens of thousands of devices.
    std::unordered_map<std::string, CDeviceRecord*> records;
    for (CDeviceRecord* r : Records()) records.emplace(r->identifier, r);
    std::unordered_map<std::string, const KeptDevice*> kept;
    for (const KeptDevice* k : KeptToWrite()) kept.emplace(k->identifier, k);
    std::vector<Listed> out;
    for (const std::string& id : listed_) {
        if (auto r = records.find(id); r != records.end()) {
            out.push_back({r->second, nullptr});
            records.erase(r);
        } else if (auto k = kept.find(id); k != kept.end()) {
            out.push_back({nullptr, k->second});
            kept.erase(k);
        }
    }
    // Kept devices put into the list directly (Kept()) come last.
    for (const KeptDevice* k : KeptToWrite())
        if (kept.erase(k->identifier)) out.push_back({nullptr, k});
    return out;
}

CDeviceRecord* CDeviceMap::Lookup(const std::string& identifier) const {
    for (const auto& r : buckets_[Bucket(identifier)])
        if (r->identifier == identifier) return r.get();
    return nullptr;
}

bool CDeviceMap::RemoveKey(const std::string& name) {
    // Callers pass the record's own identifier, which the erase below frees: work on a copy.
    const std::string identifier = name;
    auto& bucket = buckets_[Bucket(identifier)];
    const auto before = bucket.size();
    std::erase_if(bucket, [&](const auto& r) { return r->identifier == identifier; });
    // Added again, it comes last, as any device added; a kept device of that name keeps its place.
    if (bucket.size() != before && !FindKept(identifier) && listedIds_.erase(identifier)) std::erase(listed_, identifier);
    return bucket.size() != before;
}

std::unique_ptr<CDeviceRecord> CDeviceMap::Detach(const CDeviceRecord* record) {
    for (auto& bucket : buckets_) {
        for (auto it = bucket.begin(); it != bucket.end(); ++it) {
            if (it->get() != record) continue;
            std::unique_ptr<CDeviceRecord> taken = std::move(*it);
            bucket.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void CDeviceMap::RemoveAll() {
    for (auto& b : buckets_) b.clear();
    kept_.clear();
    notes_.clear();
    unowned_.clear();
    listed_.clear();
    listedIds_.clear();
}

const KeptDevice* CDeviceMap::FindKept(const std::string& identifier) const {
    for (const KeptDevice& k : kept_)
        if (k.identifier == identifier) return &k;
    return nullptr;
}

std::vector<const KeptDevice*> CDeviceMap::KeptToWrite() const {
    std::vector<const KeptDevice*> out;
    for (const KeptDevice& k : kept_)
        if (!Lookup(k.identifier)) out.push_back(&k);
    return out;
}

int CDeviceMap::GetCount() const {
    size_t n = 0;
    for (const auto& b : buckets_) n += b.size();
    return static_cast<int>(n);
}

std::vector<CDeviceRecord*> CDeviceMap::Records() const {
    std::vector<CDeviceRecord*> out;
    for (const auto& b : buckets_)
        for (const auto& r : b) out.push_back(r.get());
    return out;
}

}  // namespace vg::config
