#pragma once
// The playback engine of the browse window, without any window system: it owns the image
// database of the camera or archive being viewed, holds the current position as a file time,
// moves it (first, last, step, events, to a time, by scrubbing, by timed playback), lays out the
// motion strip and keeps the list of events with their six thumbnails.
//
// Every position change ends in the same "show current" step (seek with image, repaint the
// strip, hand the image to the view unless it shows the live picture, show the time); every
// navigation by the user also resets the pacing of timed playback.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/engine/SteadyClock.h"
#include "common/base/SysTime.h"
#include "common/imagedb/ImageDatabase.h"

namespace vg::browser {

inline constexpr uint64_t kNoTime = ~0ull;
inline constexpr int kThumbnailCount = 6;
inline constexpr int kPlayTimerId = 1123;
inline constexpr int kPlayTimerPeriodMs = 40;
// Real-time playback waits at most this long for the next image unless it follows audio.
inline constexpr uint32_t kMaxStepDelayMs = 1000;
// Playback that fell more than this far behind skips images without showing them.
inline constexpr int64_t kCatchUpLagMs = 100;
// At most this many images are skipped in one tick, so a long stall never freezes the window;
// the next tick goes on catching up.
inline constexpr int kMaxCatchUpPerTick = 5000;

// The file time of an event's first image.
class EventEntry {
public:
    virtual ~EventEntry() = default;
    uint64_t GetTime() const { return time_; }
    void SetTime(uint32_t low, uint32_t high) { time_ = (uint64_t(high) << 32) | low; }
    void SetTime(uint64_t time) { time_ = time; }

private:
    uint64_t time_ = kNoTime;
};

class PlaybackEngine;

// Where a picture handed to the view comes from: its recorded time (for a live picture, the time
// it arrived) and the caption of its camera. The view keeps it with the picture's pixels, so
// whatever prints what is shown takes the picture's own time and camera, never where playback
// has moved on to since.
struct PictureOrigin {
    uint64_t time = kNoTime;
    std::string camera;
};

// One of the six thumbnail windows, as the engine fills them.
class ThumbnailSlot {
public:
    virtual ~ThumbnailSlot() = default;
    // No owner, no image, no entry.
    virtual void Clear() = 0;
    virtual void Show(PlaybackEngine* owner, const EventEntry* entry, const uint8_t* jpeg, uint32_t length) = 0;
    virtual void Invalidate() {}
};

// The image view as the engine feeds it.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual void ShowDatabaseImage(const uint8_t* jpeg, uint32_t length, const PictureOrigin& origin = {}) = 0;
    virtual void SetLiveImage(const uint8_t* bgr, int width, int height, int extra, const PictureOrigin& origin = {}) = 0;
    virtual void Invalidate() {}
    // Said before every picture handed over: whether it comes from timed playback (pictures in
    // a row, each one worth showing when the next comes before it is drawn) or from a step
    // (only the picture stepped onto is wanted).
    virtual void SetPlaying(bool /*playing*/) {}
};

// What the engine asks of the browse window around it. Every default does nothing.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;
    virtual void ShowCurrentTime() {}
    virtual void InvalidateStrip(bool /*erase*/) {}
    virtual void StopAudio() {}
    virtual int SpeedPosition() { return 0; }
    virtual void StartTimer(int /*id*/, int /*periodMs*/) {}
    virtual void StopTimer(int /*id*/) {}
    virtual bool HasAudioAt(uint64_t /*fileTime*/) { return false; }
    // The thumbnail scroll bar: enable with range 0..max and return its position; or disable.
    virtual int UpdateEventScroll(bool /*enabled*/, int /*max*/) { return 0; }
    // Repair of a damaged database opened by file: whether a repair can be offered, the yes/no
    // question (string 25), the repair itself (true: succeeded) and the failure message.
    virtual bool CanRepair() { return false; }
    virtual bool AskRepair() { return false; }
    virtual bool RunRepair(const std::string& /*databasePath*/) { return false; }
    virtual void ShowRepairFailed() {}
    // A database opened for reading although its repair was not finished (its index lacks images
    // its working files hold), which cannot be finished where it lies: its folder cannot be
    // written (error, the system's). Only what its index holds is shown.
    virtual void ShowIncomplete(const std::string& /*databasePath*/, int /*error*/) {}
    // A database opened by file of which nothing is there: no index and no image files.
    virtual void ShowDatabaseMissing(const std::string& /*databasePath*/) {}
    // A database that is there but could not be opened, with the engine's open status
    // (an ImageStoreStatus: damaged, held by another program, unreadable).
    virtual void ShowOpenFailed(const std::string& /*databasePath*/, uint32_t /*status*/) {}
    // A database whose index path (indexBytes long, links resolved) is longer than the index
    // library opens: whatever it holds, it opens only once its folder is copied to a shorter path.
    virtual void ShowPathTooLong(const std::string& /*databasePath*/, size_t /*indexBytes*/) {}
    // A camera's database root (as the settings give it) that cannot be used whole: the recorder
    // records nothing there, and nothing is opened from it.
    virtual void ShowRootRefused(const std::string& /*root*/) {}
    // After every open: whether a database is open now. Without one the window shows that no
    // database is open and offers nothing that needs one.
    virtual void ShowOpenState(bool /*open*/) {}
};

