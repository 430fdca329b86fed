// Rebuilding a damaged database from the image files that lie beside it.
//
// Order of work: every image file is scanned where it lies and the free space is checked
// before anything is deleted or renamed, so a cancel or a shortage leaves the files as they
// were. Then the rebuild's mark "<key>.rebuilding" is made durable, the image files become
// working files ("*.chk"), the old index goes, and their records are added to a fresh database
// in time order; a working file is deleted only once every record taken from it is committed.
// The mark goes last, once the new index holds every image the working files held: a working
// file that could not be read whole keeps it (and the file), so the database is offered for
// repair again. Every rebuild that returns 0 says why once, in the log and in LastRebuildProblem.
//
// What lies in the folder after each step, should the rebuild stop there (cancel, failure, a
// kill or a power cut):
//   scan, free space   as before: the rebuild touched nothing.
//   mark               the mark, the old index, the image files.
//   rename             the mark, the old index, image and working files.
//   unindex            the mark and working files; no index.
//   create, add        the mark, a new index with some of the images, its own image files, the
//                      working files whose images are not all committed yet.
//   close              the mark and a new index with every image; working files that hold a
//                      record the rebuild could not take (kept, reported).
//   unmark             the database as it should be.
// While the mark is there the database opens for nobody (ImageDatabase::Open says it is damaged;
// only a reader of one whose folder cannot be written, where no repair can run, reads what its
// index holds), so the recorder's start-up check and playback offer the repair again; the next
// rebuild scans the new index's image files and the working files alike and adds every record once
// (records in both are recognised by time, length, value and content).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "DatabaseFileNames.h"
#include "DatabaseWriterLock.h"
#include "ImageDatabase.h"
#include "ImageDbEnv.h"
#include "ImageFileWindow.h"
#include "ImageStore.h"
#include "platform/Event.h"
#include "platform/FileOps.h"

namespace vg {

namespace {

// The rebuild takes every record the engine could have written: any time stamp (a camera whose
// clock runs fast or an archive of old images) and any length up to the engine's largest image.
uint32_t MaxRecordLength() { return ImageStore::DefaultOptions().maxImageBytes; }

struct Entry {
    uint32_t file;
    uint64_t offset;  // of the JPEG data
    uint64_t time;
    uint32_t value;
    uint32_t length;
    uint64_t hash;
};

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The scan reads each file through a window of fixed size, so a file of any size is scanned in
// bounded memory; a record larger than the window is read on its own.
constexpr size_t kScanWindow = 2u << 20;

std::string Tail(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(slash);
}

// IsSet first: a zero wait costs a system call, and the scan asks at every byte it steps.
bool Cancelled(const std::shared_ptr<Event>& ev) { return ev && ev->IsSet() && ev->Wait(0) == WaitResult::Signaled; }

}  // namespace

bool ImageDatabase::IsImageFileOf(const std::string& name, const std::string& title) {
    return IsImageOrWorkingFile(ClassifyDatabaseFile(name, title));
}

std::string ImageDatabase::RebuildMarkPath(const std::string& indexPath) {
    const size_t slash = indexPath.rfind('/');
    const size_t dot = indexPath.rfind('.');
    const size_t end = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : indexPath.size();
    return indexPath.substr(0, end) + kRebuildMarkSuffix;
}

bool ImageDatabase::RebuildUnfinished() const {
    if (filePath_.empty()) return false;
    // Whatever lies under the mark's name counts: a database cannot be known whole beside it.
    struct stat st {};
    return ::lstat(RebuildMarkPath(filePath_).c_str(), &st) == 0;
}

namespace {

void RebuildStep(const char* name) {
    if (const auto& step = ImageDbEnv::Current().rebuildStep) step(name);
}

// Makes the rebuild's mark durable: its name (an empty file) and the folder entry. One a rebuild
// that stopped left stays as it is. False (errno set) when it cannot be made, or something that
// is not a regular file lies under its name.
bool MakeRebuildMark(const std::string& mark, const std::string& folder) {
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (errno != EEXIST) return false;
        if (KindOfPath(mark) != PathKind::Regular) {
            errno = EEXIST;
            return false;
        }
    } else {
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced) return false;
    }
    return ImageDbEnv::Current().syncFolder(folder);
}

