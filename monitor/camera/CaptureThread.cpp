#include "monitor/camera/CaptureThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/base/CLogFile.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/RecorderMessages.h"
#include "platform/LanguageLibrary.h"

namespace {

using Clock = std::chrono::steady_clock;
// Consecutive pictures that cannot be used before the camera counts as lost, like fetches.
constexpr uint32_t kLossAfter = 6;
// The longest frame interval honoured (a year, in milliseconds).
constexpr int64_t kMaxIntervalMs = 366ll * 24 * 3600 * 1000;

// Log kinds of the capture thread's entries.
constexpr int kKindStart = 3, kKindStop = 4, kKindStartFailed = 5, kKindMotion = 256, kKindLost = 768,
              kKindRestored = 1024, kKindStoreFailed = 1280, kKindStoreRestored = 1536;

}  // namespace

CCaptureThread::CCaptureThread() : vg::WorkerThread("Capture") {}

CCaptureThread::~CCaptureThread() {
    StopAndWait();
    m_snapshots.Drain();  // snapshots of frames processed without a run (benchmark, tests)
    if (m_header) tjDestroy(static_cast<tjhandle>(m_header));
}

void CCaptureThread::Attach(CCameraChannel* channel, const CCaptureContext& context) {
    m_channel = channel;
    m_context = context;
}

int CCaptureThread::Start() {
    if (!m_channel) return 0;
    if (m_channel->capturing.load() || m_channel->startPending.load()) return 1;
    m_channel->startPending = true;
    m_stop = false;
    // A finite wake time-out runs DoWork once right after the thread starts; the run is that call.
    if (!WorkerThread::Start(0, 1)) {
        WorkerThread::Stop();  // the previous run has ended but its thread was not joined yet
        m_stop = false;
        if (!WorkerThread::Start(0, 1)) {
            m_channel->startPending = false;
            return 0;
        }
    }
    return 1;
}

void CCaptureThread::RequestStop() {
    m_stop.store(true);
    {
        // Taken so that a sleep between its test of the flag and its wait still sees the notify.
        std::lock_guard<std::mutex> lock(m_wakeMu);
    }
    m_wakeCv.notify_all();
    if (m_channel) CloseConnection();
}

bool CCaptureThread::OpenConnection() {
    m_channel->OpenConnection();
    m_connected.store(true);
    // The stop flag is set before a stop closes, the connected flag before this test: a stop
    // that came while the connection opened is seen here, or its close comes after the open.
    if (!m_stop.load()) return true;
    CloseConnection();
    return false;
}

void CCaptureThread::CloseConnection() {
    // Whoever comes first (the thread or a stop request) closes; each open is closed once.
    if (m_connected.exchange(false)) m_channel->CloseConnection();
}

void CCaptureThread::StopAndWait() {
    RequestStop();
    WorkerThread::Stop();
    // Joined: no run is active. A stop that came before the new thread reached its run leaves
    // the start pending; it must not stay so, or the camera could never be started again.
    if (m_channel && m_channel->startPending.load() && !m_channel->capturing.load()) {
        m_channel->startPending = false;
        m_channel->threadEnded = true;
    }
}

void CCaptureThread::Kill() {
    StopAndWait();
    if (!m_channel) return;
    m_channel->startPending = false;
    m_channel->capturing = false;
    m_channel->threadEnded = true;
}

void CCaptureThread::DoWork() {
    // Below normal priority: the window thread and the device I/O come first.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
    Run();
    WorkerThread::Stop();  // from the worker: ends the loop after this call
}

// --- Logging, alerts, tile --------------------------------------------------------------------

void CCaptureThread::Log(int kind, unsigned id) {
    if (m_context.log) m_context.log->WriteById(kind, m_channel->GetLogPrefix(), id);
}

void CCaptureThread::LogRepeatable(int kind, unsigned id) {
    if (m_channel->ShouldLog(kind, id, std::time(nullptr))) Log(kind, id);
}

void CCaptureThread::PostTile(uintptr_t what) {
    if (m_context.view) m_context.view->Post(vg::kMsgTileImage, what, 0);
}

