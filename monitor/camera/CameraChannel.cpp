#include "monitor/camera/CameraChannel.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/imagedb/CameraFolders.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "common/imagedb/ImageStore.h"
#include "monitor/camera/IpixLibrary.h"
#include "monitor/core/CommandThread.h"
#include "platform/FileOps.h"
#include "platform/LanguageLibrary.h"
#include "platform/Utf8Text.h"

namespace fs = std::filesystem;

CCameraChannel::CCameraChannel() : m_presets(vg::LoadResString(camera_text::kEmptyPreset)) {
    // The listen thread wakes once more than 1024 bytes wait and drains to below 200; the
    // driver announces its own chunk size when its audio starts.
    m_audioQueue.SetHighMark(1024);
    m_audioQueue.SetLowMark(200);
    m_audioQueue.SetChunkSize(200);
}

CCameraChannel::~CCameraChannel() {
    DestroyIpixView();
    StopAudio();
    CloseDatabase();
}

// --- Settings --------------------------------------------------------------------------------

void CCameraChannel::LoadSettings(const std::string& programFolder, const std::string& section, int camera,
                                  const CDeviceDriver* driver) {
    const vg::ProfileFile ini = vg::ProfileFile::Load(programFolder + "Vigilor2.ini");
    const vg::ProfileFile regions = vg::ProfileFile::Load(programFolder + "Regions.ini");
    LoadSettings(ini, regions, programFolder, section, camera, driver);
}

void CCameraChannel::LoadSettings(const vg::ProfileFile& ini, const vg::ProfileFile& regions,
                                  const std::string& programFolder, const std::string& section, int camera,
                                  const CDeviceDriver* driver) {
    m_programFolder = programFolder;
    m_section = section;
    m_camera = camera;
    m_driver = driver;
    m_settings = vg::ReadCameraSettings(ini, regions, section, camera);
    m_motion = m_settings.Motion();

    // Output entries name actions of the main window's list ("Events.ini"); every entry holding the
    // same letters is taken, in whichever encoding each file holds the name.
    m_manualOutputs.clear();
    m_motionOutputs.clear();
    auto resolve = [this](const std::vector<std::string>& names, std::vector<COutputAction*>* into) {
        if (!m_outputs) return;
        for (const auto& name : names)
            for (const auto& action : *m_outputs)
                if (action && vg::SameSettingsName(action->GetName(), name)) into->push_back(action.get());
    };
    resolve(m_settings.outputsManual, &m_manualOutputs);
    resolve(m_settings.outputsMotion, &m_motionOutputs);

    m_presets = vg::config::CPtzPresetList(vg::LoadResString(camera_text::kEmptyPreset));
    vg::config::IniIndex index(ini);
    m_presets.ReadIni(index, section, camera, vg::config::PtzReadDefaults::Recorder());
    m_schedule.Load(programFolder, section, camera);
    // The camera's audio folder (its database folder) with all its parents; never relative to
    // whatever the current folder is.
    if (!m_settings.databasePath.empty() && m_settings.databasePath.front() == '/')
        vg::CreateFolderTree(m_settings.AudioFolder(section, camera));
}

// --- Driver ----------------------------------------------------------------------------------

int CCameraChannel::GetImage(unsigned char** jpeg) {
    if (!m_driver || !m_driver->pfnGetImage2) return 0;
    return m_driver->pfnGetImage2(m_settings.address.c_str(), m_camera, jpeg);
}

void CCameraChannel::OpenConnection() {
    if (m_driver && m_driver->pfnOpenConnection)
        m_driver->pfnOpenConnection(m_settings.address.c_str(), m_settings.password.c_str(), m_settings.halfsize,
                                    m_camera);
}

void CCameraChannel::CloseConnection() {
    if (m_driver && m_driver->pfnCloseConnection2) m_driver->pfnCloseConnection2(m_settings.address.c_str(), m_camera);
}

bool CCameraChannel::PtzAllowed() {
    const std::time_t now = std::time(nullptr);
    // A clock set back must not block the commands until it catches up again.
    if (now >= m_lastPtzTime && now - m_lastPtzTime < 1) return false;
    m_lastPtzTime = now;
    return true;
}

void CCameraChannel::MoveCamera(int direction) {
    if (!m_driver || !m_driver->pfnPanTiltCamera2 || !m_driver->pfnMoveCamera2 || !PtzAllowed()) return;
    m_driver->pfnMoveCamera2(m_settings.address.c_str(), m_camera, direction);
}

