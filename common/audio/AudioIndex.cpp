#include "common/audio/AudioIndex.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "common/audio/AudioNotify.h"
#include "platform/FileOps.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the archive formats are little-endian");

namespace vg {

namespace {

constexpr uint64_t kTrimmedExtra = 10;       // room for 10 more entries when the file is cut
constexpr int64_t kStartOffset = 200 * 10000;  // 200 ms in 100 ns units

uint64_t LocalNow() { return SysTime().GetFileTime(); }

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

// OFD locks on one byte of the index file; see the header for what each byte means.
bool SetByteLock(int fd, short type, off_t byte, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

constexpr off_t kMutexByte = 0;
constexpr off_t kHolderByte = 1;

bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool EndsWithAdt(const std::string& name) {
    if (name.size() < 5) return false;
    std::string ext = name.substr(name.size() - 4);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".adt";
}

// A name from the shared index may only ever name a file directly inside the folder.
bool IsSafeEntryName(const AudioIndexEntry& e) {
    const void* nul = std::memchr(e.name, 0, sizeof(e.name));
    if (!nul) return false;
    const std::string name(e.name);
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != ".." && EndsWithAdt(name);
}

// Bytes of coded audio a second, to date a file whose end was never written.
uint64_t BytesPerSecond(uint32_t codec) { return codec == 0 ? 8000 : 4000; }

}  // namespace

AudioIndex::AudioIndex() = default;

AudioIndex::~AudioIndex() { Close(); }

void AudioIndex::SetError(const std::string& text) { lastError_ = text; }

std::string AudioIndex::LastError() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lastError_;
}

bool AudioIndex::IsOpen() const {
    std::lock_guard<std::mutex> lock(mu_);
    return IsOpenLocked();
}

bool AudioIndex::LockIndex() { return indexFd_ >= 0 && SetByteLock(indexFd_, F_WRLCK, kMutexByte, true); }

void AudioIndex::UnlockIndex() {
    if (indexFd_ >= 0) SetByteLock(indexFd_, F_UNLCK, kMutexByte, false);
}

AudioIndexEntry* AudioIndex::Entries() const {
    return reinterpret_cast<AudioIndexEntry*>(reinterpret_cast<uint8_t*>(header_) + sizeof(AudioIndexHeader));
}

uint32_t AudioIndex::CountLocked() const { return header_ ? std::min(header_->entryCount, kMaxEntries) : 0; }

int AudioIndex::Open(const std::string& folder, bool readOnly, bool createIndex) {
    Close();
    std::lock_guard<std::mutex> lock(mu_);
    readOnly_ = readOnly;
    folder_ = folder;
    if (!folder_.empty() && (folder_.back() == '/' || folder_.back() == '\\') && folder_.size() > 1) folder_.pop_back();
    objectName_ = folder_;
    for (auto& c : objectName_) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == '\\' || c == '/') c = '_';
    }
    const std::string path = folder_ + "/" + kIndexName;

    // Never truncate here: an index that cannot be opened is reported, not replaced.
    // The index is sized and cut in place: it must be a plain file of the folder, not a link
    // to some other file.
    indexFd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (readOnly || !createIndex ? 0 : O_CREAT), 0664);
    if (indexFd_ < 0) {
        SetError("cannot open " + path + ": " + std::strerror(errno));
        return 0;
    }
    if (!LockIndex()) {
        SetError("cannot lock " + path + ": " + std::strerror(errno));
        ::close(indexFd_);
        indexFd_ = -1;
        return 0;
    }
    auto fail = [&](const std::string& text) {
        SetError(text);
        if (header_) munmap(header_, kMappingSize);
        header_ = nullptr;
        ::close(indexFd_);  // drops this object's locks
        indexFd_ = -1;
        return 0;
    };

    // Alone when the holder byte can be write-locked; then keep it as a read lock like every
    // holder (the conversion is atomic for OFD locks).
    const bool first = SetByteLock(indexFd_, F_WRLCK, kHolderByte, false);
    if (first && readOnly) return fail("no process holds the audio index of " + folder_);
    if (!SetByteLock(indexFd_, F_RDLCK, kHolderByte, false)) return fail("cannot mark " + path + " as held");

    struct stat st {};
    if (fstat(indexFd_, &st) != 0) return fail("cannot stat " + path);
    if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file");
    const uint64_t oldSize = static_cast<uint64_t>(st.st_size);
    if (first) {
        // Give every page of the mapping its disk blocks now: a store into a page that a full
        // disk cannot back would end the process with SIGBUS instead of failing here.
        if (fallocate(indexFd_, 0, 0, static_cast<off_t>(kMappingSize)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return fail("cannot reserve room for " + path + ": " + std::strerror(errno));
    }
    if (oldSize < kMappingSize) {
        if (!first) return fail(path + " is shorter than its mapping while others hold it");
        // Growing is safe: nobody maps it now.
        if (ftruncate(indexFd_, static_cast<off_t>(kMappingSize)) != 0)
            return fail("cannot size " + path + ": " + std::strerror(errno));
    }
    void* view = mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, indexFd_, 0);
    if (view == MAP_FAILED) return fail("cannot map " + path + ": " + std::strerror(errno));
    header_ = static_cast<AudioIndexHeader*>(view);

    if (first) {
        const bool clean = header_->state == kStateClosed;
        const bool sane = header_->entryCount <= kMaxEntries &&
                          oldSize >= sizeof(AudioIndexHeader) + uint64_t(header_->entryCount) * sizeof(AudioIndexEntry);
        if (!clean || !sane) {
            if (oldSize > 0)
                std::fprintf(stderr, "audio archive %s: index %s, rebuilt from the files\n", folder_.c_str(),
                             clean ? "damaged" : "not closed cleanly");
            header_->state = kStateClosed;
            header_->openCount = 0;
            header_->flag = 0;
            for (int i = 0; i < 2; ++i) header_->slotToken[i] = header_->slotMessage[i] = header_->slotWParam[i] = 0;
            header_->resetTick = TickCount();
            // Entries that still look sound stay until the files have been listed.
            header_->entryCount = sane ? header_->entryCount : 0;
            header_->writerFlag = 0;
            if (RebuildLocked() < 0)
                std::fprintf(stderr, "audio archive %s: %s; keeping %u entries\n", folder_.c_str(),
                             lastError_.c_str(), header_->entryCount);
        }
    }
    header_->state = kStateOpen;
    header_->openCount += 1;
    UnlockIndex();
    lastError_.clear();
    return 1;
}