void CCaptureThread::Repaint() { PostTile(kTileRepaint); }

std::string CCaptureThread::AlertText(unsigned id) const {
    // The text holds one "%s" for the log prefix; it is replaced, never used as a format.
    std::string text = vg::LoadResString(id);
    const std::string prefix = m_channel->GetLogPrefix();
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text.empty() ? prefix : text;
    return text.replace(at, 2, prefix);
}

void CCaptureThread::SendAlerts(const std::string& text) {
    if (!m_context.alerts) return;
    if (m_context.mailOnFailure) m_context.alerts->SendMail(text);
    if (m_context.smsOnFailure) m_context.alerts->SendSms(text);
}

void CCaptureThread::SetConnectionState(bool lost) {
    if (lost && m_channel->connectionLost.load()) return;
    m_channel->connectionLost = lost;
    SendAlerts(AlertText(lost ? camera_text::kConnectionLost : camera_text::kConnectionRestored));
}

void CCaptureThread::SetStoreState(bool failed) {
    if (failed && m_channel->storeFailed.load()) return;
    m_channel->storeFailed = failed;
    SendAlerts(AlertText(failed ? camera_text::kStoreFailedAlert : camera_text::kStoreRestoredAlert));
}

// --- The run ------------------------------------------------------------------------------------

bool CCaptureThread::SleepUntil(Clock::time_point when) {
    // One wait that a stop request ends at once: a paced frame costs one wake-up of the thread,
    // not one per time slice.
    std::unique_lock<std::mutex> lock(m_wakeMu);
    return !m_wakeCv.wait_until(lock, when, [this] { return m_stop.load(); });
}

void CCaptureThread::BeginRunState() {
    if (!m_header) m_header = tjInitDecompress();
    {
        std::lock_guard<std::mutex> lock(m_channel->FrameLock());
        m_referenceShown = false;
        m_missedShow = false;
        m_width = m_height = 0;
    }
    m_lastSnapshot = 0;
    m_lastMotionLog = 0;
    m_droppedInRow = 0;
    m_garbageReported = false;
}

bool CCaptureThread::StartRun() {
    CCameraChannel& ch = *m_channel;
    LogRepeatable(kKindStart, camera_text::kCaptureStarted);
    ch.threadEnded = false;
    ch.greyed = false;
    Repaint();

    if (!ch.OpenDatabase()) {
        Repaint();
        LogRepeatable(kKindStartFailed, camera_text::kCannotStart);
        // Why (the disk is full, it has no inode left, the path is too long): the operator must
        // not look for a camera that is down. The camera was never asked for anything, so this is
        // no lost connection either: the alerts say that images cannot be stored, and once the
        // camera records again, that they are stored again.
        LogRepeatable(kKindStartFailed, ch.DatabaseFailure());
        SetStoreState(true);
        ch.StopAudio();
        return false;
    }
    if (!OpenConnection() || m_stop.load()) {
        EndStoppedStart();
        return false;
    }
    unsigned char* jpeg = nullptr;
    const int length = ch.GetImage(&jpeg);
    if ((length <= 0 || !jpeg) && m_stop.load()) {
        // The stop closed the connection under the first fetch: that is the stop, not a camera
        // that cannot be reached.
        std::free(jpeg);
        EndStoppedStart();
        return false;
    }
    if (length <= 0 || !jpeg) {
        std::free(jpeg);
        SetConnectionState(true);
        LogRepeatable(kKindStartFailed, camera_text::kCannotStart);
        ch.startPending = false;
        ch.SetStatusText(camera_text::kNoFirstImage);
        ch.errorState = CCameraChannel::kInError;
        ch.threadEnded = true;
        Repaint();
        ch.CloseDatabase();
        CloseConnection();
        ch.StopAudio();
        return false;
    }
    ch.capturing = true;
    ch.startPending = false;
    ch.ForgetLoggedRepeats();
    BeginRunState();

    // The first picture only becomes the live picture and the reference (the two are one buffer).
    int width = 0, height = 0;
    if (DecodeFrame(jpeg, uint32_t(length), &width, &height)) {
        std::lock_guard<std::mutex> lock(ch.FrameLock());
        ch.SwapDisplayBuffer(m_current, width, height);
        m_referenceShown = true;
        m_width = width;
        m_height = height;
    }
    std::free(jpeg);

    if (ch.connectionLost.load()) {
        SetConnectionState(false);
        Log(kKindRestored, camera_text::kLossCleared);
    }
    ch.errorState = CCameraChannel::kWorking;
    Repaint();
    return true;
}