void CCameraChannel::PanTilt(int a, int b) {
    if (!m_driver || !m_driver->pfnPanTiltCamera2 || !capturing.load() || m_settings.ptzDriver <= 0) return;
    if (!m_driver->pfnQueryIsAbsolute || !m_driver->pfnQueryIsAbsolute(m_settings.ptzDriver)) return;
    if (!PtzAllowed()) return;
    m_driver->pfnPanTiltCamera2(m_settings.address.c_str(), m_camera, m_settings.ptzDriver, a, b);
}

void CCameraChannel::Ptz(int presetIndex) {
    if (!m_driver || !m_driver->pfnPTZCamera || presetIndex < 0 || presetIndex >= m_presets.GetCount()) return;
    const auto& preset = m_presets.GetAt(presetIndex);
    // An emptied slot keeps the empty-slot text as its name; it has no label and no position.
    if (preset.name.empty() || GetPresetLabel(presetIndex).empty() || !PtzAllowed()) return;
    m_driver->pfnPTZCamera(m_settings.address.c_str(), m_camera, m_settings.ptzDriver, preset.pan, preset.tilt,
                           preset.zoom);
    m_currentZoom = preset.zoom;
}

void CCameraChannel::Zoom(int z) {
    if (m_driver && m_driver->pfnZoomCamera2) m_driver->pfnZoomCamera2(m_settings.address.c_str(), m_camera, 0, z);
}

CCameraChannel::PresetMove CCameraChannel::GotoPreset(const std::string& presetName) {
    if (!m_driver || !m_driver->pfnPTZCamera || !m_driver->pfnMoveToPresetPosition || !PtzAllowed())
        return PresetMove::NotSent;
    // The full address like every other call: a device on other ports than 21 and 80 is reached
    // on its own.
    return m_driver->pfnMoveToPresetPosition(m_settings.address.c_str(), m_camera, presetName.c_str()) != 0
               ? PresetMove::Moved
               : PresetMove::Failed;
}

bool CCameraChannel::IsIpixView() const { return m_settings.ipixEnabled != 0 && m_ipix && m_ipix->IsLoaded(); }

int CCameraChannel::CreateIpixView(void* window, int width, int height) {
    DestroyIpixView();
    if (!m_ipix || !m_ipix->createInstance) return 0;
    m_ipixInstance = m_ipix->createInstance(window, width, height, m_settings.ipixCx, m_settings.ipixCy,
                                            m_settings.ipixRx, m_settings.ipixRy);
    return m_ipixInstance ? 1 : 0;
}

void CCameraChannel::DestroyIpixView() {
    if (m_ipix && m_ipix->deleteInstance && m_ipixInstance) m_ipix->deleteInstance(m_ipixInstance);
    m_ipixInstance = nullptr;
}

int CCameraChannel::MoveIpixView(int direction) {
    if (!m_ipix || !m_ipix->moveCameraView || !m_ipixInstance) return 0;
    return m_ipix->moveCameraView(m_ipixInstance, direction);
}

bool CCameraChannel::IsAudioAvailable() const {
    return m_driver && m_driver->hasAudio && m_settings.audioSupport != 0 && m_camera == 1;
}

void CCameraChannel::StartAudio() {
    // Starts and stops come from the audio switch's worker and from the capture thread.
    std::lock_guard<std::mutex> lock(m_audioLock);
    if (!IsAudioAvailable()) return;
    if (!m_audioArchive.IsOpen()) {
        // The recorder prunes its audio by age; a negative age (a damaged setting) keeps
        // everything rather than deleting all of it.
        m_audioArchive.SetPruningDisabled(m_settings.audioAgeMins < 0);
        // Without a database root the camera keeps no audio either.
        const std::string folder = m_settings.AudioFolder(m_section, m_camera);
        if (folder.empty() || !m_audioArchive.Open(folder, false)) {
            m_settings.audioSupport = 0;
            return;
        }
        // Readers of the archive (the playback library) learn from the header that a writer
        // with audio switched on holds it.
        m_audioArchive.SetWriterFlag(uint32_t(m_settings.audioSupport));
        m_audioArchive.SetMaxAge(vg::SysTimeSpan(0, 0, m_settings.audioAgeMins, 0, 0));
    }
    if (!m_audioStarted.load() && m_driver->pfnStartAudio) {
        m_driver->pfnStartAudio(m_audioQueue.Sink(), m_settings.address.c_str(), m_settings.password.c_str(), 1);
        m_audioStarted = true;
    }
}

void CCameraChannel::StopAudio() {
    std::lock_guard<std::mutex> lock(m_audioLock);
    // The started flag first: after the shutdown the driver record is gone, and a stopped
    // camera must not look at it again.
    if (!m_audioStarted.load() || !IsAudioAvailable()) return;
    if (m_driver->pfnStopAudio) m_driver->pfnStopAudio(m_settings.address.c_str(), 1);
    m_audioStarted = false;
    m_audioArchive.Close();
}