void AudioIndex::Close() {
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
}

void AudioIndex::CloseLocked() {
    if (indexFd_ < 0) return;
    LockIndex();
    CloseFileLocked();
    bool cut = false;
    uint64_t cutSize = 0;
    if (header_) {
        if (header_->openCount > 0) header_->openCount -= 1;
        // The last holder can turn its read lock on the holder byte into a write lock.
        if (SetByteLock(indexFd_, F_WRLCK, kHolderByte, false)) {
            header_->state = kStateClosed;
            header_->openCount = 0;
            cut = true;
            cutSize = sizeof(AudioIndexHeader) + (uint64_t(CountLocked()) + kTrimmedExtra) * sizeof(AudioIndexEntry);
        }
        msync(header_, kMappingSize, MS_ASYNC);
        munmap(header_, kMappingSize);
        header_ = nullptr;
    }
    if (cut && ftruncate(indexFd_, static_cast<off_t>(cutSize)) != 0)
        std::fprintf(stderr, "audio archive %s: cannot trim the index: %s\n", folder_.c_str(), std::strerror(errno));
    ::close(indexFd_);  // releases the mutex and the holder mark
    indexFd_ = -1;
}

void AudioIndex::Write(const void* bytes, uint32_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked() || readOnly_ || (n > 0 && !bytes)) return;
    if (adtFd_ >= 0 && MonotonicMs() - fileCreatedMs_ > kFileMilliseconds) {
        LockIndex();
        CloseFileLocked();
        UnlockIndex();
    }
    if (adtFd_ < 0) {
        // Names come from the tick count but must never meet an older file: the count
        // starts again after a restart. Each name is created exclusively.
        int32_t number = static_cast<int32_t>(TickCount());
        for (int tries = 0; tries < 1000 && adtFd_ < 0; ++tries, ++number) {
            const std::string path = folder_ + "/" + std::to_string(number) + ".adt";
            adtFd_ = CreateExclusiveFile(path, O_WRONLY, 0644);
            if (adtFd_ >= 0) {
                adtPath_ = path;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (adtFd_ < 0) {
            SetError("cannot create an audio file in " + folder_ + ": " + std::strerror(errno));
            return;  // the bytes are dropped; the next Write tries again
        }
        fileCreatedMs_ = MonotonicMs();
        adtStart_ = LocalNow() - kStartOffset;
        uint8_t head[kHeaderSize];
        const uint64_t end = 0;
        std::memcpy(head, &codecId_, 4);
        std::memcpy(head + 4, &adtStart_, 8);
        std::memcpy(head + 12, &end, 8);
        if (!WriteAll(adtFd_, head, sizeof(head))) {
            SetError("cannot write " + adtPath_ + ": " + std::strerror(errno));
            ::close(adtFd_);
            ::unlink(adtPath_.c_str());
            adtFd_ = -1;
            return;
        }
    }
    if (n > 0 && !WriteAll(adtFd_, bytes, n)) SetError("cannot write " + adtPath_ + ": " + std::strerror(errno));
}

void AudioIndex::CloseFile() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked()) return;
    LockIndex();
    CloseFileLocked();
    UnlockIndex();
}