void CCaptureThread::EndStoppedStart() {
    // Asked to stop while the start was pending (a stop event right after the start): an
    // ordinary end, not a camera that failed to start.
    CCameraChannel& ch = *m_channel;
    ch.startPending = false;
    CloseConnection();
    ch.CloseDatabase();
    Log(kKindStop, camera_text::kCaptureStopped);
    // An ordinary stop: the next start is a new run and writes its "started" line again
    // (only the starts of a camera that keeps failing are held back).
    ch.ForgetLoggedRepeats();
    ch.threadEnded = true;
    Repaint();
}

bool CCaptureThread::FetchWithReconnect(unsigned char** jpeg, int* length) {
    CCameraChannel& ch = *m_channel;
    *jpeg = nullptr;
    *length = ch.GetImage(jpeg);
    if (*length > 0 && *jpeg) return true;
    std::free(*jpeg);
    *jpeg = nullptr;

    int failures = 0;
    bool reported = false;
    bool got = false;
    for (;;) {
        CloseConnection();
        if (m_stop.load()) break;
        ch.SetStatusText(camera_text::kReconnecting);
        ch.errorState = CCameraChannel::kInError;
        Repaint();
        if (failures > 4 && !reported) {
            SetConnectionState(true);
            Log(kKindLost, camera_text::kLossReported);
            reported = true;
        } else if (!reported) {
            ++failures;
        }
        if (!SleepUntil(Clock::now() + std::chrono::seconds(1))) break;
        if (!OpenConnection()) break;
        *length = ch.GetImage(jpeg);
        if (*length > 0 && *jpeg) {
            ch.errorState = CCameraChannel::kWorking;
            Repaint();
            got = true;
            break;
        }
        std::free(*jpeg);
        *jpeg = nullptr;
    }
    if (reported) {
        SetConnectionState(false);
        Log(kKindRestored, camera_text::kLossCleared);
    }
    return got;
}

void CCaptureThread::EndRun() {
    CCameraChannel& ch = *m_channel;
    CloseConnection();
    ch.GreyOut();
    Repaint();
    ch.CloseDatabase();
    {
        std::lock_guard<std::mutex> lock(ch.FrameLock());
        std::vector<uint32_t>().swap(m_current);
        std::vector<uint32_t>().swap(m_work);
        std::vector<uint32_t>().swap(m_reference);
        m_referenceShown = false;
        m_missedShow = false;
        m_width = m_height = 0;
    }
    // The run's last snapshot is in place, and its alert out, before the run is over.
    m_snapshots.Drain();
    Log(kKindStop, camera_text::kCaptureStopped);
    ch.capturing = false;
    ch.threadEnded = true;
}

void CCaptureThread::Run() {
    if (!m_channel) return;
    if (!StartRun()) return;
    // An interval the clock cannot add (a damaged time-lapse value) would wrap round into no
    // pacing at all; a year is as good as for ever here.
    const auto interval =
        std::chrono::milliseconds(std::clamp<int64_t>(m_channel->Settings().frameIntervalMs, 0, kMaxIntervalMs));
    m_pacer.Begin(Clock::now(), interval);
    while (!m_stop.load()) {
        if (!SleepUntil(m_pacer.NextFetch())) break;
        const auto fetchStart = Clock::now();
        unsigned char* jpeg = nullptr;
        int length = 0;
        if (!FetchWithReconnect(&jpeg, &length)) break;
        m_pacer.OnFetch(fetchStart, Clock::now());
        if (!m_stop.load()) ProcessFrame(jpeg, uint32_t(length));
        std::free(jpeg);
    }
    EndRun();
}