// --- Image database ------------------------------------------------------------------------------

int CCameraChannel::OpenDatabase() {
    std::lock_guard<std::mutex> lock(m_dbLock);
    auto db = std::make_unique<vg::ImageDatabase>();
    db->SetPath(m_settings.databasePath, m_camera, m_section);
    // The channel records into this database: it holds the writer's claim from now on, recording
    // or not (a camera waiting for its schedule, stopped by hand), so that Steward cannot move or
    // delete the files under it. Should another handle hold it now, the first add tries again;
    // but while Steward moves the database, what the camera recorded would stay behind in the
    // folder the move empties: the camera does not start then, and says why.
    uint32_t claim = vg::kStoreOk;
    // A path the index library cannot take fails inside it with nothing said: say it here. A
    // root the settings give that cannot be used whole is refused the same way, and named in the
    // log once.
    const bool refused = !m_settings.databaseRootRefusal.empty();
    const bool fits = !refused && vg::IndexPathFits(db->GetFilePath());
    if ((refused || !fits) && !std::exchange(m_rootRefusalSaid, true)) {
        if (const auto& report = vg::ImageDbEnv::Current().report)
            report(m_settings.LogPrefix() + ": " +
                   (refused ? m_settings.databaseRootRefusal
                            : "the database " + vg::PrintableText(db->GetFilePath(), 1024) +
                                  " cannot be opened: its path is " + std::to_string(vg::IndexPathBytes(db->GetFilePath())) +
                                  " bytes long (at most " + std::to_string(vg::kMaxIndexPathBytes) +
                                  ") or a folder name in it longer than " + std::to_string(vg::kMaxNameBytes) + " bytes"));
    }
    // An archive that a kill stopped is finished before the camera writes into the folder again.
    errno = 0;
    const bool opened =
        !m_settings.databasePath.empty() && fits && db->FinishArchive() && db->Open(0, 1);
    // A database that cannot be made for want of room (a new camera while another program fills
    // the disk, or one whose file system has no inode left) is no fault of its own: the camera
    // tries again, as one it could not reach does, and records once there is room.
    // A database the open found damaged (an interrupted rebuild, a broken index) needs its repair,
    // however full its disk is.
    const unsigned onDisk = opened || !fits || m_settings.databasePath.empty() ||
                                    db->GetOpenStatus() == vg::kStoreDamaged
                                ? 0
                                : DiskFailureOfOpen(errno);
    const bool beingMoved =
        opened && !db->HoldWriterClaim(&claim) && claim == vg::kStoreBusy &&
        vg::KindOfPath(vg::DatabaseMoveJournalPath(m_programFolder, m_section + "_" + std::to_string(m_camera))) !=
            vg::PathKind::Missing;
    if (!opened || beingMoved) {
        // A database whose repair did not finish, on a folder that cannot be written, is neither
        // recorded into nor repaired there: the tile says that, not merely that it is unavailable.
        const bool unrepairable = !opened && db->GetOpenStatus() == vg::kStoreDamaged && db->UnrepairableHere() != 0;
        m_databaseFailure = !fits           ? camera_text::kDatabasePathTooLong
                            : onDisk        ? onDisk
                            : unrepairable ? camera_text::kDatabaseUnrepairable
                                            : camera_text::kDatabaseUnavailable;
        {
            std::lock_guard<std::mutex> status(m_statusLock);
            m_statusText = vg::LoadResString(m_databaseFailure);
        }
        startPending = false;
        errorState = onDisk ? kInError : kDatabaseFailed;
        threadEnded = true;
        m_database.reset();
        return 0;
    }
    // Refused while the index cannot be opened for writing (a full disk): stored at the first
    // store that makes this handle the writer.
    m_databaseSettingsStored = StoreDatabaseSettingsLocked(*db);
    m_database = std::move(db);
    m_syncLossesSeen = 0;  // the new handle counts from 0
    return 1;
}