// The motion strip, one column per record around the current one.
struct StripColumn {
    int x = 0;
    int y = 0;           // end of the graph line at this column
    uint8_t red = 0;     // pen: red from the sequence number, green when the record has audio
    bool audio = false;  // the column is filled light green
};
struct StripLayout {
    int width = 0, height = 0;
    int half = 0;            // x of the current record (and of the black marker line)
    int startX = 0;          // the graph starts at (startX, height)
    int noDataLeftEnd = 0;   // no-data pattern over [0, noDataLeftEnd) when > 0
    int noDataLeftOrigin = 0;
    int noDataRightStart = -1;  // no-data pattern over [noDataRightStart, width) when >= 0
    int noDataRightOrigin = 0;
    std::vector<StripColumn> columns;
};

// The new name of an archive folder whose database was repaired: "Corrupt" becomes "Repaired" in
// the folder's own name only (never in the folders above it). Empty when nothing changes.
std::string RepairedArchiveFolder(const std::string& databasePath);

class PlaybackEngine {
public:
    explicit PlaybackEngine(PlaybackHost* host = nullptr, SteadyClock* clock = nullptr);
    virtual ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Set-up.
    void SetHost(PlaybackHost* host) { host_ = host; }
    void SetClock(SteadyClock* clock) { clock_ = clock ? clock : &SystemSteadyClock(); }
    void SetImageView(ImageSink* view) { imageView_ = view; }
    void SetThumbnails(const std::array<ThumbnailSlot*, kThumbnailCount>& slots);
    // The caption of the camera whose databases are opened next (its own or an archive of it):
    // every picture handed to the view carries it.
    void SetCameraCaption(std::string caption) { cameraCaption_ = std::move(caption); }

    // Opens by root folder, camera name and number (openAsFile 0) or by database file path
    // (openAsFile 1). The limits are read from the database; the two limit arguments are not
    // used. Keeps the viewed moment: the first image at or after the current time, else the last.
    // The event list is started and built in slices (ContinueEventList), so the first image
    // shows at once even on a large database. 1 opened, 0 not: then nothing of the previous
    // database is kept but the viewed moment (the next open returns to it); the picture, the
    // count, the limits, the events and timed playback end, and the host hears of it. A database
    // by file whose index path is too long is refused before anything changes: 0, and the
    // database on screen stays open as it was (the host hears only ShowPathTooLong).
    int OpenDatabase(const std::string& rootOrPath, int cameraNumber, const std::string& cameraName,
                     int limitType, int limitCount, int openAsFile);
    void CloseDatabase();
    // In place of OpenDatabase for a camera whose database root, as the settings give it, cannot
    // be used whole: the database on screen goes, nothing is opened, and the host says why.
    int RefuseRoot(const std::string& root);
    bool IsOpen() const { return database_ && database_->IsOpen(); }
    // An open database that was opened by its file (an archive), not as a camera's own.
    bool IsOpenedAsFile() const { return IsOpen() && openedAsFile_; }
    ImageDatabase* Database() { return database_.get(); }

    // Queries.
    uint64_t GetCurrentTime() const { return currentTime_; }
    uint32_t GetImageCount();
    int GetLimitCount(uint32_t* count) const;
    const SysTimeSpan& GetLimitAge() const { return limitAge_; }
    bool IsPlaying() const { return playing_; }
    bool IsBusy() const { return busy_; }
    void TakeCurrentTime();
    const std::string& GetRootFolder() const { return rootFolder_; }