// The rebuild has ended with every image of its working files in the new index: the mark goes,
// durably, and a later stop of a rebuild of this database is said again.
bool RemoveRebuildMark(const std::string& mark, const std::string& folder, const std::string& index) {
    // The names of the new index and of its image files are durable before the mark's removal
    // can be: a power cut must not leave the folder without mark and without them.
    if (!ImageDbEnv::Current().syncFolder(folder)) return false;
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT) return false;
    if (!ImageDbEnv::Current().syncFolder(folder)) return false;
    ImageStoreReports::EndedInProcess({ImageStoreReports::Finding::RebuildUnfinished, index, 0});
    return true;
}

// The system's error of a step that failed (errno cleared before it): errno, or EIO where the step
// left none (an engine call that failed without a system call failing), so that no refusal reads
// "Success".
int FailedStepError() { return errno != 0 ? errno : EIO; }

bool ReadWhole(int fd, uint8_t* buffer, uint32_t size, uint64_t offset, int* error) {
    const auto& read = ImageDbEnv::Current().readImage;
    uint32_t got = 0;
    while (got < size) {
        const ssize_t r = read ? read(fd, buffer + got, size - got, static_cast<off_t>(offset + got))
                               : ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *error = r < 0 ? errno : 0;
            return false;
        }
        got += static_cast<uint32_t>(r);
    }
    return true;
}

// A record already taken has the time of its copy (the image files of a stopped rebuild's new
// index hold copies of records its working files hold): in time order, a copy is found among the
// records taken at that time.
class SameTimeCopies {
public:
    bool Holds(const Entry& e) const { return e.time == time_ && keys_.count(KeyOf(e)) > 0; }
    void Take(const Entry& e) {
        if (e.time != time_) {
            time_ = e.time;
            keys_.clear();
        }
        keys_.insert(KeyOf(e));
    }

private:
    using Key = std::tuple<uint32_t, uint32_t, uint64_t>;
    static Key KeyOf(const Entry& e) { return {e.length, e.value, e.hash}; }
    uint64_t time_ = 0;
    std::set<Key> keys_;
};

// What the new index takes per image (its row in the images table and that table's B-tree: about
// 41 bytes when measured), with room to spare.
constexpr uint64_t kIndexBytesPerImage = 64;
// The index's log as the writer keeps it between checkpoints, and SQLite's shared memory.
constexpr uint64_t kIndexSideBytes = 1u << 20;
constexpr uint64_t kBlockBytes = 4096;

// The free space a rebuild takes at its highest, entries in the order they are added and each
// file's accepted count: the records it writes into new image files (a block more per new file
// at most), less what each working file gives back once it was taken whole and deleted; the new
// index's rows, a log as large as they are at most, the log the writer keeps and its shared
// memory; and the room the engine keeps free for cuts, which no add may take. Neither the order
// in which the files are named nor whether the rebuild ran before counts: a resumed rebuild reads
// its first run's images again from the new index's files, and takes what it writes as they go.
uint64_t RoomNeeded(const std::vector<Entry>& entries, std::vector<uint32_t> left, const std::vector<bool>& keepFile,
                    const std::vector<uint64_t>& freedByUnlink) {
    SameTimeCopies copies;
    int64_t held = 0, peak = 0;
    uint64_t written = 0, images = 0;
    for (const Entry& e : entries) {
        if (!copies.Holds(e)) {
            copies.Take(e);
            written += 16 + uint64_t(e.length);
            held += 16 + int64_t(e.length);
            ++images;
            peak = std::max(peak, held);
        }
        if (--left[e.file] == 0 && !keepFile[e.file]) held -= static_cast<int64_t>(freedByUnlink[e.file]);
    }
    const uint64_t newFiles = written / ImageStore::DefaultOptions().maxFileBytes + 1;
    return static_cast<uint64_t>(peak) + newFiles * kBlockBytes + 2 * images * kIndexBytesPerImage + kIndexSideBytes +
           ImageStore::RoomKeptFree();
}

}  // namespace