unsigned CCameraChannel::DiskFailureOfOpen(int error) const {
    // The file system the database lives on: that of its folder, or of the nearest folder above
    // it that is there (the folder is made by the open).
    std::error_code ec;
    fs::path folder = fs::path(m_settings.databasePath) / (m_section + "_" + std::to_string(m_camera));
    struct statvfs vfs {};
    bool asked = false;
    for (int up = 0; up < 64 && !folder.empty(); ++up) {
        if (::statvfs(folder.c_str(), &vfs) == 0) {
            asked = true;
            break;
        }
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    // An inode table that is full refuses every new file with ENOSPC, though blocks are free.
    if (asked && vfs.f_files > 0 && vfs.f_favail == 0) return camera_text::kDatabaseNoInodes;
    if (asked && double(vfs.f_bavail) * double(vfs.f_frsize) < 1048576.0) return camera_text::kDatabaseDiskFull;
    if (error == ENOSPC || error == EDQUOT) return camera_text::kDatabaseDiskFull;
    return 0;
}

std::optional<vg::SysTimeSpan> CCameraChannel::AgeLimit() const {
    const int limit = m_settings.dbLimitCount;
    switch (m_settings.dbLimitType) {
        case 1: return vg::SysTimeSpan(0, 0, limit, 0, 0);
        case 2: return vg::SysTimeSpan(0, limit, 0, 0, 0);
        case 3: return vg::SysTimeSpan(limit, 0, 0, 0, 0);
        default: return std::nullopt;
    }
}

bool CCameraChannel::StoreLimitsLocked(vg::ImageDatabase& db) {
    const int limit = m_settings.dbLimitCount;
    const uint32_t hold = m_diskHold;
    if (const std::optional<vg::SysTimeSpan> span = AgeLimit()) {
        // An age limit carries its cap of images; the hold is a smaller cap beside the age.
        return (hold != 0 ? db.SetLimitAgeAndCount(*span, std::min<uint32_t>(hold, 600000)) : db.SetLimitAge(*span)) != 0;
    }
    uint32_t count = uint32_t(limit);  // 0: no count limit
    if (hold != 0 && (count == 0 || hold < count)) count = hold;
    return db.SetLimitCount(count) != 0;
}

bool CCameraChannel::StoreDatabaseSettingsLocked(vg::ImageDatabase& db) {
    const bool stored = StoreLimitsLocked(db);
    const int flags = db.SetInfoFlags(m_settings.dbSaveMode == 2 ? 0 : 1, uint32_t(m_settings.dbPreSecs));
    return stored && flags != 0;
}

uint32_t CCameraChannel::DiskHold() const {
    std::lock_guard<std::mutex> lock(m_dbLock);
    return m_diskHold;
}

bool CCameraChannel::LiftDiskHold() {
    std::lock_guard<std::mutex> lock(m_dbLock);
    if (m_diskHold == 0) return false;
    m_diskHold = 0;
    if (m_database) {
        // A handle that is not the writer yet (opened on a full disk) is refused: the first store
        // that makes it the writer stores the limit then.
        m_databaseSettingsStored = StoreDatabaseSettingsLocked(*m_database);
        return true;
    }
    // A camera that does not record now: its database gets the limit at once, so that it does
    // not keep the hold's count until the camera's next start. One that cannot be opened for it
    // gets it at that start.
    if (m_settings.databasePath.empty()) return true;
    vg::ImageDatabase db;
    db.SetPath(m_settings.databasePath, m_camera, m_section);
    if (db.Open(0, 0)) {
        StoreLimitsLocked(db);
        db.Close();
    }
    return true;
}

void CCameraChannel::CloseDatabase() {
    std::lock_guard<std::mutex> lock(m_dbLock);
    if (m_database) m_database->Close();
    m_database.reset();
}

bool CCameraChannel::IsDatabaseOpen() const {
    std::lock_guard<std::mutex> lock(m_dbLock);
    return m_database != nullptr;
}

int CCameraChannel::StoreImage(const uint8_t* jpeg, uint32_t length, uint32_t count) {
    return StoreFrame(jpeg, length, count).stored ? 1 : 0;
}

CCameraChannel::StoreResult CCameraChannel::StoreFrame(const uint8_t* jpeg, uint32_t length, uint32_t count,
                                                       StoreClock::time_point now) {
    StoreResult result;
    if (m_settings.dbSaveMode == 1) return result;
    std::lock_guard<std::mutex> lock(m_dbLock);
    NoteWriteLocked(length, now);
    const signed char marked = vg::IsMotion(count, m_settings.motionSensitivity) ? 1 : 0;
    errno = 0;
    const bool stored = m_database && m_database->AddImage(jpeg, length, nullptr, count, marked);
    const int error = errno;
    if (stored && !m_databaseSettingsStored) m_databaseSettingsStored = StoreDatabaseSettingsLocked(*m_database);
    // A failed sync lost images whose adds had succeeded: a store failure all the same.
    const uint32_t losses = m_database ? m_database->GetSyncLossCount() : 0;
    const bool lost = losses != m_syncLossesSeen;
    m_syncLossesSeen = losses;
    if (stored && !lost) {
        m_storedBytes += length;
        // The tile shows at once that storing works (after a loss, only once it has worked for
        // a while: the lost images are not back); the log and the alerts wait until it has
        // worked for a while.
        if (m_storeInError && (!m_storeLoss || now - m_lastStoreFailure >= kStoredAgainAfter)) {
            m_storeInError = false;
            int expected = kInError;
            errorState.compare_exchange_strong(expected, kWorking);
        }
        m_lastFault = StoreFault::kNone;
        if (storeFailed.load() && now - m_lastStoreFailure >= kStoredAgainAfter) {
            result.change = StoreChange::kStoredAgain;
            result.text = camera_text::kStoreRestored;
        }
        return result;
    }
    const StoreFault fault = (stored || !m_database) ? StoreFault::kOther : ClassifyStoreFault(error, length);
    const unsigned text = stored                              ? camera_text::kStoreFailedImagesLost
                          : fault == StoreFault::kDiskFull    ? camera_text::kStoreFailedDiskFull
                          : fault == StoreFault::kNotWritable ? camera_text::kStoreFailedNotWritable
                                                              : camera_text::kStoreFailed;
    // The cut is the disk-space work's: the capture thread only asks for it.
    if (fault == StoreFault::kDiskFull) cutWanted = true;
    m_lastFault = fault;
    m_lastStoreFailure = now;
    m_storeInError = true;
    m_storeLoss = lost;
    errorState = kInError;
    {
        std::lock_guard<std::mutex> status(m_statusLock);
        m_statusText = vg::LoadResString(text);
    }
    result.stored = stored;
    result.text = text;
    if (!storeFailed.load()) result.change = StoreChange::kNowFailing;
    return result;
}

CCameraChannel::StoreFault CCameraChannel::ClassifyStoreFault(int error, uint32_t length) const {
    if (error == ENOSPC || error == EDQUOT) return StoreFault::kDiskFull;
    if (error == EROFS || error == EACCES || error == EPERM) return StoreFault::kNotWritable;
    // The engine may not leave the write's error behind: the file system of the database says.
    const std::string folder = m_database->GetFilePath().substr(0, m_database->GetFilePath().rfind('/') + 1);
    struct statvfs vfs {};
    if (!folder.empty() && ::statvfs(folder.c_str(), &vfs) == 0) {
        if (vfs.f_flag & ST_RDONLY) return StoreFault::kNotWritable;
        if (double(vfs.f_bavail) * double(vfs.f_frsize) < double(length) + 1048576.0) return StoreFault::kDiskFull;
    }
    if (!folder.empty() && ::access(folder.c_str(), W_OK) != 0) return StoreFault::kNotWritable;
    return StoreFault::kOther;
}

void CCameraChannel::NoteWriteLocked(uint32_t length, StoreClock::time_point now) {
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    RateSlot& slot = m_rate[size_t(second % kRateSeconds)];
    if (slot.second != second) slot = RateSlot{second, 0, 0};
    slot.bytes += length;
    slot.images += 1;
}

CCameraChannel::WriteRate CCameraChannel::RecentWriteRate(StoreClock::time_point now) const {
    std::lock_guard<std::mutex> lock(m_dbLock);
    return RateLocked(now);
}

CCameraChannel::WriteRate CCameraChannel::RateLocked(StoreClock::time_point now) const {
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    uint64_t bytes = 0, images = 0;
    int64_t first = second;
    for (const RateSlot& slot : m_rate)
        if (slot.second >= 0 && slot.second <= second && second - slot.second < kRateSeconds) {
            bytes += slot.bytes;
            images += slot.images;
            first = std::min(first, slot.second);
        }
    // Over the seconds seen so far (a camera that started 5 s ago has no minute behind it),
    // the current second counted whole.
    const double span = double(second - first + 1);
    return WriteRate{double(bytes) / span, double(images) / span};
}

bool CCameraChannel::GetLatestImage(std::vector<uint8_t>* out) {
    std::lock_guard<std::mutex> lock(m_dbLock);
    if (!m_database || !m_database->MoveLast(true)) return false;
    const uint8_t* data = m_database->GetImageData();
    const uint32_t size = m_database->GetImageSize();
    if (!data || size == 0) return false;
    out->assign(data, data + size);
    return true;
}

uint32_t CCameraChannel::QueryDatabase() {
    std::lock_guard<std::mutex> lock(m_dbLock);
    if (m_database) return m_database->QueryOrdinal20();
    vg::ImageDatabase db;
    db.SetPath(m_settings.databasePath, m_camera, m_section);
    if (!db.Open(0, 0)) return 0;
    const uint32_t result = db.QueryOrdinal20();
    db.Close();
    return result;
}

namespace {
// The image files of the database at indexPath: whether there is one (an index lost beside its
// images is a database that cannot be cut, not one that does not exist) and what they take on
// the disk (holes of cut records take nothing).
struct ImageFiles {
    bool any = false;
    uint64_t bytes = 0;
};
ImageFiles ImageFilesOf(const std::string& indexPath) {
    const fs::path index(indexPath);
    const std::string key = index.stem().string();
    ImageFiles files;
    std::error_code ec;
    for (fs::directory_iterator it(index.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (vg::ClassifyDatabaseFile(it->path().filename().string(), key) == vg::DatabaseFileKind::Image) {
            files.any = true;
            files.bytes += vg::AllocatedBytes(it->path().string());
        }
    return files;
}
}  // namespace

CCameraChannel::ShrinkResult CCameraChannel::ShrinkDatabase(double storeBytes, double limitBytes) {
    std::lock_guard<std::mutex> lock(m_dbLock);
    ShrinkResult result;
    // The open database is cut through its own handle: closing it to open it again could fail
    // on the very disk that is full and leave the camera recording nothing.
    vg::ImageDatabase* db = m_database.get();
    vg::ImageDatabase temporary;
    if (!db) {
        temporary.SetPath(m_settings.databasePath, m_camera, m_section);
        if (m_settings.databasePath.empty()) return result;
        if (!temporary.Open(0, 0)) {
            // A camera that has not recorded yet has no database: there is nothing to cut.
            result.tooFew = temporary.GetOpenStatus() == vg::kStoreNotFound && !ImageFilesOf(temporary.GetFilePath()).any;
            return result;
        }
        db = &temporary;
    }
    vg::ImageInfo before;
    if (!db->ReadInfo(&before)) return result;
    // Images added but not yet in the index (a disk that filled before their commit) are cut
    // as well: the limit counts them, and the engine drops the oldest of them when nothing
    // committed is left to drop.
    const uint32_t count = before.imageCount + db->GetPendingCount();
    if (count <= 1) {  // 95 % of it is no image: a limit of 0 would mean none
        result.tooFew = true;
        return result;
    }
    // A camera that has not written lately (one off its schedule, sharing the cut of its file
    // system) goes by the images it holds; with no size to go by at all, the round's 5 % stand.
    const double imageBytes = ImageBytesLocked(*db, count);
    const double storeImages = imageBytes > 0 ? storeBytes / imageBytes : 0;
    const double limitImages = imageBytes > 0 ? limitBytes / imageBytes : (limitBytes > 0 ? HUGE_VAL : 0);
    const int limit = ShrinkLimit(count, storeImages, limitImages);
    // The administrator's limit stays as set: the cut's count is held beside it.
    const uint32_t heldBefore = m_diskHold;
    m_diskHold = uint32_t(limit);
    if (!StoreLimitsLocked(*db)) {
        m_diskHold = heldBefore;
        return result;
    }
    result.holdStarted = heldBefore == 0;
    // Stores that failed before the cut asked for it already.
    cutWanted = false;
    vg::ImageInfo after;
    result.done = true;
    result.limit = limit;
    if (db->ReadInfo(&after)) {
        const uint32_t left = after.imageCount + db->GetPendingCount();
        if (left < count) result.removed = count - left;
    }
    return result;
}

double CCameraChannel::ImageBytesLocked(vg::ImageDatabase& db, uint32_t count) const {
    const WriteRate rate = RateLocked(StoreClock::now());
    if (rate.imagesPerSecond > 0) return rate.bytesPerSecond / rate.imagesPerSecond;
    return count > 0 ? double(ImageFilesOf(db.GetFilePath()).bytes) / double(count) : 0;
}

std::optional<double> CCameraChannel::SettingGrowthBytes() {
    std::lock_guard<std::mutex> lock(m_dbLock);
    const std::optional<vg::SysTimeSpan> age = AgeLimit();
    // No limit (a count or an age of 0): it keeps whatever the disk gives it.
    if (m_settings.dbLimitCount <= 0 || (age && age->GetValue() <= 0)) return std::nullopt;
    vg::ImageDatabase* db = m_database.get();
    vg::ImageDatabase temporary;
    if (!db) {
        if (m_settings.databasePath.empty()) return std::nullopt;
        temporary.SetPath(m_settings.databasePath, m_camera, m_section);
        if (!temporary.Open(0, 0)) {
            // No database yet: a count takes the setting's whole count, at the size the camera
            // stores; an age has no images to tell how many it keeps.
            if (age) return std::nullopt;
            const WriteRate rate = RateLocked(StoreClock::now());
            return rate.imagesPerSecond > 0
                       ? double(m_settings.dbLimitCount) * rate.bytesPerSecond / rate.imagesPerSecond
                       : 0.0;
        }
        db = &temporary;
    }
    vg::ImageInfo info;
    if (!db->ReadInfo(&info)) return std::nullopt;
    const uint32_t count = info.imageCount + db->GetPendingCount();
    if (!age) {
        const double more = std::max(0.0, double(m_settings.dbLimitCount) - double(count));
        return more * ImageBytesLocked(*db, count);
    }
    // An age keeps each image until it is that old: the database grows for as long as its oldest
    // image is younger, at the pace its images cover the time since that one (schedules and
    // saving around alarms included). A clock set back before it leaves nothing to go by.
    if (count == 0 || !db->MoveFirst(false)) return std::nullopt;
    const uint64_t oldest = db->GetTime();
    const uint64_t now = vg::ImageDbEnv::Current().nowFileTime();
    if (now <= oldest) return std::nullopt;
    const double covered = double(now - oldest);
    const double left = std::max(0.0, double(age->GetValue()) - covered);
    return double(count) * left / covered * ImageBytesLocked(*db, count);
}

int CCameraChannel::ShrinkLimit(uint32_t count, double storeImages, double limitImages) {
    const double n = double(count);
    // The round's cut takes at most 5 %: on a file system smaller than its low-space limit the
    // limit is never reached, and each round would otherwise take what one more cut could.
    const double roundCut = n - std::floor(0.95 * n);
    const double byLimit = std::min(std::ceil(std::max(0.0, std::min(limitImages, n))), roundCut);
    const double byStores = std::ceil(std::max(0.0, std::min(storeImages, n)));
    // One cut takes at most a quarter of the images: a rate measured over a few seconds is a
    // rough one, and a store that fails again asks for the next cut within seconds.
    const double removed = std::min(std::max(byLimit, byStores), n - std::floor(0.75 * n));
    const double limit = n - removed;
    return limit < 1 ? 1 : int(limit);
}

int CCameraChannel::PurgeArchives() {
    // Without a database root there are no archives: never a folder relative to the current one.
    if (m_settings.databasePath.empty()) return 0;
    const fs::path folder = vg::FoldersOfCamera(m_settings.databasePath, m_section, m_camera).Archives();
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> archives;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry;
        if (!it->is_directory(entry) || it->is_symlink(entry)) continue;
        // An empty folder frees no room; it may be one that an archive has just made and not yet
        // begun to fill.
        if (fs::is_empty(it->path(), entry) || entry) continue;
        // Creation time is not kept by every file system; the last change stands in for it.
        const auto t = it->last_write_time(entry);
        if (entry || t >= now) continue;
        archives.emplace_back(t, it->path());
    }
    std::stable_sort(archives.begin(), archives.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The folder an archive of the camera's database is filling (the daily archive, a damaged
    // database set aside, an archive that a kill stopped and the next start finishes) is never
    // purged: it may well be the oldest, or the only one. Its journal is written before the
    // first file moves in, and read here after the folders were looked at, so a folder seen
    // holding files is either named by it or whole.
    vg::ImageDatabase database;
    database.SetPath(m_settings.databasePath, m_camera, m_section);
    std::string underWay = database.ArchiveUnderWay();
    while (!underWay.empty() && underWay.back() == '/') underWay.pop_back();
    const std::string underWayName = underWay.substr(underWay.rfind('/') + 1);
    for (const auto& [time, path] : archives) {
        if (!underWayName.empty() && path.filename() == underWayName) continue;
        vg::RemoveFolderTree(path.string());
        return 1;
    }
    return 0;
}

// --- Outputs -------------------------------------------------------------------------------------

namespace {
void QueueOutput(CCommandThread* worker, COutputAction* action) {
    if (worker && action) worker->PostTriggerOutput(action);
}
}  // namespace

void CCameraChannel::FireManualOutput(int k) {
    if (k < 0 || k >= int(m_manualOutputs.size())) return;
    QueueOutput(m_commandWorker, m_manualOutputs[size_t(k)]);
}

void CCameraChannel::FireMotionOutputs() {
    for (COutputAction* action : m_motionOutputs) QueueOutput(m_commandWorker, action);
}

std::string CCameraChannel::ShortenLabel(const std::string& label) {
    if (vg::Utf8Length(label) < 12) return label;
    std::string cut(vg::Utf8Prefix(label, 10));
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + "..";
}

std::string CCameraChannel::GetPresetLabel(int i) const {
    const std::string empty = vg::LoadResString(camera_text::kEmptyPreset);
    const std::string name = i >= 0 && i < m_presets.GetCount() ? m_presets.GetAt(i).name : empty;
    if (name == empty) return std::string();
    return ShortenLabel(std::to_string(i % 5 + 1) + ". " + vg::SettingsTextToUtf8(name));
}

std::string CCameraChannel::GetManualOutputLabel(int i) const {
    if (i < 0 || i >= int(m_manualOutputs.size())) return std::string();
    return ShortenLabel(std::to_string(i + 1) + ". " + vg::SettingsTextToUtf8(m_manualOutputs[size_t(i)]->GetName()));
}

std::string CCameraChannel::GetMotionOutputName(int i) const {
    if (i < 0 || i >= int(m_motionOutputs.size())) return std::string();
    return m_motionOutputs[size_t(i)]->GetName();
}

// --- Live frame ------------------------------------------------------------------------------------

void CCameraChannel::SetFrameSize(int width, int height) {
    const size_t pixels = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    if (m_display.size() != pixels) m_display.assign(pixels, 0xff000000u);
    m_frameWidth = pixels ? width : 0;
    m_frameHeight = pixels ? height : 0;
}

void CCameraChannel::SwapDisplayBuffer(std::vector<uint32_t>& frame, int width, int height) {
    const bool whole = width > 0 && height > 0 && frame.size() == size_t(width) * size_t(height);
    m_display.swap(frame);
    m_frameWidth = whole ? width : 0;
    m_frameHeight = whole ? height : 0;
}

vg::ViewImage CCameraChannel::DisplayImage() const {
    if (m_display.empty() || m_display.size() != size_t(m_frameWidth) * size_t(m_frameHeight)) return {};
    return {m_display.data(), m_frameWidth, m_frameHeight, m_frameWidth};
}

void CCameraChannel::GreyOut() {
    // Tested under the lock: the capture thread and the main window may grey at the same time.
    std::lock_guard<std::mutex> lock(m_frameLock);
    if (greyed.load()) return;
    m_blink = false;
    for (uint32_t& p : m_display) {
        const uint32_t v = (((p & 0xff) + ((p >> 8) & 0xff) + ((p >> 16) & 0xff)) >> 3) | 128;
        p = 0xff000000u | (v << 16) | (v << 8) | v;
    }
    greyed = true;
}

// --- Status ------------------------------------------------------------------------------------------

void CCameraChannel::SetStatusText(unsigned stringId) {
    std::string text = vg::LoadResString(stringId);
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_statusText = std::move(text);
}

std::string CCameraChannel::GetStatusText() const {
    // Short of disk space but storing: the last error text (a store that failed) is over.
    if (errorState.load() == kWorking && stoppedForDisk.load()) return vg::LoadResString(camera_text::kDiskSpaceLow);
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_statusText;
}

// --- Patrol / suppression --------------------------------------------------------------------------

bool CCameraChannel::IsMotionSuppressed() const { return m_patrol.IsMotionSuppressed(); }

void CCameraChannel::SuppressMotionFor(int seconds) { m_patrol.SuppressMotionFor(seconds); }

void CCameraChannel::NoteMotionForPatrol() { m_patrol.NoteMotion(m_presets.GetPatrol()); }

bool CCameraChannel::IsMotionNotedForPatrol() const { return m_patrol.IsMotionNoted(); }

bool CCameraChannel::HasPtz() const {
    // The camera's pan/tilt/zoom driver type, as every move uses it.
    return m_settings.ptzDriver > 0;
}

bool CCameraChannel::PatrolStep(int& presetIndex) { return m_patrol.Step(m_presets, HasPtz(), presetIndex); }

// --- Repeated log entries ------------------------------------------------------------------------------

bool CCameraChannel::ShouldLog(int kind, unsigned stringId, std::time_t now) {
    std::lock_guard<std::mutex> lock(m_repeatLock);
    Repeat* free = nullptr;
    Repeat* oldest = &m_repeats[0];
    for (Repeat& r : m_repeats) {
        if (r.id == stringId && r.kind == kind && r.at != 0) {
            if (now - r.at < kRepeatLogSeconds && now >= r.at) return false;
            r.at = now;
            return true;
        }
        if (r.at == 0 && !free) free = &r;
        if (r.at < oldest->at) oldest = &r;
    }
    Repeat* slot = free ? free : oldest;
    *slot = Repeat{kind, stringId, now};
    return true;
}

void CCameraChannel::ForgetLoggedRepeats() {
    std::lock_guard<std::mutex> lock(m_repeatLock);
    for (Repeat& r : m_repeats) r = Repeat{};
}
