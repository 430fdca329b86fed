#pragma once
// The one owner of the image files whose bytes are written but not yet known to be durable.
//
// The writer hands over a file it has finished with (its descriptor) and notes a file it has
// created; the commit path takes everything due in one batch together with the file being
// appended to, syncs the batch without holding the store's locks and only then commits the rows
// that were pending when it took the batch. Nothing else syncs image files while the writer
// adds, so no commit can count on a sync that another thread is still running (the writer's
// recovery, before any add, syncs what it indexes through SyncFile). Not thread-safe by itself:
// Finished, Created, Take and GiveBack run under the store's state lock; Sync runs on a taken
// batch only.
#include <string>
#include <vector>

namespace vg {

class ImageFileSync {
public:
    struct Batch {
        std::vector<int> finished;  // descriptors handed over; closed once synced
        int active = -1;            // a duplicate of the file being appended to
        bool activeLost = false;    // that duplicate could not be made: the batch cannot sync
        bool folder = false;        // a file was created: its name must be durable too
    };

    explicit ImageFileSync(std::string folder) : folder_(std::move(folder)) {}
    ImageFileSync(const ImageFileSync&) = delete;
    ImageFileSync& operator=(const ImageFileSync&) = delete;
    ~ImageFileSync();

    void Finished(int fd) { finished_.push_back(fd); }
    void Created() { folderDue_ = true; }
    // Everything due now, and a duplicate of activeFd (when >= 0).
    Batch Take(int activeFd);
    // Syncs a batch. The files that could not be synced stay in it (the rest are closed).
    bool Sync(Batch* batch) const;
    // Returns what a failed Sync left in the batch, to be tried by the next commit.
    void GiveBack(Batch* batch);
    // Closes everything still held (the store is closing; the caller synced what it needed).
    void CloseAll();
    // Syncs one file's data now (through the environment's sync, as batches are).
    static bool SyncFile(int fd);

private:
    std::string folder_;
    std::vector<int> finished_;
    bool folderDue_ = false;
};

}  // namespace vg