void AudioIndex::CloseFileLocked() {
    if (adtFd_ >= 0) {
        // The end is the start plus the time the file was really written: a wall clock set
        // back meanwhile must not give an end before the start, which no lookup could reach.
        const uint64_t end = adtStart_ + static_cast<uint64_t>(MonotonicMs() - fileCreatedMs_) * 10000;
        if (pwrite(adtFd_, &end, sizeof(end), 12) != static_cast<ssize_t>(sizeof(end)))
            SetError("cannot finish " + adtPath_ + ": " + std::strerror(errno));
        ::close(adtFd_);
        adtFd_ = -1;
        AudioIndexEntry entry;
        if (IsOpenLocked() && ReadAdtHeader(adtPath_, &entry)) AddEntryLocked(entry);
    }
    if (IsOpenLocked()) PruneLocked();
}

void AudioIndex::AddEntryLocked(const AudioIndexEntry& entry) {
    AudioIndexEntry* entries = Entries();
    uint32_t count = CountLocked();
    if (count >= kMaxEntries) {
        // The mapping is full: the oldest entry leaves the index (its file stays on disk and
        // comes back with a rebuild when there is room).
        std::fprintf(stderr, "audio archive %s: index full, %s no longer indexed\n", folder_.c_str(), entries[0].name);
        std::memmove(entries, entries + 1, (count - 1) * sizeof(AudioIndexEntry));
        --count;
    }
    // Keep ascending start times even when the wall clock was set back.
    uint32_t pos = count;
    while (pos > 0 && entries[pos - 1].start > entry.start) --pos;
    std::memmove(entries + pos + 1, entries + pos, (count - pos) * sizeof(AudioIndexEntry));
    AudioIndexEntry e = entry;
    e.dataOffset = kHeaderSize;
    e.reserved = 0;
    e.padding = 0;
    entries[pos] = e;
    header_->entryCount = count + 1;
    PruneLocked();
    NotifyLocked();
}