int FolderWriteError(const std::string& folder) {
    if (::access(folder.c_str(), W_OK) == 0) return 0;
    // A folder that is not there is nothing to write into yet: what finds it missing says so.
    return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
}

int ImageDatabase::Rebuild(RebuildProgress* progress) {
    rebuildProblem_ = {};
    ImageDbEnv& env = ImageDbEnv::Current();
    auto report = [&](const std::string& text) {
        if (env.report) env.report(text);
    };
    using Kind = RebuildProblem::Kind;
    if (filePath_.empty()) {
        rebuildProblem_.kind = Kind::NoPath;
        report("a rebuild was asked of a database without a path");
        return 0;
    }
    // The one way a rebuild ends with 0: why is kept for the caller's window and said once in the
    // log.
    auto refuse = [&](RebuildProblem problem, const std::string& why) {
        rebuildProblem_ = std::move(problem);
        report(filePath_ + ": " + why);
        return 0;
    };
    cancelEvent_ = NamedEvents::Create(cancelEventName_, false, false);
    struct CloseEvent {
        std::shared_ptr<Event>& ev;
        ~CloseEvent() { ev.reset(); }
    } closeEvent{cancelEvent_};
    auto show = [&](const char* format, auto... args) {
        if (!progress) return;
        char buf[512];
        std::snprintf(buf, sizeof buf, format, args...);
        progress->SetText(buf);
    };

    // 1. The image files of this database: its own "<title>_NNNNN.pic" and the working files of
    // an earlier rebuild that stopped ("<title>_NNNNN[-n].chk"). Names are matched exactly, so
    // a folder shared with the database "<title>_1" gives up none of that one's files.
    const size_t slash = filePath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : filePath_.substr(0, slash + 1);
    std::string title = slash == std::string::npos ? filePath_ : filePath_.substr(slash + 1);
    if (size_t dot = title.rfind('.'); dot != std::string::npos) title.resize(dot);
    // A folder that cannot be written (a read-only medium or share) cannot hold a rebuild: said as
    // such, before the claim's lock file, which cannot be opened there either, says it less plainly.
    if (const int error = FolderWriteError(folder))
        return refuse({Kind::FolderReadOnly, folder, error},
                      "its folder cannot be written (" + std::string(std::strerror(error)) +
                          "), so it cannot be rebuilt there; the rebuild changed nothing");
    // Only the writer changes a database: the rebuild holds the writer's claim from before it
    // lists the files until its mark is gone, and the new index writes under that same hold. A
    // recorder writing the database, or a second rebuild of it in another program, keeps this one
    // from touching anything. No lock file means nobody writes: it is made only once the rebuild
    // is about to change something, so a rebuild that changes nothing leaves no file behind.
    DatabaseWriterClaim claim;
    const std::string lockPath = WriterLockPath(folder, title);
    auto takeClaim = [&](bool create) {
        const DatabaseWriterClaim::Result r = claim.Take(lockPath, create, 500);
        if (r == DatabaseWriterClaim::Result::Taken || (!create && r == DatabaseWriterClaim::Result::Missing)) return true;
        const RebuildProblem problem = r == DatabaseWriterClaim::Result::Busy
                                           ? RebuildProblem{Kind::Busy, {}, 0, 0, 0}
                                           : RebuildProblem{Kind::FileFailed, lockPath, claim.Error()};
        refuse(problem, claim.Refusal(r, lockPath) + "; the rebuild changed nothing");
        return false;
    };
    if (!takeClaim(false)) return 0;
    std::vector<std::string> files;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (!IsImageFileOf(n, title)) continue;
            struct stat st {};
            if (::lstat((folder + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back(folder + n);
        }
        ::closedir(d);
    }
    std::sort(files.begin(), files.end());
    const std::string mark = RebuildMarkPath(filePath_);
    if (files.empty()) {
        // A rebuild that was stopped after it had taken every image into the new index (or one of
        // a database without images) has nothing left to add: only its mark is left to go.
        if (!RebuildUnfinished()) return 1;
        if (!takeClaim(true)) return 0;
        if (!RemoveRebuildMark(mark, folder, filePath_))
            return refuse({Kind::FileFailed, mark, errno},
                          mark + ": the mark of a rebuild cannot be removed (" + std::strerror(errno) + ")");
        return 1;
    }

    // 2. Scan every file in place.
    const uint32_t maxLength = MaxRecordLength();
    std::vector<Entry> entries;
    std::vector<uint32_t> accepted(files.size(), 0), refused(files.size(), 0);
    // Bytes stepped over that are neither zeros nor part of a record: a record whose data does
    // not begin like a JPEG (the engine stores any bytes), a torn or damaged record. Where the
    // first of them lies, for the report.
    std::vector<uint64_t> stray(files.size(), 0), firstStray(files.size(), 0);
    auto stepOver = [&](uint32_t i, const uint8_t* bytes, uint64_t at, uint64_t n) {
        for (uint64_t k = 0; k < n; ++k)
            if (bytes[k] != 0 && stray[i]++ == 0) firstStray[i] = at + k;
    };
    // A file that could not be read whole (an I/O error at its open or from some byte on, as a
    // failing disk or share gives) holds images the new index will lack: it is kept, and the
    // database stays marked as not rebuilt until a later rebuild reads it.
    std::vector<bool> unreadable(files.size(), false);
    std::vector<int> readError(files.size(), 0);  // the system's error; 0: the file ended sooner
    // What deleting a file gives back to the disk: its blocks, unless another name still holds them.
    std::vector<uint64_t> freedByUnlink(files.size(), 0);
    std::vector<uint8_t> large;  // a record that does not fit the scan window
    // A file that could not be read whole, or holds bytes the rebuild did not take, is never
    // deleted.
    std::vector<bool> keepFile(files.size(), true);
    for (uint32_t i = 0; i < files.size(); ++i) {
        const int fd = env.openImageForReading(files[i]);
        if (fd < 0) {
            // A file gone since the listing holds nothing; one that is there and cannot be opened
            // holds images this rebuild cannot take.
            if (errno != ENOENT) {
                unreadable[i] = true;
                readError[i] = errno;
            }
            continue;
        }
        struct CloseFd {
            int fd;
            ~CloseFd() { ::close(fd); }
        } closeFd{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size < 0) {
            unreadable[i] = true;
            readError[i] = errno;
            continue;
        }
        if (st.st_nlink == 1) freedByUnlink[i] = static_cast<uint64_t>(st.st_blocks) * 512;
        const uint64_t length = static_cast<uint64_t>(st.st_size);
        ImageFileWindow window(fd, length, kScanWindow);
        bool complete = true;
        int shown = -1;
        uint64_t p = 0;
        while (p + 19 <= length) {
            if (Cancelled(cancelEvent_)) return 1;  // nothing has been touched
            if (progress) {
                double percent = static_cast<double>(p) * 100.0 / static_cast<double>(length);
                if (static_cast<int>(percent) != shown) {
                    shown = static_cast<int>(percent);
                    show("(%d of %d) %s [%.2f %%]", static_cast<int>(i + 1), static_cast<int>(files.size()),
                         Tail(files[i]).c_str(), percent);
                }
            }
            if (!window.Holds(p, 19)) {
                // Holes (a sparse file, records cut to free space) hold no record.
                const uint64_t next = window.SkipHole(p, 16);
                if (next != p) {
                    p = next;
                    continue;
                }
            }
            const uint8_t* h = window.At(p, 19);
            if (!h) {
                complete = false;
                readError[i] = window.ReadError();
                break;
            }
            if (h[16] == 0xFF && h[17] == 0xD8 && h[18] == 0xFF) {
                const uint64_t time = uint64_t(Le32(h)) | uint64_t(Le32(h + 4)) << 32;
                const uint32_t len = Le32(h + 8);
                const uint32_t value = Le32(h + 12);
                // The length must fit inside the file as well as the engine's range.
                if (len < 1 || len > maxLength || p + 16 + len > length) {
                    stepOver(i, h, p, 4);
                    p += 4;
                    continue;
                }
                const uint8_t* jpeg = nullptr;
                if (16 + size_t(len) <= kScanWindow) {
                    const uint8_t* record = window.At(p, 16 + len);
                    if (record)
                        jpeg = record + 16;
                    else
                        readError[i] = window.ReadError();
                } else {
                    large.resize(len);
                    if (ReadWhole(fd, large.data(), len, p + 16, &readError[i])) jpeg = large.data();
                }
                if (!jpeg) {
                    complete = false;
                    break;
                }
                if (env.jpegDecodes(jpeg, len)) {
                    entries.push_back({i, p + 16, time, value, len, Fnv1a(jpeg, len)});
                    ++accepted[i];
                } else {
                    ++refused[i];  // the engine stores any bytes: this may be an image it wrote
                }
                // Past the whole record, header included, so that nothing inside a JPEG (an
                // embedded thumbnail) is taken for a record of its own.
                p += 16 + len;
            } else {
                stepOver(i, h, p, 1);
                p += 1;
            }
        }
        if (complete && p < length) {
            // Fewer bytes than a record's header and the start of its JPEG.
            if (const uint8_t* t = window.At(p, length - p)) {
                stepOver(i, t, p, length - p);
            } else {
                complete = false;
                readError[i] = window.ReadError();
            }
        }
        unreadable[i] = !complete;
        // A file that still holds a record the rebuild did not take is kept (as a working file):
        // nothing the engine stored is deleted on the rebuild's judgement alone.
        keepFile[i] = !complete || refused[i] > 0 || stray[i] > 0;
    }
    large.clear();
    large.shrink_to_fit();

    show("%s", "Sorting");
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });

    // 3. Enough room for the new database before anything is touched: what the adds will write,
    // less what the working files taken whole give back on the way, at its highest.
    const uint64_t needed = RoomNeeded(entries, accepted, keepFile, freedByUnlink);
    const int64_t freeBytes = env.freeBytes(folder);
    if (freeBytes >= 0 && static_cast<uint64_t>(freeBytes) < needed)
        return refuse({Kind::NoRoom, folder, 0, needed, static_cast<uint64_t>(freeBytes)},
                      "the rebuild needs " + std::to_string(needed) + " bytes of free space and " +
                          std::to_string(freeBytes) + " are free on its disk; the rebuild changed nothing");

    // The mark is durable before anything changes: from here until every image is in the new
    // index, every open knows the database is not whole, whatever stops the rebuild.
    if (!takeClaim(true)) return 0;
    RebuildStep("mark");
    if (!MakeRebuildMark(mark, folder))
        return refuse({Kind::FileFailed, mark, errno},
                      mark + ": the mark of a rebuild cannot be made (" + std::strerror(errno) + "); nothing was changed");

    // 4. The image files become working files, then the old index goes. In this order no
    // image file of the key is left while the index is missing, so another program opening the
    // database meanwhile cannot index the files a second time.
    std::vector<std::string> working(files.size());
    std::vector<bool> usable(files.size(), false);
    for (uint32_t i = 0; i < files.size(); ++i) {
        const std::string& f = files[i];
        if (f.compare(f.size() - 4, 4, ".chk") == 0) {
            working[i] = f;
            usable[i] = true;
            continue;
        }
        std::string base = f.substr(0, f.size() - 4);
        RebuildStep("rename");
        for (int n = 0; n < 1000 && !usable[i]; ++n) {
            std::string w = n == 0 ? base + ".chk" : base + "-" + std::to_string(n) + ".chk";
            if (RenameNoReplace(f, w)) {
                working[i] = w;
                usable[i] = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        // A file that cannot be renamed stays an image file of the database, which indexes
        // it when it opens; its records are not added here a second time.
    }
    // The renames are durable before the index goes, so that a power cut cannot leave image
    // files under their own names beside no index and working files beside a new one.
    SyncFolder(folder);
    // What could not be read whole is said per file: the reason the database stays unfinished.
    auto unreadText = [&](uint32_t i) {
        return readError[i] == 0 ? std::string("the file could not be read to its end (it ended sooner)")
                                 : "the file could not be read (" + std::string(std::strerror(readError[i])) + ")";
    };
    for (uint32_t i = 0; i < files.size(); ++i) {
        if (!keepFile[i]) continue;
        std::string why;
        if (refused[i] > 0) why = std::to_string(refused[i]) + " record(s) were not taken";
        if (stray[i] > 0)
            why += (why.empty() ? "" : "; ") + std::to_string(stray[i]) + " byte(s) from byte " +
                   std::to_string(firstStray[i]) + " on hold no record the rebuild could take";
        if (unreadable[i]) why += (why.empty() ? "" : "; ") + unreadText(i);
        report((usable[i] ? working[i] : files[i]) + ": " + why + "; the file is kept for a later rebuild");
    }
    // With every SQLite file beside it: a journal left behind would be rolled into the new index.
    RebuildStep("unindex");
    ::unlink((folder + title + ".pqz").c_str());
    for (const char* side : kIndexSideSuffixes) ::unlink((folder + title + ".pqz" + side).c_str());
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return !usable[e.file]; }),
                  entries.end());
    std::fill(accepted.begin(), accepted.end(), 0);
    for (const Entry& e : entries) ++accepted[e.file];

    // 5. The new database.
    RebuildStep("create");
    ImageDatabase fresh;
    fresh.SetFilePath(filePath_);
    fresh.finishesRebuild_ = true;
    errno = 0;
    if (!fresh.Open(0, 1)) {
        const int error = FailedStepError();
        return refuse({Kind::FileFailed, filePath_, error},
                      "the new index cannot be made (" + std::string(std::strerror(error)) +
                          "); the working files are kept for a later rebuild");
    }
    fresh.handle_->WriteUnderClaim(&claim);
    {
        ImageInfo info;
        uint32_t st = 0;
        if (fresh.handle_->GetInfo(&info, &st)) {
            info.limitKind = 1;
            info.countLimit = 600000;
            fresh.handle_->SetInfo(&info, &st);
        }
    }

    // 6. Add in time order. Records already present (added by a rebuild that stopped) are
    // recognised by time, length, value and content and not added twice.
    std::vector<bool> hadEntries(files.size(), false);
    for (const Entry& e : entries) hadEntries[e.file] = true;
    SameTimeCopies taken;
    const size_t total = entries.size();
    int fd = -1;
    uint32_t openFile = UINT32_MAX;
    std::vector<uint8_t> buf;
    auto release = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        fresh.Close();
    };
    // A failed sync of the new database (in a flush or in the engine's own commits) lost images
    // that only the working files still hold: every working file left stays.
    auto lost = [&] {
        release();
        return refuse({Kind::Lost, {}, 0, 0, 0},
                      "images the rebuild added were lost to a failed sync; the working files are kept for a later rebuild");
    };
    // A working file that fails while its records are added: the records not yet taken stay in it.
    auto unreadableNow = [&](uint32_t i, int error) {
        if (unreadable[i]) return;
        unreadable[i] = true;
        readError[i] = error;
        keepFile[i] = true;
        report(working[i] + ": " + unreadText(i) + "; the file is kept for a later rebuild");
    };
    for (size_t n = 0; n < total; ++n) {
        const Entry& e = entries[n];
        show("Adding Images [%.2f %%]", static_cast<double>(n + 1) * 100.0 / static_cast<double>(total));
        if (Cancelled(cancelEvent_)) {
            release();
            return 1;
        }
        if (e.file != openFile) {
            if (fd >= 0) ::close(fd);
            fd = env.openImageForReading(working[e.file]);
            openFile = e.file;
            if (fd < 0) unreadableNow(e.file, errno);
        }
        if (!taken.Holds(e) && fd >= 0) {
            RebuildStep("add");
            buf.resize(e.length);
            int error = 0;
            const bool read = ReadWhole(fd, buf.data(), e.length, e.offset, &error);
            errno = 0;
            if (!read) {
                unreadableNow(e.file, error);
            } else if (!fresh.AddImageAt(buf.data(), e.length, e.time, e.value, 1)) {
                const int addError = FailedStepError();
                if (fresh.GetSyncLossCount() > 0) return lost();
                release();
                if (addError == ENOSPC || addError == EDQUOT) {
                    const int64_t nowFree = env.freeBytes(folder);
                    return refuse({Kind::NoRoom, folder, 0, needed, nowFree < 0 ? 0 : static_cast<uint64_t>(nowFree)},
                                  "the disk became full while the rebuild added images (it needs " + std::to_string(needed) +
                                      " bytes of free space); the working files are kept for a later rebuild");
                }
                return refuse({Kind::FileFailed, filePath_, addError},
                              "an image could not be added to the new index (" + std::string(std::strerror(addError)) +
                                  "); the working files are kept for a later rebuild");
            } else {
                taken.Take(e);
            }
        }
        if (--accepted[e.file] == 0) {
            // Everything taken from this file must be on the disk before the file goes.
            RebuildStep("flush");
            errno = 0;
            const bool flushed = fresh.Flush();
            if (fresh.GetSyncLossCount() > 0) return lost();
            if (!flushed) {
                const int error = FailedStepError();
                release();
                return refuse({Kind::FileFailed, filePath_, error},
                              "the images added could not be committed to the new index (" +
                                  std::string(std::strerror(error)) + "); the working files are kept for a later rebuild");
            }
            if (fd >= 0) ::close(fd);
            fd = -1;
            openFile = UINT32_MAX;
            RebuildStep("unlink");
            if (!keepFile[e.file]) ::unlink(working[e.file].c_str());
        }
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (fresh.GetSyncLossCount() > 0) return lost();
    RebuildStep("close");
    errno = 0;
    if (!fresh.Close()) {
        const int error = FailedStepError();
        return refuse({Kind::FileFailed, filePath_, error},
                      "the new index could not be closed with every image committed (" + std::string(std::strerror(error)) +
                          "); the working files are kept for a later rebuild");
    }
    // Working files that held no accepted record.
    for (uint32_t i = 0; i < files.size(); ++i)
        if (usable[i] && !hadEntries[i] && !keepFile[i]) ::unlink(working[i].c_str());
    // The mark goes only with every image the working files hold in the new index: a file that
    // could not be read whole keeps the database known as not rebuilt, so its next open offers the
    // repair again, and a later rebuild takes that file's images too.
    const auto first = std::find(unreadable.begin(), unreadable.end(), true);
    if (first != unreadable.end()) {
        const uint32_t i = static_cast<uint32_t>(first - unreadable.begin());
        const long count = std::count(unreadable.begin(), unreadable.end(), true);
        return refuse({Kind::Unreadable, usable[i] ? working[i] : files[i], readError[i]},
                      std::to_string(count) + " image file(s) could not be read whole (the first: " +
                          (usable[i] ? working[i] : files[i]) + "); their images are kept in them for a later rebuild, and " +
                          mark + " stays: the database is offered for repair again");
    }
    // Every image the working files held is in the new index: the database is whole.
    RebuildStep("unmark");
    if (!RemoveRebuildMark(mark, folder, filePath_))
        return refuse({Kind::FileFailed, mark, errno}, mark + ": the mark of a rebuild cannot be removed (" +
                                                           std::strerror(errno) + "); the database is offered for repair again");
    return 1;
}

}  // namespace vg
