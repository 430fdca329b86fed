/*
 * Wraps one camera's image index, held as an ImageStore handle, for recording JPEG frames with
 * time stamps and for walking the recorded frames by time. ImageDbEnv holds the clock, disk and
 * I/O functions as replaceable lambdas in one process-wide instance. A path setter must run before
 * Open, and Open must succeed before any record, info or navigation call does anything. Navigation
 * asks the store for the first record after, or the last record before, a time, and each
 * successful read copies the reply into the cursor fields through TakeRecord. MoveNext, MovePrev
 * and the run walkers therefore start from whatever record the previous read left current.
 */
#include "ImageDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CameraFolders.h"
#include "DatabaseFileNames.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "platform/FileOps.h"
#include "common/base/JpegImage.h"
#include "platform/Event.h"

namespace vg {

namespace {

// Builds the environment from real system calls: freeBytes is the space available to unprivileged
// users (f_bavail blocks times f_frsize), or -1 when statvfs fails, and jpegDecodes is true when
// DecodeMemory returns nonzero.
ImageDbEnv RealEnv() {
    ImageDbEnv env;
    env.nowFileTime = [] { return SysTime().GetFileTime(); };
    env.nowUnix = [] { return ::time(nullptr); };
    env.freeBytes = [](const std::string& path) -> int64_t {
        struct statvfs vfs {};
        if (::statvfs(path.c_str(), &vfs) != 0) return -1;
        return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    };
    env.jpegDecodes = [](const uint8_t* data, uint32_t size) {
        JpegImage image;
        return image.DecodeMemory(data, size) != 0;
    };
    env.writeImage = [](int fd, const iovec* iov, int count, off_t offset) { return ::pwritev(fd, iov, count, offset); };
    env.syncImage = [](int fd) { return ::fdatasync(fd); };
    env.cutImage = [](int fd, off_t length) { return ::ftruncate(fd, length); };
    env.openImageForReading = [](const std::string& path) { return OpenRegularFile(path, O_RDONLY, true); };
    env.readImage = [](int fd, void* buffer, size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); };
    env.syncFolder = [](const std::string& folder) { return SyncFolder(folder); };
    env.report = [](const std::string& text) { std::fprintf(stderr, "image database: %s\n", text.c_str()); };
    return env;
}

}  // namespace

// A function-local static is built once, on the first call; its members can be replaced, and Reset
// puts the real ones back by assigning a fresh RealEnv.
ImageDbEnv& ImageDbEnv::Current() {
    static ImageDbEnv env = RealEnv();
    return env;
}

void ImageDbEnv::Reset() { Current() = RealEnv(); }

ImageDatabase::ImageDatabase() = default;

// The release status is discarded here, since a destructor cannot report it.
ImageDatabase::~ImageDatabase() {
    if (handle_) {
        uint32_t st = 0;
        ImageStore::Release(handle_, &st);
        handle_ = nullptr;
    }
}

void ImageDatabase::SetPath(const std::string& root, int cameraNumber, const std::string& cameraName) {
    root_ = DatabaseRoot(root);
    cameraName_ = cameraName;
    cameraNumber_ = cameraNumber;
    filePath_ = FoldersOfCamera(root_, cameraName_, cameraNumber_).Index();
}

void ImageDatabase::SetOldPath(const std::string& root, int cameraNumber) {
    root_ = DatabaseRoot(root);
    cameraName_.clear();
    cameraNumber_ = cameraNumber;
    // Older flat layout: camera 3 gives root_ + "Cam3.pqz", appended with no separator added here;
    // cameraName_ stays empty, so Open creates no folders for it.
    filePath_ = root_ + "Cam" + std::to_string(cameraNumber_) + ".pqz";
}

// With cameraName_ cleared, Open never creates a folder tree for an explicit path.
void ImageDatabase::SetFilePath(const std::string& path) {
    filePath_ = path;
    root_.clear();
    cameraName_.clear();
    cameraNumber_ = 0;
}

