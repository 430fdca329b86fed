#pragma once
// One camera's capture thread: fetches the camera's JPEGs from its driver at the frame
// interval, decodes them, counts the pixels that changed within the motion regions, stores the
// JPEG as fetched in the camera's image database, keeps the tile's live picture, tells the main
// window about motion and other programs about new images, and reports lost and restored
// connections and failing stores.
//
// Stopping: no thread is ever terminated by force. RequestStop sets a flag that the loop tests
// between all its steps, wakes the pacing sleep and closes the camera's connection,
// so a stream read in progress (a camera that stopped sending) ends at once instead of at its
// time-out; every other driver call carries its own time-out, so StopAndWait returns within the
// longest device call.
//
// Pixels: a frame is decoded once, straight into the views' form (vg::ViewImage pixels), and
// motion is counted on that form (the same count as on 24-bit rows). A shown frame becomes the
// display buffer by a swap, not a copy; while no view shows it, it is not touched at all.
//
// Memory: after the first frame of a size, a cycle allocates nothing of its own (the decode,
// work and reference buffers and the display buffer are reused, by swapping); the driver's JPEG
// buffer is malloc'd by the driver per fetch, as its contract says.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/base/JpegImage.h"
#include "common/base/SysTime.h"
#include "common/base/WorkerThread.h"
#include "monitor/camera/CapturePacer.h"
#include "monitor/camera/SnapshotWriter.h"
#include "platform/MessageTarget.h"

class CCameraChannel;

namespace vg {
class CLogFile;
}

// Where the failure alerts of a camera go (the alert senders of the main window; test doubles).
class CCameraAlerts {
public:
    virtual ~CCameraAlerts() = default;
    // Mail without attachment.
    virtual void SendMail(const std::string& text) = 0;
    virtual void SendSms(const std::string& text) = 0;
};

// What a capture thread reaches beyond its channel. Set before Start; not owned.
struct CCaptureContext {
    // The camera tile: kTileRepaint asks for a repaint of the picture, kTileRefresh (both as
    // WM_USER+128 with that wParam) only for the caption and status.
    vg::MessageTarget* view = nullptr;
    // The main window (WM_USER+117 on motion, wParam = viewId). Null: no main window.
    vg::MessageTarget* mainWindow = nullptr;
    uintptr_t viewId = 0;
    // Tells the registered programs about a new image (the argument is the camera index - 1).
    std::function<void(int)> newImage;
    // Nonzero while the screen updates are off ("DisableScreenUpdate" or the browse window).
    const std::atomic<bool>* screenUpdatesDisabled = nullptr;
    // Nonzero while nobody can see the views (the main window minimised or hidden): frames are
    // neither put into the display buffer nor announced to the tile.
    const std::atomic<bool>* viewsHidden = nullptr;
    vg::CLogFile* log = nullptr;
    CCameraAlerts* alerts = nullptr;
    bool mailOnFailure = false;
    bool smsOnFailure = false;
};

class CCaptureThread : public vg::WorkerThread {
public:
    static constexpr uintptr_t kTileRefresh = 0;
    static constexpr uintptr_t kTileRepaint = 1;
    // Pictures larger than this are dropped before decoding (8192 x 8192 pixels of 3 bytes).
    static constexpr uint64_t kMaxFrameBytes = 8192ull * 8192 * 3;

    CCaptureThread();
    ~CCaptureThread() override;

    void Attach(CCameraChannel* channel, const CCaptureContext& context);
    // 0 without a channel; 1 without doing anything while capturing or start-pending; else
    // marks the start pending and starts the thread.
    int Start();
    // Asks the thread to end and aborts its image read; returns at once (closing a connection
    // sets the driver's abort flag, it does no network work).
    void RequestStop();
    // Asks the thread to end and waits for it (bounded by the longest device call).
    void StopAndWait();
    // As StopAndWait, then clears the channel's start-pending and capturing flags and sets its
    // thread-ended flag.
    void Kill();
    bool IsStopRequested() const { return m_stop.load(); }

