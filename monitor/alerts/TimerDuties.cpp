#include "monitor/alerts/TimerDuties.h"

#include "common/base/CLogFile.h"
#include "common/imagedb/ImageDatabase.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/CommandThread.h"
#include "monitor/core/RecorderSettings.h"
#include "platform/LanguageLibrary.h"

namespace upkeep {

namespace {
constexpr unsigned kStrArchiving = 183;
constexpr unsigned kStrBrowserBusy = 187;
constexpr unsigned kStrArchiveAlert = 196;
constexpr unsigned kStrNotStopped = 198;
constexpr unsigned kStrArchiveFailed = 202;
constexpr unsigned kStrArchived = 219;
constexpr int kKindBusy = 11, kKindArchived = 13, kKindNotStopped = 1792, kKindFailed = 2048;
}  // namespace

bool CTickCounters::PeriodicWorkDue() {
    const bool due = periodic_ > 50;
    if (due) periodic_ = 0;
    ++periodic_;
    return due;
}

bool CTickCounters::LogPurgeDue() {
    const bool due = purge_ > 3600;
    if (due) purge_ = 0;
    ++purge_;
    return due;
}

bool CTickCounters::ClockDue(int updateClock) {
    if (updateClock == 0) return false;
    const bool due = clock_ > updateClock;
    if (due) clock_ = 0;
    ++clock_;
    return due;
}

int StepPatrols(const std::vector<CCameraChannel*>& channels, const PatrolWindow& window, CCommandThread* commands,
                const alerts::CAlarmResponder::ZoomFollow& zoom) {
    if (window.manualMode) return 0;
    int moves = 0;
    for (CCameraChannel* channel : channels) {
        if (!channel || (window.ptzControl && channel == window.selected)) continue;
        if (!channel->capturing.load()) continue;
        int index = -1;
        if (!channel->PatrolStep(index)) continue;
        // An entry naming no preset moves nothing; the patrol goes on to the next entry.
        if (index < 0) continue;
        alerts::CAlarmResponder::QueuePresetMove(commands, channel, index, zoom);
        ++moves;
    }
    return moves;
}

// --- Daily archive ------------------------------------------------------------------------------

CDailyArchive::CDailyArchive(Hooks hooks) : h_(std::move(hooks)) {}

void CDailyArchive::Schedule(bool enabled, int hour, int minute, std::time_t now) {
    enabled_ = enabled;
    hour_ = hour;
    minute_ = minute;
    next_ = vg::NextArchiveTime(now, hour, minute);
    lastSeen_ = now;
}

void CDailyArchive::FollowClock(std::time_t now) {
    if (lastSeen_ != 0 && now < lastSeen_) {
        // Set back: the next archive comes as long after now as it was due after the last
        // reading, at the first archive time from there. Left where it was, a clock set back by
        // a day would pass that day's archive time without an archive.
        const std::time_t shifted = next_ - (lastSeen_ - now);
        next_ = vg::NextArchiveTime(shifted - 1, hour_, minute_);
    }
    lastSeen_ = now;
}

bool CDailyArchive::RunIfDue(std::time_t now, const std::vector<ArchiveCamera*>& cameras, bool manualMode) {
    if (running_) return false;
    FollowClock(now);
    if (!enabled_ || now < next_) return false;
    running_ = true;
    Run(cameras, manualMode);
    // From the clock as it is after the run: the next occurrence of the archive time.
    const std::time_t read = h_.clock ? h_.clock() : std::time(nullptr);
    const std::time_t after = read > now ? read : now;
    next_ = vg::NextArchiveTime(after, hour_, minute_);
    lastSeen_ = after;
    running_ = false;
    return true;
}

void CDailyArchive::Alert(const std::string& name) {
    const std::string text = alerts::FormatRes(kStrArchiveAlert, name);
    if (h_.mail) h_.mail(text);
    if (h_.sms) h_.sms(text);
}

void CDailyArchive::Run(const std::vector<ArchiveCamera*>& cameras, bool manualMode) {
    if (h_.closeBrowser && !h_.closeBrowser()) {
        if (h_.log) h_.log->WriteById(kKindBusy, "", kStrBrowserBusy);
        return;
    }
    if (h_.status) h_.status(vg::LoadResString(kStrArchiving));
    if (h_.release) h_.release();
    if (h_.endInstantReplay) h_.endInstantReplay();
    const int restart = manualMode ? 2 : 0;
    std::vector<int> marks(cameras.size(), 0);
    int pending = 0;
    for (size_t i = 0; i < cameras.size(); ++i) {
        ArchiveCamera* camera = cameras[i];
        if (!camera || !camera->TakesPart()) continue;
        if (!camera->Runs()) {
            camera->StopAudio();
            marks[i] = 1;
        } else {
            camera->RequestStop();
            marks[i] = 1 + restart;
        }
        ++pending;
    }
    // Marks: 0 done or not taking part, 1 waiting (3: and started again afterwards).
    for (int pass = 0; pass < kMaxPasses && pending > 0; ++pass) {
        for (size_t i = 0; i < cameras.size() && pending > 0; ++i) {
            if (marks[i] == 0 || cameras[i]->Runs()) continue;
            ArchiveCamera* camera = cameras[i];
            if (h_.status) h_.status(camera->Name());
            if (!camera->ArchiveDatabase()) {
                if (h_.log) h_.log->WriteById(kKindFailed, camera->Name(), kStrArchiveFailed);
                Alert(camera->Name());
            } else if (h_.log) {
                h_.log->WriteById(kKindArchived, camera->Name(), kStrArchived);
            }
            // A camera stopped for the archive runs again; one that was not running stays so.
            if (marks[i] == 3) camera->Start();
            marks[i] = 0;
            --pending;
        }
        if (pending > 0 && h_.wait) h_.wait(kPassMs);
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (marks[i] == 0) continue;
        if (cameras[i]->Runs()) {
            if (h_.log) h_.log->WriteById(kKindNotStopped, cameras[i]->Name(), kStrNotStopped);
            Alert(cameras[i]->Name());
        }
        marks[i] = 0;
    }
    if (h_.reconnect) h_.reconnect();
    if (h_.status) h_.status(std::string());
    if (h_.reopenBrowser) h_.reopenBrowser();
}

// --- The channel as an archive camera -------------------------------------------------------------

ChannelArchiveCamera::ChannelArchiveCamera(CCameraChannel& channel, std::function<void()> start,
                                           std::function<void()> stop, int archiveMaxAge)
    : channel_(channel), start_(std::move(start)), stop_(std::move(stop)), maxAge_(archiveMaxAge) {}

// A camera without a database root (none given, or one refused) has nothing to archive: the
// engine would take the top of the file system for its folder.
bool ChannelArchiveCamera::TakesPart() const {
    return channel_.Settings().archiveDb != 0 && !channel_.Settings().databasePath.empty();
}
bool ChannelArchiveCamera::Runs() const { return channel_.capturing.load() || channel_.startPending.load(); }
void ChannelArchiveCamera::StopAudio() { channel_.StopAudio(); }
std::string ChannelArchiveCamera::Name() const { return channel_.GetLogPrefix(); }

bool ChannelArchiveCamera::ArchiveDatabase() {
    vg::ImageDatabase db;
    db.SetPath(channel_.Settings().databasePath, channel_.GetCameraNumber(), channel_.GetSection());
    db.SetArchiveMaxAge(maxAge_);
    return db.Archive() != 0;
}

}  // namespace upkeep
