#pragma once
// The recorder's state of one camera: settings, driver binding and address, image database,
// presets, outputs, failure states and the live frame the tile shows. Every driver call of a
// camera goes through here with the camera's address text and number.
//
// Locks: database (the image database), frame (display buffer, its size and dimensions, blink),
// patrol (recursive; suppression and patrol state), status (status text). Flags are atomics
// written by the capture thread and read by the window thread.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/camera/PatrolState.h"
#include "common/audio/AudioIndex.h"
#include "common/audio/CAudioQueue.h"
#include "common/config/PtzPresets.h"
#include "common/view/ViewFrame.h"
#include "common/imagedb/ImageDatabase.h"
#include "monitor/DeviceDriver.h"
#include "monitor/camera/CameraSettings.h"
#include "monitor/camera/OutputAction.h"
#include "monitor/camera/WeekSchedule.h"

class CCommandThread;
class CIpixLibrary;

// Language-library texts the channel and its capture thread use.
namespace camera_text {
constexpr unsigned kNoFirstImage = 105;
constexpr unsigned kDatabaseUnavailable = 106;
constexpr unsigned kDatabasePathTooLong = 4105;  // 106 with the reason: the index library cannot take the path
constexpr unsigned kDatabaseDiskFull = 4161;     // 106 with the reason: the disk is full
constexpr unsigned kDatabaseNoInodes = 4162;     // 106 with the reason: no file can be made (no inodes left)
// 106 with the reason: its repair did not finish and cannot where it lies (its folder is read-only)
constexpr unsigned kDatabaseUnrepairable = 4199;
constexpr unsigned kReconnecting = 113;
constexpr unsigned kMotionDetected = 151;
constexpr unsigned kDiskSpaceLow = 156;
constexpr unsigned kConnectionLost = 158;      // "%s": the log prefix
constexpr unsigned kConnectionRestored = 159;  // "%s"
constexpr unsigned kCaptureStarted = 165;
constexpr unsigned kCaptureStopped = 166;
constexpr unsigned kCannotStart = 168;
constexpr unsigned kLossReported = 175;
constexpr unsigned kLossCleared = 176;
constexpr unsigned kStoreFailed = 189;
constexpr unsigned kStoreFailedAlert = 191;    // "%s"
constexpr unsigned kStoreRestoredAlert = 192;  // "%s"
constexpr unsigned kStoreRestored = 194;
constexpr unsigned kEmptyPreset = 207;
constexpr unsigned kFrameDropped = 4101;       // a fetched picture that cannot be used
constexpr unsigned kStoreFailedDiskFull = 4121;     // 189 with the reason: no space left
constexpr unsigned kStoreFailedNotWritable = 4122;  // 189 with the reason: read-only or no permission
constexpr unsigned kStoreFailedImagesLost = 4123;   // 189 with the reason: a failed sync lost stored images
}  // namespace camera_text

class CCameraChannel {
public:
    enum ErrorState { kWorking = 0, kInError = 1, kDatabaseFailed = 2 };

    CCameraChannel();
    virtual ~CCameraChannel();
    CCameraChannel(const CCameraChannel&) = delete;
    CCameraChannel& operator=(const CCameraChannel&) = delete;