void AudioIndex::NotifyLocked() {
    for (int i = 0; i < 2; ++i) {
        const uint32_t token = header_->slotToken[i];
        if (!token) continue;
        const NotifyResult r = AudioNotify::Post(token, header_->slotMessage[i], header_->slotWParam[i],
                                                 static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
        if (r == NotifyResult::Gone) header_->slotToken[i] = header_->slotMessage[i] = header_->slotWParam[i] = 0;
    }
}

int AudioIndex::PruneLocked() {
    if (pruningDisabled_ || readOnly_ || !header_) return 0;
    const uint64_t now = LocalNow();
    const int64_t maxAge = maxAge_.GetValue();
    AudioIndexEntry* entries = Entries();
    const uint32_t count = CountLocked();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t age = static_cast<int64_t>(now - entries[i].start);
        bool drop = false;
        if (age > maxAge) {
            if (!IsSafeEntryName(entries[i])) {
                drop = true;  // not a file of this folder: never touch the disk for it
            } else {
                const std::string path = folder_ + "/" + entries[i].name;
                drop = ::unlink(path.c_str()) == 0 || errno == ENOENT;
            }
        }
        if (!drop) {
            if (kept != i) entries[kept] = entries[i];
            ++kept;
        }
    }
    header_->entryCount = kept;
    return static_cast<int>(count - kept);
}

int AudioIndex::Prune() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked()) return 0;
    LockIndex();
    const int n = PruneLocked();
    UnlockIndex();
    return n;
}

void AudioIndex::SetMaxAge(const SysTimeSpan& span) {
    std::lock_guard<std::mutex> lock(mu_);
    maxAge_ = span;
    if (!IsOpenLocked()) return;
    LockIndex();
    PruneLocked();
    UnlockIndex();
}

SysTimeSpan AudioIndex::MaxAge() const {
    std::lock_guard<std::mutex> lock(mu_);
    return maxAge_;
}

bool AudioIndex::PruningDisabled() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pruningDisabled_;
}

void AudioIndex::SetPruningDisabled(bool disabled) {
    std::lock_guard<std::mutex> lock(mu_);
    pruningDisabled_ = disabled;
}

void AudioIndex::SetCodecId(uint32_t codec) {
    std::lock_guard<std::mutex> lock(mu_);
    codecId_ = codec;
}

uint32_t AudioIndex::CodecId() const {
    std::lock_guard<std::mutex> lock(mu_);
    return codecId_;
}

void AudioIndex::SetWriterFlag(uint32_t flag) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked() || readOnly_) return;
    LockIndex();
    header_->writerFlag = flag;
    UnlockIndex();
}

uint32_t AudioIndex::WriterFlag() const {
    std::lock_guard<std::mutex> lock(mu_);
    return header_ ? header_->writerFlag : 0;
}

int AudioIndex::FindEntryAt(uint64_t time) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked()) return -1;
    LockIndex();
    int found = -1;
    const AudioIndexEntry* entries = Entries();
    const uint32_t count = CountLocked();
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].start <= time && entries[i].end > time) {
            found = static_cast<int>(i);
            break;
        }
    }
    UnlockIndex();
    return found;
}

std::string AudioIndex::FindFileAt(uint64_t time, uint64_t* start) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked()) return {};
    LockIndex();
    std::string path;
    const AudioIndexEntry* entries = Entries();
    const uint32_t count = CountLocked();
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].start <= time && entries[i].end > time) {
            if (IsSafeEntryName(entries[i])) {
                path = folder_ + "/" + entries[i].name;
                if (start) *start = entries[i].start;
            }
            break;
        }
    }
    UnlockIndex();
    return path;
}

int AudioIndex::GetEntry(uint32_t n, AudioIndexEntry* out) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked() || !out) return 0;
    LockIndex();
    int ok = 0;
    if (n < CountLocked()) {
        *out = Entries()[n];
        out->name[sizeof(out->name) - 1] = '\0';
        ok = 1;
    }
    UnlockIndex();
    return ok;
}

std::string AudioIndex::EntryPath(const AudioIndexEntry& entry) const {
    std::lock_guard<std::mutex> lock(mu_);
    return IsSafeEntryName(entry) ? folder_ + "/" + entry.name : std::string();
}