// --- One frame ----------------------------------------------------------------------------------

bool CCaptureThread::ReadHeader(const uint8_t* jpeg, uint32_t length, int* width, int* height) {
    int subsamp = 0, colorspace = 0;
    *width = *height = 0;
    if (!m_header) m_header = tjInitDecompress();
    if (m_header && tjDecompressHeader3(static_cast<tjhandle>(m_header), jpeg, length, width, height, &subsamp,
                                        &colorspace) == 0)
        return *width > 0 && *height > 0;
    // After a failed read the handle reports the next read as a success without giving any
    // dimensions, which would drop the next good picture too: read that one on a fresh handle.
    if (m_header) tjDestroy(static_cast<tjhandle>(m_header));
    m_header = nullptr;
    return false;
}

bool CCaptureThread::DecodeFrame(const uint8_t* jpeg, uint32_t length, int* width, int* height) {
    if (!ReadHeader(jpeg, length, width, height)) return false;
    if (uint64_t(*width) * uint64_t(*height) * 3 > kMaxFrameBytes) return false;
    const size_t pixels = size_t(*width) * size_t(*height);
    if (m_current.size() != pixels) m_current.resize(pixels);
    return vg::JpegImage::DecodeToBgra(jpeg, length, m_current.data(), *width, *height);
}

bool CCaptureThread::ShowLatestFrame() {
    if (!m_channel) return false;
    std::lock_guard<std::mutex> lock(m_channel->FrameLock());
    const size_t pixels = size_t(m_width) * size_t(m_height);
    if (!m_missedShow || m_referenceShown || pixels == 0 || m_reference.size() != pixels) return false;
    m_missedShow = false;
    m_channel->SetFrameSize(m_width, m_height);
    std::memcpy(m_channel->MutableDisplayBuffer().data(), m_reference.data(), pixels * sizeof(uint32_t));
    Repaint();
    return true;
}