    // --- Settings --------------------------------------------------------------------------
    // The main window's output actions and command worker (not owned), before LoadSettings.
    void SetOutputList(const COutputList* outputs) { m_outputs = outputs; }
    void SetCommandWorker(CCommandThread* worker) { m_commandWorker = worker; }
    // Reads "Vigilor2.ini", "Regions.ini" and the schedule files of programFolder (ends in "/")
    // for camera `camera` (from 1) of the device section `section`.
    void LoadSettings(const std::string& programFolder, const std::string& section, int camera,
                      const CDeviceDriver* driver);
    // The same from files already read (tests); schedules are read from programFolder.
    void LoadSettings(const vg::ProfileFile& mainSettings, const vg::ProfileFile& regions,
                      const std::string& programFolder, const std::string& section, int camera,
                      const CDeviceDriver* driver);
    const vg::CameraSettings& Settings() const { return m_settings; }
    vg::CameraSettings& MutableSettings() { return m_settings; }  // tests and the bench
    const vg::MotionSettings& Motion() const { return m_motion; }
    void SetMotionSettings(const vg::MotionSettings& motion) { m_motion = motion; }
    const std::string& GetSection() const { return m_section; }
    const std::string& GetProgramFolder() const { return m_programFolder; }
    int GetCameraNumber() const { return m_camera; }
    const std::string& GetAddress() const { return m_settings.address; }
    std::string GetLogPrefix() const { return m_settings.LogPrefix(); }
    const CDeviceDriver* GetDriver() const { return m_driver; }
    void SetDriver(const CDeviceDriver* driver) { m_driver = driver; }
    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }
    vg::CWeekSchedule& Schedule() { return m_schedule; }
    const vg::config::CPtzPresetList& Presets() const { return m_presets; }

    // --- Driver -----------------------------------------------------------------------------
    // GetImage2 of the camera; 0 when the driver or the export is missing. *jpeg is malloc'd.
    int GetImage(unsigned char** jpeg);
    void OpenConnection();
    void CloseConnection();
    // Pan/tilt/zoom, one command a whole second at most (zoom excepted); faster ones dropped.
    void MoveCamera(int direction);
    void PanTilt(int a, int b);
    void Ptz(int presetIndex);
    void Zoom(int z);
    // What became of a move to a preset the device keeps by name.
    enum class PresetMove {
        NotSent,  // no such export, or too soon after the previous command
        Moved,    // the device took the move
        Failed,   // the device refused the name (it has no such preset) or could not be reached
    };
    PresetMove GotoPreset(const std::string& presetName);
    // The zoom last sent to the camera (0..999), as the operator's controls show it.
    int GetCurrentZoom() const { return m_currentZoom.load(); }
    void SetCurrentZoom(int zoom) { m_currentZoom.store(zoom); }
    bool IsAudioAvailable() const;
    // Opens the camera's audio archive (AudioSupport off until the settings are read again when
    // it cannot be opened) and starts the driver's audio into the camera's queue once.
    void StartAudio();
    // Stops the driver's audio and closes the archive when it was started.
    void StopAudio();
    bool IsAudioStarted() const { return m_audioStarted.load(); }
    vg::CAudioQueue& AudioQueue() { return m_audioQueue; }
    vg::AudioIndex& AudioArchive() { return m_audioArchive; }

    // --- Immersive view ------------------------------------------------------------------------
    // The camera is shown through the immersive-view library: its IPIXEnabled switches are on
    // and the library is bound. Without the library such a camera is a plain camera.
    bool IsIpixView() const;
    // The main window's binding (not owned); each call below does nothing (0) without the
    // library or the camera's instance.
    void SetIpixLibrary(const CIpixLibrary* library) { m_ipix = library; }
    int CreateIpixView(void* window, int width, int height);
    void DestroyIpixView();
    int MoveIpixView(int direction);
    bool HasIpixInstance() const { return m_ipixInstance != nullptr; }

    // --- Schedules ----------------------------------------------------------------------------
    bool IsSoundScheduled() const { return m_schedule.IsSoundActiveNow() != 0; }
    bool IsRecordScheduled() const { return m_schedule.IsRecordActiveNow() != 0; }
    bool IsEventScheduled() const { return m_schedule.IsEventActiveNow() != 0; }
    bool IsMailScheduled() const { return m_schedule.IsEmailActiveNow() != 0; }
    bool IsSmsScheduled() const { return m_schedule.IsSmsActiveNow() != 0; }

    // --- Image database -------------------------------------------------------------------------
    int OpenDatabase();
    // Why the last OpenDatabase failed: the text id the tile shows (kDatabaseUnavailable or one
    // that says more).
    unsigned DatabaseFailure() const { return m_databaseFailure.load(); }
    // Whether the last OpenDatabase failed for want of room on the disk (no space, or no inodes
    // left): the camera is tried again as one that could not be reached is, and records once
    // there is room.
    bool DatabaseFailedOnDisk() const {
        const unsigned why = m_databaseFailure.load();
        return why == camera_text::kDatabaseDiskFull || why == camera_text::kDatabaseNoInodes;
    }
    void CloseDatabase();
    bool IsDatabaseOpen() const;
    // Stores the JPEG as fetched with the count as its value, marked above the sensitivity.
    // 1 stored (or nothing to store with DbSaveMode 1), 0 failed (error state and a text that
    // says why).
    int StoreImage(const uint8_t* jpeg, uint32_t length, uint32_t count);

    // Why a store failed: the system's error of the write, confirmed by the database's file system.
    enum class StoreFault { kNone, kDiskFull, kNotWritable, kOther };
    // What a store changed in the camera's store state; the capture thread logs and alerts each
    // change once.
    enum class StoreChange { kNone, kNowFailing, kStoredAgain };
    struct StoreResult {
        bool stored = true;
        StoreChange change = StoreChange::kNone;
        unsigned text = 0;  // the log text of the change
    };
    using StoreClock = std::chrono::steady_clock;
    // Storing counts as working again only once no store has failed for this long: a disk on
    // the edge of full would otherwise log a change at nearly every frame. The tile shows the
    // real state at once.
    static constexpr std::chrono::seconds kStoredAgainAfter{10};
    // StoreImage with the store state kept: a store that fails for want of space also asks for
    // a cut (cutWanted), which the disk-space work makes at its next tick. A failed sync that
    // lost images the database had taken is a failure too (stored stays true), and the tile
    // keeps saying so until storing has worked for kStoredAgainAfter.
    StoreResult StoreFrame(const uint8_t* jpeg, uint32_t length, uint32_t count,
                           StoreClock::time_point now = StoreClock::now());
    StoreFault LastStoreFault() const { return m_lastFault.load(); }
    // Bytes of the images stored since the channel was made (it only ever grows): what the
    // recorder wrote, against which a fall of the free space tells room another program took.
    uint64_t StoredBytes() const { return m_storedBytes.load(); }
    // Bytes and images a second the camera has tried to store over the last minute (stored or
    // not: what recording needs, not what a full disk let through). A cut sizes its images by it.
    struct WriteRate {
        double bytesPerSecond = 0;
        double imagesPerSecond = 0;
    };
    WriteRate RecentWriteRate(StoreClock::time_point now = StoreClock::now()) const;
    // The newest record's JPEG; false when there is none.
    bool GetLatestImage(std::vector<uint8_t>* out);
    uint32_t QueryDatabase();
    // Cuts the database: it frees storeBytes, so that stores go on, or limitBytes where that is
    // more, but for those at most 5 % of the images (the periodic round's cut), in images of the
    // size the camera has lately written (of those it holds when it has not written lately); the
    // default is that 5 %. The open database is cut through its own handle, a closed one is
    // opened for the cut and closed again.
    //
    // The cut's count is a disk-space hold beside the administrator's limit, never in its place:
    // the database keeps the smaller of the two (with an age limit, both), and the hold stays
    // until LiftDiskHold, while the camera stops and starts again too.
    struct ShrinkResult {
        bool done = false;    // false: the database could not be opened or its limit not set
        bool tooFew = false;  // nothing to cut: the database holds no image or one, or does not exist
        int limit = 0;        // the hold's count
        uint32_t removed = 0;
        bool holdStarted = false;  // the camera's limit was not held before this cut
    };
    ShrinkResult ShrinkDatabase(double storeBytes = 0, double limitBytes = HUGE_VAL);
    // The disk-space hold's count (0: none).
    uint32_t DiskHold() const;
    // The room the database still takes under the administrator's limit: as many more images as
    // that limit keeps beyond those it holds, each of the size the camera has lately stored (of
    // those it holds when it has not stored lately). For an age, as many as the images held took
    // for the time since the oldest, over the time that one has left. Nullopt where nothing tells
    // (no limit: what it keeps is what the disk gives it; an age over no images).
    std::optional<double> SettingGrowthBytes();
    // Ends the disk-space hold: the administrator's limit applies again, to the open database at
    // once (or at the first store that makes it the writer), to a closed one through a handle
    // opened for it or at the camera's next start. False when there was no hold.
    bool LiftDiskHold();
    // The limit a cut of `count` images sets: storeImages fewer, or up to 5 % fewer when
    // limitImages ask for it, but never under 75 % in one cut and never 0 (no limit).
    static int ShrinkLimit(uint32_t count, double storeImages, double limitImages);
    // Removes the oldest archive folder of the camera; 1 when one was removed.
    int PurgeArchives();

    // --- Outputs ---------------------------------------------------------------------------------
    void FireManualOutput(int k);
    void FireMotionOutputs();
    int GetManualOutputCount() const { return int(m_manualOutputs.size()); }
    int GetMotionOutputCount() const { return int(m_motionOutputs.size()); }
    // The texts of the preset and output buttons, shortened, as UTF-8 (a name written on
    // Windows read as Windows-1252); the names themselves stay as stored.
    std::string GetPresetLabel(int i) const;
    std::string GetManualOutputLabel(int i) const;
    std::string GetMotionOutputName(int i) const;
    static std::string ShortenLabel(const std::string& label);

    // --- Live frame (frame lock) -------------------------------------------------------------------
    std::mutex& FrameLock() { return m_frameLock; }
    // Under the frame lock: the display buffer and its dimensions. Its pixels are kept in the
    // form the views draw without a copy (vg::ViewImage: 0xffRRGGBB, rows top to bottom).
    const std::vector<uint32_t>& DisplayBuffer() const { return m_display; }
    std::vector<uint32_t>& MutableDisplayBuffer() { return m_display; }
    int GetFrameWidth() const { return m_frameWidth; }
    int GetFrameHeight() const { return m_frameHeight; }
    // Makes `frame` (width x height view pixels) the display buffer and hands the previous
    // buffer back in its place: a new picture is shown without a copy.
    void SwapDisplayBuffer(std::vector<uint32_t>& frame, int width, int height);
    // Makes the display buffer width x height pixels (kept when the size is unchanged).
    void SetFrameSize(int width, int height);
    // The display buffer as a picture (empty when there is none); valid under the frame lock.
    vg::ViewImage DisplayImage() const;
    bool ToggleBlink() { return m_blink = !m_blink; }
    bool GetBlink() const { return m_blink; }
    void GreyOut();

    // --- Status ----------------------------------------------------------------------------------
    void SetStatusText(unsigned stringId);
    // The text the tile shows: the error's text while the camera is in error, else "Disk space
    // is low" while its drive is short of space (storing works then), else the last text.
    std::string GetStatusText() const;

    // --- Patrol / suppression ------------------------------------------------------------------------
    bool IsMotionSuppressed() const;
    void SuppressMotionFor(int seconds);
    void NoteMotionForPatrol();
    bool IsMotionNotedForPatrol() const;
    // Once a second from the window thread: whether a patrol move is due (and the preset index
    // to visit, -1 when the entry names no preset).
    bool PatrolStep(int& presetIndex);
    // Whether the camera can be moved (a pan/tilt/zoom driver or preset exports).
    bool HasPtz() const;
    CPatrolState& Patrol() { return m_patrol; }

    // --- Flags (atomic) ---------------------------------------------------------------------------
    std::atomic<int> errorState{kWorking};
    std::atomic<bool> connectionLost{false};
    std::atomic<bool> storeFailed{false};
    std::atomic<bool> startPending{false};
    std::atomic<bool> capturing{false};
    std::atomic<bool> threadEnded{true};
    std::atomic<bool> eventRecording{false};
    std::atomic<bool> motion{false};
    std::atomic<bool> motionAlert{false};
    std::atomic<bool> greyed{false};
    std::atomic<bool> rightButtonHeld{false};  // the operator holds the right button on the tile
    // Set by the disk-space work while the camera's drive is short of space (the tile says so),
    // cleared when the drive has regained space.
    std::atomic<bool> stoppedForDisk{false};
    // Set when a store failed for want of space; the disk-space work takes it and cuts at once.
    std::atomic<bool> cutWanted{false};
    bool IsInError() const { return errorState.load() != kWorking; }
    // Whether the tile shows the status text in place of its own message.
    bool ShowsStatusText() const { return errorState.load() == kInError || stoppedForDisk.load(); }

    // Repeated identical log entries of this camera (a dead camera restarted every second) are
    // written once per interval; a picture received clears the memory.
    bool ShouldLog(int kind, unsigned stringId, std::time_t now);
    void ForgetLoggedRepeats();
    static constexpr int kRepeatLogSeconds = 300;