uint32_t AudioIndex::EntryCount() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked()) return 0;
    LockIndex();
    const uint32_t n = CountLocked();
    UnlockIndex();
    return n;
}

bool AudioIndex::GetHeader(AudioIndexHeader* out) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked() || !out) return false;
    LockIndex();
    *out = *header_;
    UnlockIndex();
    return true;
}

int AudioIndex::AddNotifyWindow(uint32_t token, uint32_t message, uint32_t wParam) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked() || token == 0) return 0;
    LockIndex();
    // Receivers that went away without unregistering must not hold a slot for ever.
    for (int i = 0; i < 2; ++i) {
        if (header_->slotToken[i] && AudioNotify::IsStale(header_->slotToken[i]))
            header_->slotToken[i] = header_->slotMessage[i] = header_->slotWParam[i] = 0;
    }
    int stored = 0;
    for (int i = 0; i < 2 && !stored; ++i) {
        if (header_->slotToken[i] == 0) {
            header_->slotToken[i] = token;
            header_->slotMessage[i] = message;
            header_->slotWParam[i] = wParam;
            stored = 1;
        }
    }
    UnlockIndex();
    return stored;
}

void AudioIndex::UnregisterNotify(uint32_t token) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked() || token == 0) return;
    LockIndex();
    for (int i = 0; i < 2; ++i) {
        if (header_->slotToken[i] == token)
            header_->slotToken[i] = header_->slotMessage[i] = header_->slotWParam[i] = 0;
    }
    UnlockIndex();
}

int AudioIndex::RebuildIndex() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!IsOpenLocked() || readOnly_) return -1;
    LockIndex();
    const int n = RebuildLocked();
    UnlockIndex();
    return n;
}

int AudioIndex::RebuildLocked() {
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) {
        SetError("cannot list " + folder_ + ": " + std::strerror(errno));
        return -1;
    }
    std::vector<AudioIndexEntry> found;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (!EndsWithAdt(name)) continue;
        AudioIndexEntry e;
        if (ReadAdtHeader(folder_ + "/" + name, &e)) found.push_back(e);
    }
    ::closedir(dir);
    std::stable_sort(found.begin(), found.end(),
                     [](const AudioIndexEntry& a, const AudioIndexEntry& b) { return a.start < b.start; });
    if (found.size() > kMaxEntries) {
        // More files than the index can hold: the newest are indexed, the rest stay on disk.
        std::fprintf(stderr, "audio archive %s: %zu files, only the newest %u indexed\n", folder_.c_str(),
                     found.size(), kMaxEntries);
        found.erase(found.begin(), found.end() - kMaxEntries);
    }
    std::copy(found.begin(), found.end(), Entries());
    header_->entryCount = static_cast<uint32_t>(found.size());
    return static_cast<int>(found.size());
}

int AudioIndex::ReadAdtHeader(const std::string& path, AudioIndexEntry* out) {
    if (!out) return 0;
    // Without blocking: a pipe or device named like an audio file must not stall a rebuild,
    // which holds the index lock. Only regular files are read, and a link named like one is
    // refused as the other files of a database are.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    uint8_t head[kHeaderSize];
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    pread(fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head));
    ::close(fd);
    if (!ok) return 0;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.size() >= sizeof(out->name)) return 0;

    AudioIndexEntry e;
    std::memcpy(&e.codec, head, 4);
    std::memcpy(&e.start, head + 4, 8);
    std::memcpy(&e.end, head + 12, 8);
    std::memcpy(e.name, name.data(), name.size());
    e.length = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
    e.dataOffset = kHeaderSize;
    if (e.end < e.start) {
        // Never finished (the writer stopped first) or dated backwards: its length tells how
        // long it plays.
        e.end = e.start + (uint64_t(e.length) - kHeaderSize) * 10000000ull / BytesPerSecond(e.codec);
    }
    *out = e;
    return 1;
}

}  // namespace vg
