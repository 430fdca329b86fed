#include "ImageFileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ImageDbEnv.h"
#include "platform/FileOps.h"

namespace vg {

namespace {
int SyncData(int fd) {
    const auto& sync = ImageDbEnv::Current().syncImage;
    return sync ? sync(fd) : ::fdatasync(fd);
}
}  // namespace

ImageFileSync::~ImageFileSync() { CloseAll(); }

ImageFileSync::Batch ImageFileSync::Take(int activeFd) {
    Batch b;
    b.finished = std::move(finished_);
    finished_.clear();
    b.active = activeFd >= 0 ? ::fcntl(activeFd, F_DUPFD_CLOEXEC, 0) : -1;
    b.activeLost = activeFd >= 0 && b.active < 0;  // out of descriptors: nothing may commit
    b.folder = folderDue_;
    folderDue_ = false;
    return b;
}

bool ImageFileSync::Sync(Batch* b) const {
    bool ok = true;
    std::vector<int> failed;
    for (int fd : b->finished) {
        if (SyncData(fd) == 0) {
            ::close(fd);
        } else {
            failed.push_back(fd);
            ok = false;
        }
    }
    b->finished = std::move(failed);
    if (b->activeLost) ok = false;
    if (b->active >= 0) {
        if (SyncData(b->active) != 0) ok = false;
        ::close(b->active);
        b->active = -1;
    }
    // A new file's name is durable only once its folder is synced. A file system that cannot
    // sync a folder (EINVAL, ENOTSUP) makes names durable its own way: that is no failure.
    if (b->folder) {
        if (SyncFolder(folder_) || errno == EINVAL || errno == ENOTSUP)
            b->folder = false;
        else
            ok = false;
    }
    return ok;
}

void ImageFileSync::GiveBack(Batch* b) {
    finished_.insert(finished_.end(), b->finished.begin(), b->finished.end());
    b->finished.clear();
    if (b->active >= 0) ::close(b->active);
    b->active = -1;
    b->activeLost = false;
    folderDue_ = folderDue_ || b->folder;
    b->folder = false;
}

bool ImageFileSync::SyncFile(int fd) { return SyncData(fd) == 0; }

void ImageFileSync::CloseAll() {
    for (int fd : finished_) ::close(fd);
    finished_.clear();
}

}  // namespace vg