bool CCaptureThread::ProcessFrame(const uint8_t* jpeg, uint32_t length) {
    CCameraChannel& ch = *m_channel;
    int width = 0, height = 0;
    if (!DecodeFrame(jpeg, length, &width, &height)) {
        // Cannot be used (damaged, truncated, not a JPEG, or absurdly large): nothing is stored,
        // broadcast or shown. One log line per interval; a camera that sends nothing else counts
        // as lost like one that sends nothing.
        LogRepeatable(kKindLost, camera_text::kFrameDropped);
        if (++m_droppedInRow >= kLossAfter && !m_garbageReported) {
            SetConnectionState(true);
            Log(kKindLost, camera_text::kLossReported);
            m_garbageReported = true;
        }
        return false;
    }
    m_droppedInRow = 0;
    if (m_garbageReported) {
        m_garbageReported = false;
        // The reconnect after an outage in between may have reported it restored already.
        if (ch.connectionLost.load()) {
            SetConnectionState(false);
            Log(kKindRestored, camera_text::kLossCleared);
        }
    }

    if (width != m_width || height != m_height) {
        // The first frame of a new size is compared with itself.
        std::lock_guard<std::mutex> lock(ch.FrameLock());
        m_reference = m_current;
        m_referenceShown = false;
        m_width = width;
        m_height = height;
    }
    // While the shown frame is the reference nobody else writes the display buffer during a run
    // (ShowLatestFrame writes it only while the reference is a frame of its own), so it can be
    // read here without the lock.
    const uint32_t* reference = m_referenceShown ? ch.DisplayBuffer().data() : m_reference.data();

    // Motion: painting needs a copy; without it the new frame itself is tested.
    const vg::MotionSettings& motion = ch.Motion();
    uint32_t* tested = m_current.data();
    if (motion.showMotion) {
        m_work.assign(m_current.begin(), m_current.end());
        tested = m_work.data();
    }
    const uint32_t count = vg::CountChangedViewPixels(tested, reference, uint32_t(width), uint32_t(height), motion);
    m_lastCount = count;
    const int sensitivity = ch.Settings().motionSensitivity;
    const bool isMotion = vg::IsMotion(count, sensitivity);

    // Live picture. Pictures nobody can see are not put anywhere.
    const bool hidden = m_context.viewsHidden && m_context.viewsHidden->load();
    const bool disabled = m_context.screenUpdatesDisabled && m_context.screenUpdatesDisabled->load();
    const bool held = ch.rightButtonHeld.load();
    const bool wanted = disabled ? held : (ch.Settings().motionUpdate == 0 || isMotion || held);
    const bool show = wanted && !hidden;
    {
        std::lock_guard<std::mutex> lock(ch.FrameLock());
        ch.ToggleBlink();
        if (show) m_missedShow = false;
        else if (wanted) m_missedShow = true;
        if (show && !motion.showMotion) {
            // The new frame is shown and is the next reference: one buffer, no copy.
            ch.SwapDisplayBuffer(m_current, width, height);
            m_referenceShown = true;
        } else {
            if (show) ch.SwapDisplayBuffer(m_work, width, height);
            // The new (unpainted) frame becomes the reference.
            m_reference.swap(m_current);
            m_referenceShown = false;
        }
    }

    // Recording and motion actions.
    const bool suppressed = ch.IsMotionSuppressed();
    bool tellMainWindow = false;
    if (!suppressed) {
        // The channel keeps the store state and the tile's text; each change is logged once.
        const CCameraChannel::StoreResult stored = ch.StoreFrame(jpeg, length, count);
        if (stored.change == CCameraChannel::StoreChange::kNowFailing) {
            SetStoreState(true);
            Log(kKindStoreFailed, stored.text);
        } else if (stored.change == CCameraChannel::StoreChange::kStoredAgain) {
            SetStoreState(false);
            Log(kKindStoreRestored, stored.text);
        }
        if (isMotion) tellMainWindow = MotionActions();
    }

    if (ch.Settings().dbSaveMode != 1 && m_context.newImage) m_context.newImage(ch.GetIndex() - 1);
    // The tile's message and the main window's go out together, so that the window thread
    // wakes once for both rather than once for each.
    if (!hidden) PostTile(show ? kTileRepaint : kTileRefresh);
    if (tellMainWindow) m_context.mainWindow->Post(vg::kMsgMotionImage, m_context.viewId, 0);
    return true;
}

bool CCaptureThread::MotionActions() {
    CCameraChannel& ch = *m_channel;
    ch.NoteMotionForPatrol();
    ch.motion = true;
    bool tellNow = m_context.mainWindow != nullptr;
    if (m_context.mainWindow) {
        const std::time_t now = std::time(nullptr);
        if (now - m_lastSnapshot > 10 || now < m_lastSnapshot) {  // also after the clock was set back
            m_lastSnapshot = now;
            // The alert (and the mail that attaches the snapshot) follows the snapshot's file.
            tellNow = !PostSnapshot();
            if (tellNow) ch.motionAlert = true;
            ch.FireMotionOutputs();
        }
    }
    const std::time_t now = std::time(nullptr);
    if (now - m_lastMotionLog > 60 || now < m_lastMotionLog) {
        Log(kKindMotion, camera_text::kMotionDetected);
        m_lastMotionLog = now;
    }
    return tellNow;
}

bool CCaptureThread::PostSnapshot() {
    CCameraChannel& ch = *m_channel;
    const std::string& section = ch.GetSection();
    // The section names a file in the program folder: it must not lead anywhere else.
    if (section.empty() || section.find('/') != std::string::npos || section.find("..") != std::string::npos)
        return false;
    if (!ch.GetLatestImage(&m_snapshot)) return false;
    const std::string path = ch.GetProgramFolder() + section + "_" + std::to_string(ch.GetCameraNumber()) + ".jpg";
    vg::MessageTarget* mainWindow = m_context.mainWindow;
    const uintptr_t viewId = m_context.viewId;
    m_snapshots.Post(path, std::string(m_snapshot.begin(), m_snapshot.end()), [&ch, mainWindow, viewId] {
        ch.motionAlert = true;
        mainWindow->Post(vg::kMsgMotionImage, viewId, 0);
    });
    return true;
}
