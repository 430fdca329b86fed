#include "browser/engine/PlaybackEngine.h"

#include <algorithm>
#include <cstdlib>

#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/ImageStore.h"
#include "platform/FileOps.h"

namespace vg::browser {

namespace {
constexpr uint64_t kFileTimeUnitsPerMs = 10000;

// A database whose index path is longer than the index library opens fails to open whatever it
// holds (the library reports it as an index that failed): the host says so instead.
bool SaidPathTooLong(PlaybackHost& host, const std::string& databasePath) {
    if (IndexPathBytes(databasePath) <= kMaxIndexPathBytes) return false;
    host.ShowPathTooLong(databasePath, IndexPathBytes(databasePath));
    return true;
}
}  // namespace

std::string RepairedArchiveFolder(const std::string& databasePath) {
    const size_t slash = databasePath.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    const std::string folder = databasePath.substr(0, slash);
    const size_t nameStart = folder.rfind('/') + 1;  // npos + 1 == 0: a relative single name
    std::string name = folder.substr(nameStart);
    bool changed = false;
    for (size_t at = name.find("Corrupt"); at != std::string::npos; at = name.find("Corrupt", at + 8)) {
        name.replace(at, 7, "Repaired");
        changed = true;
    }
    if (!changed) return {};
    return folder.substr(0, nameStart) + name;
}

PlaybackEngine::PlaybackEngine(PlaybackHost* host, SteadyClock* clock) : host_(host) { SetClock(clock); }

PlaybackEngine::~PlaybackEngine() { CloseDatabase(); }

void PlaybackEngine::SetThumbnails(const std::array<ThumbnailSlot*, kThumbnailCount>& slots) { thumbnails_ = slots; }

void PlaybackEngine::CloseDatabase() {
    eventWalk_.reset();
    if (database_) database_->Close();
    database_.reset();
}

int PlaybackEngine::OpenDatabase(const std::string& rootOrPath, int cameraNumber, const std::string& cameraName,
                                 int /*limitType*/, int /*limitCount*/, int openAsFile) {
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    if (openAsFile) {
        // A database by file whose index path is too long cannot be opened whatever it holds:
        // that is said before anything is closed, and the database on screen stays.
        ImageDatabase chosen;
        chosen.SetFilePath(rootOrPath);
        if (SaidPathTooLong(host, chosen.GetFilePath())) return 0;
    }
    const int opened = OpenFiles(rootOrPath, cameraNumber, cameraName, openAsFile);
    if (!opened) ForgetDatabase();
    host.ShowOpenState(opened != 0);
    return opened;
}

int PlaybackEngine::RefuseRoot(const std::string& root) {
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    CloseDatabase();
    ForgetDatabase();
    host.ShowRootRefused(root);
    host.ShowOpenState(false);
    return 0;
}

void PlaybackEngine::ForgetDatabase() {
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    if (playing_) {
        host.StopTimer(kPlayTimerId);
        playing_ = false;
    }
    host.StopAudio();
    dragging_ = false;
    imageCount_ = 0;
    limitCount_ = 0;
    hasLimitCount_ = 0;
    limitAge_ = SysTimeSpan();
    eventWalk_.reset();
    ClearEventList();
    for (ThumbnailSlot* slot : thumbnails_)
        if (slot) slot->Clear();
    host.UpdateEventScroll(false, 0);
    host.InvalidateStrip(true);
    if (imageView_ && !liveView_) {
        imageView_->ShowDatabaseImage(nullptr, 0);
        imageView_->Invalidate();
    }
}

int PlaybackEngine::OpenFiles(const std::string& rootOrPath, int cameraNumber, const std::string& cameraName,
                              int openAsFile) {
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    CloseDatabase();
    rootFolder_ = rootOrPath;
    cameraName_ = cameraName;
    cameraNumber_ = cameraNumber;
    openedAsFile_ = openAsFile != 0;
    database_ = std::make_unique<ImageDatabase>();
    ImageDatabase& db = *database_;

    if (!openedAsFile_) {
        db.SetPath(rootOrPath, cameraNumber, cameraName);
        if (!db.Open(1, 0)) {
            // A camera that has recorded nothing yet has no database: "No Image" says it all.
            if (db.GetOpenStatus() != kStoreNotFound && !SaidPathTooLong(host, db.GetFilePath()))
                host.ShowOpenFailed(db.GetFilePath(), db.GetOpenStatus());
            return 0;
        }
    } else {
        db.SetFilePath(rootOrPath);
        busy_ = true;
        struct BusyGuard {
            bool& flag;
            ~BusyGuard() { flag = false; }
        } guard{busy_};
        if (!db.Open(1, 0)) {
            // A repair is offered for a database that is damaged, and for one whose index is gone
            // while its images remain (a rebuild that stopped between removing the old index and
            // writing the new one leaves only working files, which no open indexes). A database
            // of which nothing is there is said to be missing; one merely held by another
            // program gets neither.
            const uint32_t status = db.GetOpenStatus();
            const bool indexLost = status == kStoreNotFound && HasImageFilesOf(db.GetFilePath());
            if (status == kStoreNotFound && !indexLost) {
                host.ShowDatabaseMissing(db.GetFilePath());
                return 0;
            }
            // No repair either: the rebuild could not make an index there.
            if (SaidPathTooLong(host, db.GetFilePath())) return 0;
            if ((status != kStoreDamaged && !indexLost) || !host.CanRepair()) {
                host.ShowOpenFailed(db.GetFilePath(), status);
                return 0;
            }
            if (!host.AskRepair()) return 0;
            if (!host.RunRepair(db.GetFilePath())) {
                host.ShowRepairFailed();
                return 0;
            }
            if (archiveFolder_) {
                const std::string path = db.GetFilePath();
                const std::string renamed = RepairedArchiveFolder(path);
                const std::string folder = path.substr(0, path.rfind('/'));
                // The archive folder is marked as repaired only when that name is still free.
                if (!renamed.empty() && vg::RenameNoReplace(folder, renamed))
                    db.SetFilePath(renamed + path.substr(path.rfind('/')));
            }
            if (!db.Open(1, 0)) {
                if (!SaidPathTooLong(host, db.GetFilePath())) host.ShowOpenFailed(db.GetFilePath(), db.GetOpenStatus());
                return 0;
            }
        }
    }

    if (db.Incomplete()) host.ShowIncomplete(db.GetFilePath(), db.UnrepairableHere());
    // Keep the viewed moment when switching cameras.
    if (db.MoveToTime(currentTime_, false) || db.MoveLast(false)) currentTime_ = db.GetTime();
    imageCount_ = db.GetImageCount();
    hasLimitCount_ = db.GetLimitCount(&limitCount_);
    db.GetLimitAge(&limitAge_);
    ClearEventList();
    eventWalk_ = std::make_unique<EventWalk>();
    return 1;
}

uint32_t PlaybackEngine::GetImageCount() {
    if (IsOpen()) imageCount_ = database_->GetImageCount();
    return imageCount_;
}

int PlaybackEngine::GetLimitCount(uint32_t* count) const {
    if (count) *count = limitCount_;
    return hasLimitCount_;
}

void PlaybackEngine::TakeCurrentTime() {
    if (database_) currentTime_ = database_->GetTime();
}

int64_t PlaybackEngine::MillisecondsBetween(uint64_t later, uint64_t earlier) const {
    return SysTimeSpan::FromValue(static_cast<int64_t>(later - earlier)).GetTotalMilliseconds();
}

bool PlaybackEngine::SeekCurrent() { return IsOpen() && database_->MoveToTime(currentTime_, false); }

void PlaybackEngine::ShowCurrent() {
    if (!IsOpen()) return;
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    const bool found = database_->MoveToTime(currentTime_, true) != 0;
    host.InvalidateStrip(false);
    if (imageView_ && !liveView_) {
        imageView_->SetPlaying(playing_);
        if (found)
            imageView_->ShowDatabaseImage(database_->GetImageData(), database_->GetImageSize(),
                                          PictureOrigin{database_->GetTime(), cameraCaption_});
        else imageView_->ShowDatabaseImage(nullptr, 0);
        imageView_->Invalidate();
    }
    host.ShowCurrentTime();
}

void PlaybackEngine::RefreshImage() { ShowCurrent(); }

void PlaybackEngine::ResetPacing(bool stopAudio) {
    baseTime_ = currentTime_;
    stepDelay_ = 0;
    lastStepTick_ = baseTick_ = clock_->TickCount();
    if (stopAudio) (host_ ? *host_ : nullHost_).StopAudio();
}

void PlaybackEngine::GoFirst() {
    if (!IsOpen()) return;
    if (database_->MoveFirst(false)) currentTime_ = database_->GetTime();
    ResetPacing();
    ShowCurrent();
}

void PlaybackEngine::GoLast() {
    if (!IsOpen()) return;
    if (database_->MoveLast(false)) currentTime_ = database_->GetTime();
    ResetPacing();
    ShowCurrent();
}

void PlaybackEngine::StepForward() {
    if (!IsOpen()) return;
    if (SeekCurrent() && database_->MoveNext(false)) currentTime_ = database_->GetTime();
    ResetPacing();
    ShowCurrent();
}

void PlaybackEngine::StepBackward() {
    if (!IsOpen()) return;
    if (SeekCurrent() && database_->MovePrev(false)) currentTime_ = database_->GetTime();
    ResetPacing();
    ShowCurrent();
}

void PlaybackEngine::GoToTime(uint64_t fileTime) {
    if (!IsOpen()) return;
    ImageDatabase& db = *database_;
    // Time 0 is before every image (the seek takes the time just before the one given).
    const bool found = fileTime == 0 ? db.MoveFirst(false) : db.MoveToTime(fileTime, false);
    if (!found && !db.MoveLast(false)) {
        ResetPacing();
        return;
    }
    currentTime_ = db.GetTime();
    ResetPacing();
    ShowCurrent();
}

void PlaybackEngine::NextEvent() {
    if (!IsOpen()) return;
    ImageDatabase& db = *database_;
    if (SeekCurrent()) {
        const uint32_t s0 = db.GetSequence();
        bool found = false;
        while (db.MoveNext(false)) {
            const uint32_t v = db.GetSequence();
            if (v != s0 && (v & 1u)) {
                found = true;
                break;
            }
        }
        if (found) {
            // The event's first marked image (its first image itself is tested, so an event of
            // one image is not stepped over).
            while (!db.IsMarked() && db.MoveNext(false)) {
            }
            currentTime_ = db.GetTime();
        } else if (db.MoveLast(false)) {
            currentTime_ = db.GetTime();
        }
    }
    ResetPacing();
    ShowCurrent();
}

void PlaybackEngine::PreviousEvent() {
    if (!IsOpen()) return;
    ImageDatabase& db = *database_;
    if (SeekCurrent()) {
        const uint32_t s0 = db.GetSequence();
        bool found = false;
        uint32_t v = 0;
        while (db.MovePrev(false)) {
            v = db.GetSequence();
            if (v != s0 && (v & 1u)) {
                found = true;
                break;
            }
        }
        if (!found) {
            if (db.MoveFirst(false)) currentTime_ = db.GetTime();
        } else {
            bool atStart = true;
            while (db.MovePrev(false)) {
                if (db.GetSequence() != v) {
                    atStart = false;
                    break;
                }
            }
            if (atStart) {
                if (db.MoveFirst(false)) currentTime_ = db.GetTime();
            } else {
                db.MoveNext(false);  // the event's first record
                while (!db.IsMarked() && db.MoveNext(false)) {
                }
                currentTime_ = db.GetTime();
            }
        }
    }
    ResetPacing();
    ShowCurrent();
}

void PlaybackEngine::StartPlay() {
    baseTime_ = currentTime_;
    playing_ = true;
    stepDelay_ = 0;
    lastStepTick_ = baseTick_ = clock_->TickCount();
    (host_ ? *host_ : nullHost_).StartTimer(kPlayTimerId, kPlayTimerPeriodMs);
}

void PlaybackEngine::StopPlay() {
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    host.StopTimer(kPlayTimerId);
    playing_ = false;
    host.StopAudio();
    ShowCurrent();
}

void PlaybackEngine::OnTimer() {
    if (!IsOpen()) return;
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    ImageDatabase& db = *database_;
    const int s = host.SpeedPosition();
    db.MoveToTime(currentTime_, false);

    if (s == 0) {
        const uint32_t now = clock_->TickCount();
        const int64_t elapsed = static_cast<uint32_t>(now - baseTick_);
        if (static_cast<uint32_t>(now - lastStepTick_) < stepDelay_) return;
        if (!db.MoveNext(false)) return;
        currentTime_ = db.GetTime();
        int64_t lag = MillisecondsBetween(currentTime_, baseTime_) - elapsed;
        if (lag < -kCatchUpLagMs) {
            int skipped = 0;
            do {
                // Caught up with the newest image: it is shown below, as when playback is on
                // time, rather than being made current without ever being drawn.
                if (!db.MoveNext(false)) break;
                currentTime_ = db.GetTime();
                lag = MillisecondsBetween(currentTime_, baseTime_) - elapsed;
            } while (lag < 0 && ++skipped < kMaxCatchUpPerTick);
        }
        if (db.MoveNext(false)) {
            const int64_t gap = MillisecondsBetween(db.GetTime(), currentTime_);
            stepDelay_ = static_cast<uint32_t>(gap);
            if (!audioFollow_ && stepDelay_ > kMaxStepDelayMs) stepDelay_ = kMaxStepDelayMs;
            db.MovePrev(false);
        }
        // At the newest image there is no gap to read yet: it is shown now, and the images the
        // recorder adds meanwhile follow on later ticks.
        lastStepTick_ = clock_->TickCount();
        currentTime_ = db.GetTime();
        ShowCurrent();
        return;
    }

    const bool forward = s > 0;
    const int m = std::abs(s);
    sliderPosition_ = m;
    auto move = [&] { return forward ? db.MoveNext(false) : db.MovePrev(false); };
    if (m < 5) {
        if (slowStepCounter_ > 5 - m) {
            slowStepCounter_ = 0;
        } else {
            ++slowStepCounter_;
            return;
        }
    } else {
        for (int i = 0; i < m - 5; ++i) move();
    }
    // At either end playback at a non-zero speed starts over from where it began.
    if (!move()) db.MoveToTime(baseTime_, false);
    currentTime_ = db.GetTime();
    ShowCurrent();
}

void PlaybackEngine::OnLButtonDown(int x, int y) {
    dragging_ = true;
    lastMouseX_ = x;
    lastMouseY_ = y;
}

void PlaybackEngine::OnMouseMove(int x, int y) {
    if (!dragging_) return;
    const int d = lastMouseX_ - x;
    const int lastX = lastMouseX_;
    lastMouseX_ = x;
    lastMouseY_ = y;
    if (d == 0 || !IsOpen()) return;
    ImageDatabase& db = *database_;
    if (!SeekCurrent()) return;
    // The strip moves with the mouse: dragging right brings older images under the marker.
    if (x > lastX) {
        for (int i = 0; i < x - lastX && db.MovePrev(false); ++i) {
        }
    } else {
        for (int i = 0; i < d && db.MoveNext(false); ++i) {
        }
    }
    currentTime_ = db.GetTime();
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    host.ShowCurrentTime();
    ResetPacing(false);
    host.InvalidateStrip(true);
}

void PlaybackEngine::OnLButtonUp() {
    dragging_ = false;
    ShowCurrent();
    ResetPacing();
}

void PlaybackEngine::ClearEventList() { events_.clear(); }

void PlaybackEngine::BuildEventList() {
    if (!IsOpen()) return;
    ClearEventList();
    eventWalk_ = std::make_unique<EventWalk>();
    while (!ContinueEventList(1 << 30)) {
    }
}

bool PlaybackEngine::ContinueEventList(int maxRecords) {
    if (!eventWalk_) return true;
    if (!IsOpen()) {
        eventWalk_.reset();
        return true;
    }
    ImageDatabase& db = *database_;
    EventWalk& walk = *eventWalk_;
    // The walk shares the database with navigation, so each slice seeks back to where it stood.
    bool ok = walk.started ? db.MoveToTime(walk.lastTime + 1, false) : db.MoveFirst(false);
    walk.started = true;
    for (int n = 0; ok && n < maxRecords; ++n) {
        const uint32_t v = db.GetSequence();
        if ((!walk.haveLast || v != walk.lastSequence) && db.IsMarked()) {
            auto entry = std::make_unique<EventEntry>();
            entry->SetTime(db.GetTime());
            events_.push_back(std::move(entry));
            walk.lastSequence = v;
            walk.haveLast = true;
        }
        walk.lastTime = db.GetTime();
        ok = db.MoveNext(false);
    }
    if (ok) return false;
    eventWalk_.reset();
    return true;
}

void PlaybackEngine::UpdateEventScroll() {
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    const int count = static_cast<int>(events_.size());
    int first = 0;
    if (count > kThumbnailCount) first = host.UpdateEventScroll(true, count - kThumbnailCount);
    else host.UpdateEventScroll(false, 0);
    first = std::clamp(first, 0, std::max(0, count - kThumbnailCount));
    ShowEventThumbnails(first);
    InvalidateThumbnails();
}

void PlaybackEngine::ShowEventThumbnails(int first) {
    for (ThumbnailSlot* slot : thumbnails_)
        if (slot) slot->Clear();
    if (!IsOpen() || first < 0) return;
    ImageDatabase& db = *database_;
    const int count = static_cast<int>(events_.size());
    for (int i = 0; i < kThumbnailCount && first + i < count; ++i) {
        const EventEntry* entry = events_[first + i].get();
        if (thumbnails_[i] && db.MoveToTime(entry->GetTime(), true))
            thumbnails_[i]->Show(this, entry, db.GetImageData(), db.GetImageSize());
    }
}

void PlaybackEngine::InvalidateThumbnails() {
    for (ThumbnailSlot* slot : thumbnails_)
        if (slot) slot->Invalidate();
}

uint32_t PlaybackEngine::CountImages(uint64_t start, uint64_t end) {
    if (!IsOpen() || end < start) return 0;
    // Every record of the range, those that cannot be read included: a walk steps over those,
    // and the exports say how many of the counted ones they left out.
    uint32_t n = 0;
    return database_->CountImages(start, end, &n) ? n : 0;
}

void PlaybackEngine::SetHotSpotImage(const uint8_t* bgr, int width, int height, int extra) {
    if (!imageView_ || !liveView_) return;
    // A live picture is of now, not of the database position.
    const SysTime now;
    imageView_->SetLiveImage(bgr, width, height, extra,
                             PictureOrigin{now.GetFileTime(), hotSpotCamera_.value_or(cameraCaption_)});
    imageView_->Invalidate();
}

StripLayout PlaybackEngine::BuildStrip(int width, int height) {
    StripLayout strip;
    strip.width = width;
    strip.height = height;
    strip.half = width / 2;
    PlaybackHost& host = host_ ? *host_ : nullHost_;
    const int half = strip.half;
    int n = 0;
    const bool positioned = SeekCurrent();
    if (positioned)
        while (n < half && database_->MovePrev(false)) ++n;
    if (n < half) {
        strip.noDataLeftEnd = half - n;
        strip.noDataLeftOrigin = (half - n) % 64;
    }
    int x = half - n;
    strip.startX = x;
    if (positioned) {
        ImageDatabase& db = *database_;
        while (x < width && db.MoveNext(false)) {
            ++x;
            StripColumn c;
            c.x = x;
            c.audio = audioIndexOpen_ && host.HasAudioAt(db.GetTime());
            c.y = std::max(4, height - static_cast<int>(db.GetUserValue() >> 4) - 4);
            c.red = static_cast<uint8_t>((db.GetSequence() * 155u) % 256u);
            strip.columns.push_back(c);
        }
    }
    if (x < width) {
        strip.noDataRightStart = x;
        strip.noDataRightOrigin = (x - width) % 64;
    }
    return strip;
}

}  // namespace vg::browser