    // The state operations: report a lost/restored connection or a failing/recovered store
    // (log prefix in the text; mail and SMS through the alerts as the switches say).
    void SetConnectionState(bool lost);
    void SetStoreState(bool failed);

    // One decoded-frame step of a run (decode, motion, live picture, store, motion actions,
    // notifications). Public for the benchmark and the tests; false when the picture was
    // dropped (cannot be decoded, or too large).
    bool ProcessFrame(const uint8_t* jpeg, uint32_t length);
    // Starts/ends a run's per-run state without a thread (benchmark and tests).
    void BeginRunState();
    uint32_t LastCount() const { return m_lastCount; }
    // Tests: the motion snapshot's disk (a slow one).
    void SetSnapshotFileWriter(CSnapshotWriter::WriteFile write) { m_snapshots.SetWriteFile(std::move(write)); }
    // Window thread: puts the newest frame into the channel's display buffer when it would have
    // been shown but the views were hidden, and asks the tile to repaint; true when it did.
    bool ShowLatestFrame();

protected:
    void DoWork() override;

private:
    void Run();
    // Opens the camera's connection; false (and closed again) when a stop was asked for
    // meanwhile, so a stop never misses a connection opened just after it.
    bool OpenConnection();
    // Closes the connection unless it is closed already (by the thread or a stop request).
    void CloseConnection();
    bool StartRun();
    void EndStoppedStart();
    void EndRun();
    bool FetchWithReconnect(unsigned char** jpeg, int* length);
    void Log(int kind, unsigned id);
    void LogRepeatable(int kind, unsigned id);
    void Repaint();
    void PostTile(uintptr_t what);
    // The motion steps of a frame; true when the main window is to be told (WM_USER+117) now
    // (not when a snapshot is being written: the snapshot writer tells it once the file is there).
    bool MotionActions();
    // Hands the newest stored picture to the snapshot writer, which then raises the motion alert
    // and tells the main window; false when there is none to write (nothing was handed over).
    bool PostSnapshot();
    std::string AlertText(unsigned id) const;
    void SendAlerts(const std::string& text);
    bool SleepUntil(std::chrono::steady_clock::time_point when);
    // Decodes the picture into m_current; false when it cannot be used.
    bool DecodeFrame(const uint8_t* jpeg, uint32_t length, int* width, int* height);
    // The picture's dimensions from its JPEG header; false when it has none.
    bool ReadHeader(const uint8_t* jpeg, uint32_t length, int* width, int* height);
    uint32_t m_droppedInRow = 0;
    bool m_garbageReported = false;

    std::atomic<bool> m_stop{false};
    // The pacing sleep waits on these; RequestStop wakes it.
    std::mutex m_wakeMu;
    std::condition_variable m_wakeCv;
    std::atomic<bool> m_connected{false};
    CCameraChannel* m_channel = nullptr;
    CCaptureContext m_context;
    CCapturePacer m_pacer;

    // Per run. Frames are view pixels (0xffRRGGBB, rows top to bottom).
    void* m_header = nullptr;  // TurboJPEG handle for reading picture dimensions
    std::vector<uint32_t> m_current;    // the new frame as decoded
    std::vector<uint32_t> m_work;       // copy painted with changed pixels
    // The previous frame, unpainted. While m_referenceShown is set it is the channel's display
    // buffer itself (the shown frame), and m_reference only a spare buffer. Both change under
    // the channel's frame lock (the window thread reads them in ShowLatestFrame).
    std::vector<uint32_t> m_reference;
    bool m_referenceShown = false;
    // The newest frame would have been shown but the views were hidden.
    bool m_missedShow = false;
    int m_width = 0, m_height = 0;  // of the reference; 0 before the first frame
    std::time_t m_lastSnapshot = 0;
    std::time_t m_lastMotionLog = 0;
    uint32_t m_lastCount = 0;
    std::vector<uint8_t> m_snapshot;
    CSnapshotWriter m_snapshots;
};