// Returns 1 once a handle is held, or 0 with openStatus_ telling why; an empty path leaves
// kStoreBadRequest. Any earlier handle is released first, so a reopen never leaks one.
int ImageDatabase::Open(int tryAlternative, int create) {
    openStatus_ = kStoreBadRequest;
    if (filePath_.empty()) return 0;
    if (handle_) {
        uint32_t st = 0;
        ImageStore::Release(handle_, &st);
        handle_ = nullptr;
    }
    incomplete_ = false;
    unrepairableHere_ = 0;
    // Skipped when finishesRebuild_ is set. An index whose rebuild has not ended is never opened
    // normally: it is either opened read-only with incomplete_ set, or refused as damaged.
    if (!finishesRebuild_ && RebuildUnfinished()) {
        const size_t slash = filePath_.rfind('/');
        // The folder is the path up to and including its last slash, or "." without one; a nonzero
        // result is an errno value (it is passed to strerror), and 0 means the folder can be
        // written.
        unrepairableHere_ = FolderWriteError(slash == std::string::npos ? std::string(".") : filePath_.substr(0, slash + 1));
        ImageStoreReports reports;
        const ImageStoreReports::Key key{ImageStoreReports::Finding::RebuildUnfinished, filePath_, 0};
        const std::string unfinished = filePath_ + ": a rebuild of the database began and has not ended (" +
                                       RebuildMarkPath(filePath_) + "); its images not yet in the index wait in its working files";
        if (unrepairableHere_ != 0 && !create) {
            // It cannot be repaired where it lies, and a reader changes nothing: what its index holds
            // is read, and the reader is told that it is not all.
            uint32_t st = 0;
            // The read-only route is taken only when the folder cannot be written and create is
            // off; a failure here falls through to the damaged result below.
            if (ImageStore* h = ImageStore::Open(filePath_.c_str(), 0, 0, &st)) {
                reports.Once(ImageStoreReports::Scope::Process, key,
                             unfinished + "; it cannot be repaired there, its folder cannot be written (" +
                                 std::strerror(unrepairableHere_) + "): it is opened for reading with the images its index holds");
                handle_ = h;
                incomplete_ = true;
                openStatus_ = st;
                RefreshInfo();
                return 1;
            }
        }
        openStatus_ = kStoreDamaged;
        reports.Once(ImageStoreReports::Scope::Process, key,
                     unfinished + (unrepairableHere_ == 0 ? std::string(": it needs to be repaired")
                                                          : "; it cannot be repaired there, its folder cannot be written (" +
                                                                std::string(std::strerror(unrepairableHere_)) + ")"));
        return 0;
    }
    // Covers a failed folder-tree creation, and stands when every open attempt fails without
    // setting st.
    openStatus_ = kStoreIoError;
    if (create && !cameraName_.empty()) {
        if (!CreateFolderTree(FoldersOfCamera(root_, cameraName_, cameraNumber_).Database())) return 0;
    }
    uint32_t st = 0;
    // Tries in turn a plain open, then the alternative mode if tryAlternative is set, then
    // creation if create is set; openStatus_ keeps the status of the last attempt.
    ImageStore* h = ImageStore::Open(filePath_.c_str(), 0, 0, &st);
    if (!h && tryAlternative) h = ImageStore::Open(filePath_.c_str(), 1, 0, &st);
    if (!h && create) h = ImageStore::Open(filePath_.c_str(), 0, 1, &st);
    openStatus_ = st;
    if (!h) return 0;
    handle_ = h;
    RefreshInfo();
    return 1;
}

// Returns 1 when nothing is open, and 0 only when the release fails; the handle is dropped either
// way.
int ImageDatabase::Close() {
    if (!handle_) return 1;
    uint32_t st = 0;
    int ok = ImageStore::Release(handle_, &st);
    handle_ = nullptr;
    return ok ? 1 : 0;
}

int ImageDatabase::Flush() {
    if (!handle_) return 0;
    uint32_t st = 0;
    return handle_->Flush(&st);
}

uint32_t ImageDatabase::GetSyncLossCount() const { return handle_ ? handle_->SyncLosses() : 0; }

