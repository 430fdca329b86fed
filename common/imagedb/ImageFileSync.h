#pragma once
// The one owner of the image files whose bytes are written but not yet known to be durable.
//
// The writer notes each file it appends to, hands over a file it has finished with (its
// descriptor) and notes a file it has created; the commit path takes everything due in one
// batch together with the file being appended to, syncs the batch without holding the store's
// locks and settles it under them: what synced is durable up to where the batch took it, and a
// file whose sync failed has lost every byte written to it since its last good sync. A failed
// sync is never tried again: the kernel reports a writeback error once and then counts the pages
// clean, so a second sync would return 0 over bytes that never reached the disk. Nothing else
// syncs image files while the writer adds (the writer's recovery, before any add, syncs what it
// indexes through SyncFile). Not thread-safe by itself: everything but Sync runs under the
// store's state lock; Sync runs on a taken batch only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vg {

class ImageFileSync {
public:
    struct File {
        uint32_t number = 0;
        int fd = -1;        // the finished file's own descriptor, or a duplicate of the active one
        uint64_t end = 0;   // bytes written to it when the batch was taken
        bool finished = false;
        bool synced = false;
    };
    struct Batch {
        std::vector<File> files;
        std::vector<uint32_t> created;  // files whose names the folder sync makes durable
        bool activeLost = false;        // no duplicate of the active file could be made
        bool folderSynced = false;
    };
    // Bytes [from, end of the file) of an image file that a failed sync lost.
    struct Loss {
        uint32_t number;
        uint64_t from;
        bool created;  // the writer made the file; from 0 nothing of it was ever durable
        bool folder;   // the folder's sync failed, not the file's: its name may not be durable
    };

    explicit ImageFileSync(std::string folder) : folder_(std::move(folder)) {}
    ImageFileSync(const ImageFileSync&) = delete;
    ImageFileSync& operator=(const ImageFileSync&) = delete;
    ~ImageFileSync();

    // The writer appends to file number from byte durableEnd on; created: it made the file.
    void Opened(uint32_t number, uint64_t durableEnd, bool created);
    // The writer has finished with a file (written up to end); its descriptor is held until synced.
    void Finished(uint32_t number, int fd, uint64_t end) { finished_.push_back({number, fd, end, true, false}); }
    // Everything due now, and a duplicate of the active file (activeFd < 0: none).
    Batch Take(uint32_t activeNumber, int activeFd, uint64_t activeEnd);
    // Syncs a batch (no lock held) and closes its descriptors. True when every sync succeeded.
    bool Sync(Batch* batch) const;
    // Records what a synced batch made durable and returns what its failed syncs lost. A lost
    // file is forgotten: its held descriptor is closed and nothing of it is synced again.
    std::vector<Loss> Settle(const Batch& batch);
    // Closes everything still held (the store is closing; the caller synced what it needed).
    void CloseAll();
    // Syncs one file's data now (through the environment's sync, as batches are).
    static bool SyncFile(int fd);

private:
    struct State {
        uint64_t durable = 0;
        bool created = false;
    };
    void Forget(uint32_t number);

    std::string folder_;
    std::vector<File> finished_;
    std::vector<uint32_t> created_;   // made since the last good folder sync
    std::map<uint32_t, State> files_;  // the active file and finished files not yet synced
};

}  // namespace vg
