#pragma once
// One camera's audio archive: a folder of ".adt" files of about 30 seconds of coded audio each,
// and the index "audio.idx" beside them that lists them in ascending start time.
//
// The index is shared: every AudioIndex that opens the folder, in any process, maps the same
// file, and all index work happens under one lock on that file. The recorder writes; the
// playback library reads and is notified of new files through the index's two notification
// slots.
//
// Locking: open file description (OFD) locks on "audio.idx", so two objects in one process
// exclude each other as two processes do. Byte 0 is the index mutex (write lock, waited for
// without time-out). Byte 1 marks the holders: each open object keeps a read lock there, and
// only an object that can turn it into a write lock knows it is alone, so only the last holder
// ever shortens the file that the others map, and the first one after a crash (whose locks the
// system dropped) rebuilds the index.
//
// File formats (all little-endian), kept byte for byte:
//   ".adt": codec (u32), start (u64), end (u64, 0 while written), then the coded bytes.
//   "audio.idx": 48-byte header, then 296-byte entries (AudioIndexEntry).
// Times are 64-bit counts of 100 ns in the file-time scale, taken from local wall-clock time.
#include <cstdint>
#include <mutex>
#include <string>

#include "common/base/SysTime.h"

namespace vg {

struct AudioIndexEntry {
    uint32_t dataOffset = 20;  // where the audio bytes start in the ".adt" file
    uint32_t reserved = 0;
    char name[260] = {};       // file name without folder, zero-terminated
    uint32_t codec = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t length = 0;       // file length in bytes
    uint32_t padding = 0;
};
static_assert(sizeof(AudioIndexEntry) == 296, "index entries are 296 bytes");

struct AudioIndexHeader {
    uint32_t state;            // kStateClosed or kStateOpen
    uint32_t openCount;        // AudioIndex objects holding the index, all processes
    uint8_t flag;
    uint8_t pad[3];
    uint32_t slotToken[2];     // notification slots: receiver token (0 = free)
    uint32_t slotMessage[2];
    uint32_t slotWParam[2];
    uint32_t resetTick;        // tick count (ms) at the last reset
    uint32_t entryCount;
    uint32_t writerFlag;
};
static_assert(sizeof(AudioIndexHeader) == 48, "the index header is 48 bytes");

class AudioIndex {
public:
    static constexpr uint32_t kStateClosed = 0x53485554;  // "TUHS"
    static constexpr uint32_t kStateOpen = 0x4F50454E;    // "NEPO"
    static constexpr uint32_t kMaxEntries = 86410;
    static constexpr uint64_t kMappingSize = sizeof(AudioIndexHeader) + uint64_t(kMaxEntries) * sizeof(AudioIndexEntry);
    static constexpr uint32_t kHeaderSize = 20;          // of an ".adt" file
    static constexpr int64_t kFileMilliseconds = 30000;  // a file lives this long
    static constexpr const char* kIndexName = "audio.idx";

    AudioIndex();
    virtual ~AudioIndex();
    AudioIndex(const AudioIndex&) = delete;
    AudioIndex& operator=(const AudioIndex&) = delete;

    // Opens (and when nobody holds it, creates or repairs) the archive of a folder. With
    // readOnly the index must already be held by someone else, and this object never changes
    // files or entries. Without createIndex an index that is not there is not made and the open
    // fails: a reader (the playback library) never makes an archive where nothing was recorded.
    // 1 opened, 0 failed (LastError says why; nothing stored is changed).
    int Open(const std::string& folder, bool readOnly, bool createIndex = true);
    void Close();
    bool IsOpen() const;

    // Appends coded audio, starting a new ".adt" file when none is open or the current one is
    // 30 seconds old. Bytes that cannot be written are dropped.
    void Write(const void* bytes, uint32_t n);
    // Finishes the current ".adt" file and adds it to the index.
    void CloseFile();

    // Retention: entries whose start is more than the span ago are deleted, now and after
    // every new file. Pruning runs only while it is enabled (off at construction).
    void SetMaxAge(const SysTimeSpan& span);
    SysTimeSpan MaxAge() const;
    void SetPruningDisabled(bool disabled);
    bool PruningDisabled() const;
    // The codec identifier written into new ".adt" headers.
    void SetCodecId(uint32_t codec);
    uint32_t CodecId() const;
    // The writer flag of the header (the camera channel stores its audio switch there).
    void SetWriterFlag(uint32_t flag);
    uint32_t WriterFlag() const;

    // The path (folder, "/", name) of the first entry that holds the time, and its start; empty
    // when none. An entry holds its first instant and not its end: a picture taken exactly when
    // a file began plays that file, and at the seam of two files the later one plays.
    std::string FindFileAt(uint64_t time, uint64_t* start);
    // Index of that entry, -1 when none.
    int FindEntryAt(uint64_t time);
    // 1 with a copy of entry n, 0 when n is not below the entry count.
    int GetEntry(uint32_t n, AudioIndexEntry* out);
    uint32_t EntryCount();
    // The path (folder, "/", name) of an entry's file; empty when the entry's name is not a
    // plain ".adt" file name of this folder (a damaged index never leads a reader elsewhere).
    std::string EntryPath(const AudioIndexEntry& entry) const;
    // The header as it stands now (for the open count, state and slots).
    bool GetHeader(AudioIndexHeader* out);

    // Stores a receiver (an AudioNotify token) in the first free slot; stale slots are cleared
    // first. 1 stored, 0 when both slots are taken or the index is not open.
    int AddNotifyWindow(uint32_t token, uint32_t message, uint32_t wParam);
    // Clears every slot of that receiver.
    void UnregisterNotify(uint32_t token);

    // Rebuilds the entries from the ".adt" files of the folder; returns their number, -1 when
    // the folder cannot be listed (the entries are then left as they were).
    int RebuildIndex();
    // Drops entries older than the maximum age and deletes their files; returns the number
    // dropped.
    int Prune();
    // Reads the header of an ".adt" file into an entry (name, codec, start, end, length).
    // A file whose end was never written (the writer stopped) gets an end computed from its
    // length. 0 when the file cannot be read or is too short.
    static int ReadAdtHeader(const std::string& path, AudioIndexEntry* out);

    const std::string& Folder() const { return folder_; }
    const std::string& ObjectName() const { return objectName_; }
    std::string LastError() const;

private:
    bool LockIndex();
    void UnlockIndex();
    bool IsOpenLocked() const { return header_ != nullptr; }
    void CloseLocked();
    void CloseFileLocked();
    int PruneLocked();
    int RebuildLocked();
    void AddEntryLocked(const AudioIndexEntry& entry);
    void NotifyLocked();
    uint32_t CountLocked() const;
    AudioIndexEntry* Entries() const;
    void SetError(const std::string& text);

    mutable std::mutex mu_;       // one thread at a time per object; the file lock spans objects
    bool pruningDisabled_ = true;
    std::string folder_;
    uint32_t codecId_ = 0;
    AudioIndexHeader* header_ = nullptr;  // the mapping
    int indexFd_ = -1;
    SysTimeSpan maxAge_{0, 0, 10, 0, 0};
    int64_t fileCreatedMs_ = 0;  // monotonic clock
    int adtFd_ = -1;
    std::string adtPath_;
    uint64_t adtStart_ = 0;
    bool readOnly_ = false;
    std::string objectName_;
    std::string lastError_;
};

}  // namespace vg