int ImageDatabase::AddImage(const uint8_t* jpeg, uint32_t length, const SysTime* time, uint32_t value,
                            signed char marked) {
    if (!handle_) return 0;
    if (time) return AddImageAt(jpeg, length, time->GetFileTime(), value, marked);
    // The clock reads whole milliseconds, and a camera's overdue frames are fetched back to back:
    // two stamps can fall in one millisecond. Steps go by time, so a second image at the same
    // time could be counted but never reached (played, exported). A stamp in the millisecond of
    // the previous one comes one tick after it instead; a clock set back to another millisecond
    // is taken as it reads.
    constexpr uint64_t kTicksPerMs = 10000;
    // Example with kTicksPerMs 10000: after lastStamp_ 50000, a reading of 50000 becomes 50001 and
    // the next 50000 becomes 50002 (all in millisecond 5), but a reading of 40000 lies in
    // millisecond 4 and is kept. Stamps given explicitly bypass this and do not move lastStamp_.
    uint64_t t = ImageDbEnv::Current().nowFileTime();
    if (t <= lastStamp_ && t / kTicksPerMs == lastStamp_ / kTicksPerMs) t = lastStamp_ + 1;
    lastStamp_ = t;
    return AddImageAt(jpeg, length, t, value, marked);
}

bool ImageDatabase::ChangeRefused() const {
    if (!incomplete_) return false;
    // Opened for reading although its rebuild has not ended: only that rebuild changes it, also
    // once its folder can be written again (a medium or share made writable meanwhile).
    errno = unrepairableHere_;
    return true;
}

int ImageDatabase::AddImageAt(const uint8_t* jpeg, uint32_t length, uint64_t fileTime, uint32_t value,
                              signed char marked) {
    // ChangeRefused also sets errno, so a caller of a refused change sees why the folder could not
    // be written.
    if (!handle_ || ChangeRefused()) return 0;
    ImageRequest r;
    r.opcode = kOpAdd;
    r.time = fileTime;
    // Sign-extended, so a marked of -1 is stored as 0xFFFFFFFF and any nonzero value counts as
    // marked.
    r.marked = static_cast<uint32_t>(static_cast<int32_t>(marked));
    r.length = length;
    r.data = jpeg;
    r.value = value;
    uint32_t st = 0;
    return handle_->Record(&r, &st);
}

void ImageDatabase::TakeRecord(const ImageRequest& reply) {
    currentTime_ = reply.time;
    imageLength_ = reply.length;
    imageData_ = reply.data;
    userValue_ = reply.value;
    sequence_ = reply.sequence;
    marked_ = reply.marked;
}

// Refreshes the cached count and limits; on failure the cache keeps its old values and 0 is
// returned.
int ImageDatabase::RefreshInfo() {
    if (!handle_) return 0;
    ImageInfo info;
    uint32_t st = 0;
    if (!handle_->GetInfo(&info, &st)) return 0;
    imageCount_ = info.imageCount;
    limitKind_ = info.limitKind;
    countLimit_ = info.countLimit;
    ageLimit_ = info.ageLimit;
    return 1;
}

int ImageDatabase::ReadInfo(ImageInfo* info) {
    if (!handle_ || !info) return 0;
    uint32_t st = 0;
    return handle_->GetInfo(info, &st);
}

// Read-modify-write: only the fields whose set flag is true are replaced, and all other stored
// settings are written back unchanged.
int ImageDatabase::UpdateInfo(uint32_t kind, bool setKind, uint32_t count, bool setCount, int64_t age, bool setAge) {
    if (!handle_ || ChangeRefused()) return 0;
    ImageInfo info;
    uint32_t st = 0;
    if (!handle_->GetInfo(&info, &st)) return 0;
    if (setKind) info.limitKind = kind;
    if (setCount) info.countLimit = count;
    if (setAge) info.ageLimit = age;
    return handle_->SetInfo(&info, &st) ? 1 : 0;
}

// Kind 1 limits by count alone; the getters below treat kind 3 as both count and age, and kind 2
// as age alone.
int ImageDatabase::SetLimitCount(uint32_t count) { return UpdateInfo(1, true, count, true, 0, false); }

int ImageDatabase::SetLimitAge(const SysTimeSpan& span) {
    // Age limits always carry a cap of 600000 images.
    return UpdateInfo(3, true, 600000, true, span.GetValue(), true);
}