    // Flags set by the browse window.
    void SetLiveView(bool on) { liveView_ = on; }
    bool IsLiveView() const { return liveView_; }
    void SetIpixView(bool on) { ipixView_ = on; }
    void SetArchiveFolder(bool on) { archiveFolder_ = on; }
    bool IsArchiveFolder() const { return archiveFolder_; }
    void SetAudioFollow(bool on) { audioFollow_ = on; }
    bool IsAudioFollow() const { return audioFollow_; }
    void SetAudioIndexOpen(bool on) { audioIndexOpen_ = on; }
    bool IsAudioIndexOpen() const { return audioIndexOpen_; }
    void SetBusy(bool on) { busy_ = on; }

    // The show-current step.
    void RefreshImage();

    // Navigation.
    void GoFirst();
    void GoLast();
    void StepForward();
    void StepBackward();
    void NextEvent();
    void PreviousEvent();
    void GoToTime(uint64_t fileTime);

    // Timed playback.
    void StartPlay();
    void StopPlay();
    void OnTimer();

    // Scrubbing on the strip, in strip pixels.
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp();
    bool IsDragging() const { return dragging_; }

    // Event list and thumbnails.
    void BuildEventList();                 // the whole list at once
    bool ContinueEventList(int maxRecords);  // true when the list is complete
    bool IsEventListComplete() const { return !eventWalk_; }
    void ClearEventList();
    const std::vector<std::unique_ptr<EventEntry>>& Events() const { return events_; }
    void UpdateEventScroll();
    void ShowEventThumbnails(int first);
    void InvalidateThumbnails();

    // The records with start <= time <= end, readable or not.
    uint32_t CountImages(uint64_t start, uint64_t end);
    void SetHotSpotImage(const uint8_t* bgr, int width, int height, int extra);
    // The camera the recorder's live pictures show from now on (the hot spot follows the
    // recorder's selection, not this window's).
    void SetHotSpotCamera(std::string caption) { hotSpotCamera_ = std::move(caption); }

    StripLayout BuildStrip(int width, int height);

    // Pacing state (tests and the time display).
    uint64_t GetBaseTime() const { return baseTime_; }
    uint32_t GetStepDelay() const { return stepDelay_; }

private:
    int OpenFiles(const std::string& rootOrPath, int cameraNumber, const std::string& cameraName, int openAsFile);
    void ForgetDatabase();
    void ResetPacing(bool stopAudio = true);
    void ShowCurrent();
    int64_t MillisecondsBetween(uint64_t later, uint64_t earlier) const;
    bool SeekCurrent();

    PlaybackHost* host_ = nullptr;
    PlaybackHost nullHost_;
    SteadyClock* clock_ = nullptr;
    ImageSink* imageView_ = nullptr;
    std::array<ThumbnailSlot*, kThumbnailCount> thumbnails_{};

    std::unique_ptr<ImageDatabase> database_;
    std::string rootFolder_;
    std::string cameraName_;
    std::string cameraCaption_;
    std::optional<std::string> hotSpotCamera_;  // unset: the recorder does not say
    int cameraNumber_ = 0;
    bool openedAsFile_ = false;
    bool archiveFolder_ = false;

    uint32_t stepDelay_ = 0;
    uint32_t lastStepTick_ = 0;
    uint32_t baseTick_ = 0;
    uint64_t currentTime_ = kNoTime;
    uint64_t baseTime_ = kNoTime;
    bool playing_ = false;
    bool liveView_ = false;
    bool ipixView_ = false;
    bool busy_ = false;
    bool dragging_ = false;
    bool audioFollow_ = false;
    bool audioIndexOpen_ = false;
    int lastMouseX_ = 0, lastMouseY_ = 0;
    int slowStepCounter_ = 0;
    int sliderPosition_ = 0;

    uint32_t imageCount_ = 0;
    uint32_t limitCount_ = 0;
    int hasLimitCount_ = 0;
    SysTimeSpan limitAge_;

    std::vector<std::unique_ptr<EventEntry>> events_;
    // The walk that builds the event list: where it stands and the last sequence taken.
    struct EventWalk {
        bool started = false;
        uint64_t lastTime = 0;
        uint32_t lastSequence = ~0u;
        bool haveLast = false;
    };
    std::unique_ptr<EventWalk> eventWalk_;
};

}  // namespace vg::browser
