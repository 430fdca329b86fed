#include "ImageFileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

void ImageFileSync::Opened(uint32_t number, uint64_t durableEnd, bool created) {
    files_[number] = State{durableEnd, created};
    if (created) created_.push_back(number);
}

ImageFileSync::Batch ImageFileSync::Take(uint32_t activeNumber, int activeFd, uint64_t activeEnd) {
    Batch b;
    b.files = std::move(finished_);
    finished_.clear();
    if (activeFd >= 0) {
        const int dup = ::fcntl(activeFd, F_DUPFD_CLOEXEC, 0);
        if (dup >= 0)
            b.files.push_back({activeNumber, dup, activeEnd, false, false});
        else
            b.activeLost = true;  // out of descriptors: nothing may commit this time
    }
    b.created = created_;
    return b;
}

bool ImageFileSync::Sync(Batch* b) const {
    bool ok = !b->activeLost;
    for (File& f : b->files) {
        f.synced = SyncData(f.fd) == 0;
        ok = ok && f.synced;
        ::close(f.fd);
        f.fd = -1;
    }
    // A new file's name is durable only once its folder is synced. A file system that cannot
    // sync a folder (EINVAL, ENOTSUP) makes names durable its own way: that is no failure.
    const auto& syncFolder = ImageDbEnv::Current().syncFolder;
    b->folderSynced = b->created.empty() || (syncFolder ? syncFolder(folder_) : SyncFolder(folder_)) || errno == EINVAL ||
                      errno == ENOTSUP;
    return ok && b->folderSynced;
}

std::vector<ImageFileSync::Loss> ImageFileSync::Settle(const Batch& b) {
    std::vector<Loss> lost;
    auto lose = [&](uint32_t number, uint64_t from, bool folder) {
        auto it = files_.find(number);
        const bool created = it != files_.end() && it->second.created;
        for (Loss& l : lost)
            if (l.number == number) {  // its own sync failed too: that is what lost it
                l.from = std::min(l.from, from);
                return;
            }
        lost.push_back({number, from, created, folder});
    };
    for (const File& f : b.files) {
        auto it = files_.find(f.number);
        if (it == files_.end()) continue;  // lost by an earlier batch
        if (f.synced || f.end <= it->second.durable)  // nothing written since the last good sync
            it->second.durable = std::max(it->second.durable, f.end);
        else
            lose(f.number, it->second.durable, false);
    }
    if (b.folderSynced) {
        for (uint32_t n : b.created) created_.erase(std::remove(created_.begin(), created_.end(), n), created_.end());
    } else {
        // The names may not survive a power cut: nothing in those files is durable.
        for (uint32_t n : b.created)
            if (files_.count(n)) lose(n, 0, true);
    }
    for (const Loss& l : lost) Forget(l.number);
    // A finished file that synced needs nothing more: the writer never writes to it again.
    for (const File& f : b.files)
        if (f.finished) files_.erase(f.number);
    return lost;
}

void ImageFileSync::Forget(uint32_t number) {
    files_.erase(number);
    created_.erase(std::remove(created_.begin(), created_.end(), number), created_.end());
    for (auto it = finished_.begin(); it != finished_.end();) {
        if (it->number == number) {
            ::close(it->fd);
            it = finished_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ImageFileSync::SyncFile(int fd) { return SyncData(fd) == 0; }

void ImageFileSync::CloseAll() {
    for (const File& f : finished_) ::close(f.fd);
    finished_.clear();
}

}  // namespace vg