int ImageDatabase::SetLimitAgeAndCount(const SysTimeSpan& span, uint32_t count) {
    return UpdateInfo(3, true, count, true, span.GetValue(), true);
}

int ImageDatabase::SetInfoFlags(uint32_t saveMode, uint32_t preAlarmSeconds) {
    if (!handle_ || ChangeRefused()) return 0;
    ImageInfo info;
    uint32_t st = 0;
    if (!handle_->GetInfo(&info, &st)) return 0;
    info.saveMode = saveMode;
    info.preAlarmSeconds = preAlarmSeconds;
    return handle_->SetInfo(&info, &st) ? 1 : 0;
}

uint32_t ImageDatabase::GetImageCount() { return RefreshInfo() ? imageCount_ : 0; }

// A database without a count limit returns 0 and reports a count of 0, and so does a failed
// refresh when count is set... no: on a failed refresh count is left untouched.
int ImageDatabase::GetLimitCount(uint32_t* count) {
    if (!RefreshInfo()) return 0;
    if (limitKind_ == 1 || limitKind_ == 3) {
        if (count) *count = countLimit_;
        return 1;
    }
    if (count) *count = 0;
    return 0;
}

int ImageDatabase::GetLimitAge(SysTimeSpan* span) {
    if (!RefreshInfo()) return 0;
    if (limitKind_ == 2 || limitKind_ == 3) {
        if (span) span->SetValue(ageLimit_);
        return 1;
    }
    if (span) span->SetValue(int64_t(0));
    return 0;
}

uint32_t ImageDatabase::QueryOrdinal20() { return handle_ ? handle_->ImageCount() : 0; }
// Status defaults to kStoreIndexError, and it stays so when no handle is open or changes are
// refused.
bool ImageDatabase::HoldWriterClaim(uint32_t* status) {
    uint32_t st = 0;
    if (!status) status = &st;
    *status = kStoreIndexError;
    return handle_ && !ChangeRefused() && handle_->BecomeWriter(status);
}

uint32_t ImageDatabase::GetPendingCount() { return handle_ ? handle_->PendingCount() : 0; }

// Without withImage the header-only flag is added; the cursor fields change only when the store
// returns a record.
int ImageDatabase::Read(uint32_t opcode, uint64_t time, bool withImage) {
    if (!handle_) return 0;
    ImageRequest r;
    r.opcode = opcode | (withImage ? 0u : uint32_t(kOpHeaderOnly));
    r.time = time;
    r.length = 44;
    uint32_t st = 0;
    if (!handle_->Record(&r, &st)) return 0;
    TakeRecord(r);
    return 1;
}

int ImageDatabase::MoveFirst(bool withImage) { return Read(kOpFirstAfter, 0, withImage); }
// ~0ull is the latest possible time, so the record before it is the newest one.
int ImageDatabase::MoveLast(bool withImage) { return Read(kOpLastBefore, ~0ull, withImage); }
int ImageDatabase::MoveNext(bool withImage) { return Read(kOpFirstAfter, currentTime_, withImage); }
int ImageDatabase::MovePrev(bool withImage) { return Read(kOpLastBefore, currentTime_, withImage); }
int ImageDatabase::MoveToTime(const SysTime& time, bool withImage) { return MoveToTime(time.GetFileTime(), withImage); }
// Searching after fileTime - 1 includes a record stamped exactly at fileTime: with records at 100
// and 200, a time of 200 finds 200, whereas MoveNext from 200 finds the record after it.
int ImageDatabase::MoveToTime(uint64_t fileTime, bool withImage) {
    return Read(kOpFirstAfter, fileTime - 1, withImage);
}

const uint8_t* ImageDatabase::GetImage() {
    // Rereads the current record with its image; if that read fails, the previous imageData_ is
    // returned.
    Read(kOpFirstAfter, currentTime_ - 1, true);
    return imageData_;
}

// Returns 1 whenever a handle is open, even when no later record is marked; the cursor then rests
// on the last record reached.
int ImageDatabase::MoveNextMarked() {
    if (!handle_) return 0;
    while (Read(kOpFirstAfter, currentTime_, false))
        if (marked_) break;
    return 1;
}