private:
    bool PtzAllowed();

    vg::CameraSettings m_settings;
    vg::MotionSettings m_motion;
    std::string m_programFolder;
    std::string m_section;
    int m_camera = 0;
    int m_index = 0;
    const CDeviceDriver* m_driver = nullptr;
    const COutputList* m_outputs = nullptr;
    CCommandThread* m_commandWorker = nullptr;
    std::vector<COutputAction*> m_manualOutputs;
    std::vector<COutputAction*> m_motionOutputs;
    vg::CAudioQueue m_audioQueue;
    vg::AudioIndex m_audioArchive;
    std::atomic<bool> m_audioStarted{false};
    std::mutex m_audioLock;  // one audio start or stop at a time
    vg::config::CPtzPresetList m_presets;
    vg::CWeekSchedule m_schedule;
    std::atomic<int> m_currentZoom{0};
    const CIpixLibrary* m_ipix = nullptr;
    void* m_ipixInstance = nullptr;
    std::time_t m_lastPtzTime = 0;

    mutable std::mutex m_dbLock;
    std::unique_ptr<vg::ImageDatabase> m_database;
    // Store state (database lock): whether the error state is the store's, when a store last
    // failed, and what stores asked for over the last minute, a slot per second.
    bool m_storeInError = false;
    bool m_storeLoss = false;         // the error state is a sync's loss (adds succeed)
    uint32_t m_syncLossesSeen = 0;    // the database's count of failed syncs, as last seen
    bool m_rootRefusalSaid = false;   // a database root that cannot be used whole was logged
    // Whether the database holds the camera's limits and save mode. Only its writer may store
    // them, and a handle opened while the disk is full becomes the writer only at a later store.
    bool m_databaseSettingsStored = false;
    bool StoreDatabaseSettingsLocked(vg::ImageDatabase& db);
    // Stores the limit that applies: the administrator's (m_settings), or the disk-space hold's
    // count where that is smaller (beside an age limit).
    bool StoreLimitsLocked(vg::ImageDatabase& db);
    // The administrator's age limit (a kind of 1-3: minutes, hours, days); nullopt: a count.
    std::optional<vg::SysTimeSpan> AgeLimit() const;
    uint32_t m_diskHold = 0;  // the disk-space hold's count, 0: none (database lock)
    std::atomic<uint64_t> m_storedBytes{0};
    // Bytes of one image of the database (count images, pending ones among them): of those the
    // camera has lately stored, else of those it holds; 0 with neither.
    double ImageBytesLocked(vg::ImageDatabase& db, uint32_t count) const;
    // Why an open failed on the disk, from the file system the database lives on: 0 when it did
    // not (ENOSPC alone, without the file system saying so, is taken as a full disk).
    unsigned DiskFailureOfOpen(int error) const;
    StoreClock::time_point m_lastStoreFailure{};
    std::atomic<StoreFault> m_lastFault{StoreFault::kNone};
    struct RateSlot {
        int64_t second = -1;
        uint64_t bytes = 0;
        uint32_t images = 0;
    };
    static constexpr int kRateSeconds = 60;
    RateSlot m_rate[kRateSeconds] = {};
    void NoteWriteLocked(uint32_t length, StoreClock::time_point now);
    WriteRate RateLocked(StoreClock::time_point now) const;
    StoreFault ClassifyStoreFault(int error, uint32_t length) const;

    std::mutex m_frameLock;
    std::vector<uint32_t> m_display;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_blink = false;

    CPatrolState m_patrol;  // its own lock is the channel's patrol lock

    mutable std::mutex m_statusLock;
    std::string m_statusText;
    std::atomic<unsigned> m_databaseFailure{camera_text::kDatabaseUnavailable};

    struct Repeat {
        int kind;
        unsigned id;
        std::time_t at;
    };
    std::mutex m_repeatLock;
    Repeat m_repeats[8] = {};
};