int ImageDatabase::MovePrevMarked() {
    if (!handle_) return 0;
    while (Read(kOpLastBefore, currentTime_, false))
        if (marked_) break;
    return 1;
}

// A run is a stretch of neighbouring records with the same sequence_. With sequences 7,7,8,8,8 and
// the cursor on the fourth, the walk back stops at the second (sequence 7) and steps forward to
// the third. Counting then gives count 3, with endTime at the fifth.
int ImageDatabase::DescribeRun(ImageRun* out) {
    if (!handle_) return 0;
    const uint32_t seq = sequence_;
    // Back to the first record of the run, then forward to its last.
    while (Read(kOpLastBefore, currentTime_, false)) {
        if (sequence_ != seq) {
            Read(kOpFirstAfter, currentTime_, false);
            break;
        }
    }
    ImageRun run;
    run.startTime = currentTime_;
    run.sequence = seq;
    run.marked = marked_;
    run.count = 1;
    run.endTime = currentTime_;
    const uint64_t first = currentTime_;
    while (Read(kOpFirstAfter, currentTime_, false)) {
        if (sequence_ != seq) break;
        run.endTime = currentTime_;
        ++run.count;
    }
    // The first record of the run becomes current, with its image.
    if (!Read(kOpFirstAfter, first - 1, true)) return 0;
    if (out) *out = run;
    return 1;
}

// Skips forward to the first record of another sequence and describes that run; 0 when no later
// sequence exists.
int ImageDatabase::MoveNextSequence(ImageRun* out) {
    if (!handle_) return 0;
    const uint32_t seq = sequence_;
    while (Read(kOpFirstAfter, currentTime_, false))
        if (sequence_ != seq) return DescribeRun(out);
    return 0;
}

// Lands on the last record of the previous run; DescribeRun then rewinds to that run's first
// record.
int ImageDatabase::MovePrevSequence(ImageRun* out) {
    if (!handle_) return 0;
    const uint32_t seq = sequence_;
    while (Read(kOpLastBefore, currentTime_, false))
        if (sequence_ != seq) return DescribeRun(out);
    return 0;
}

// When last is before first, the store is not asked and a count of 0 is returned as a success;
// larger counts are clamped to UINT32_MAX.
int ImageDatabase::CountImages(uint64_t first, uint64_t last, uint32_t* count) {
    if (!handle_ || !count) return 0;
    uint64_t n = 0;
    uint32_t st = 0;
    if (last >= first && !handle_->CountRange(first, last, &n, &st)) return 0;
    *count = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
    return 1;
}

// Fills the caller's buffer with the newest record; the cursor fields are taken from the reply
// even when the read fails.
int ImageDatabase::ReadLastInto(uint8_t* buffer, uint32_t size) {
    if (!handle_) return 0;
    ImageRequest r;
    r.opcode = kOpLastBefore;
    r.time = ~0ull;
    r.data = buffer;
    r.length = size;
    uint32_t st = 0;
    int ok = handle_->RecordInto(&r, &st);
    TakeRecord(r);
    return ok;
}

// Fields are year, month, day, hour, minute and second, each of the last five padded to two
// digits, and the milliseconds padded to four.
std::string ImageDatabase::FormatSpan(uint64_t fileTime) {
    SysTime t = SysTime::FromFileTime(fileTime);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d:%.2d:%.2d-%d:%.2d:%.2d:%.4d", t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(),
                  t.GetMinute(), t.GetSecond(), t.GetMilliseconds());
    return buf;
}

// Overwrites db.txt in the working directory with one line per record, read without images from
// first to last; this moves the cursor.
int ImageDatabase::DumpToText() {
    if (!handle_) return 0;
    FILE* f = std::fopen("db.txt", "w");
    if (!f) return 0;
    std::fputs("Moving first\n", f);
    int index = 0;
    for (int ok = MoveFirst(false); ok; ok = MoveNext(false), ++index)
        std::fprintf(f, "a rec %.5d : seq = %d, marked=%s, time=%s\n", index, static_cast<int>(sequence_),
                     marked_ ? "yes" : "no", FormatSpan(currentTime_).c_str());
    std::fclose(f);
    return 1;
}

}  // namespace vg
