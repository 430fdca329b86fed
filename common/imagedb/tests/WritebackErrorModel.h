#pragma once
// Linux's writeback error as the writer of image files meets it: the sync that meets the error
// fails once (EIO), every byte written to that file since its last good sync is gone (the kernel
// marks the pages clean; they never reach the disk), and later syncs of the file return 0. The
// model zeroes the lost bytes at once, so a row committed over them would read as missing, keeps
// the lost ranges, and checks every committed row against them and against the bytes durable
// when the commit happened.
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ImageDbEnv.h"
#include "IndexedRows.h"

namespace vg::test {

class WritebackErrorModel {
public:
    // Asked at each sync of an image file that has bytes not yet synced: true when this one meets
    // the error (with nothing written since the last good sync there is nothing to lose).
    std::function<bool()> failThis;
    // False: the lost bytes stay readable, as they do from the page cache until it drops them.
    bool zeroLost = true;

    // The database's folder and key ("<folder>/<key>_NNNNN.pic").
    WritebackErrorModel(std::string folder, std::string key) : folder_(std::move(folder)), key_(std::move(key)) {}

    void Install() {
        ImageDbEnv& env = ImageDbEnv::Current();
        env.writeImage = [this](int fd, const iovec* iov, int n, off_t off) { return Write(fd, iov, n, off); };
        env.syncImage = [this](int fd) { return Sync(fd); };
        env.indexCommitted = [this](const std::string& index) { Check(index); };
    }

    ssize_t Write(int fd, const iovec* iov, int count, off_t offset) {
        struct stat st {};
        ::fstat(fd, &st);
        const ssize_t w = ::pwritev(fd, iov, count, offset);
        if (w > 0) {
            std::lock_guard<std::mutex> lock(mu_);
            auto [it, first] = nodes_.try_emplace(st.st_ino);
            Node& n = it->second;
            if (st.st_size == 0 && offset == 0) n = Node{};  // a new file (its inode may be reused)
            else if (first) n.written = n.durable = uint64_t(offset);  // what an earlier writer left
            n.written = std::max<uint64_t>(n.written, uint64_t(offset) + uint64_t(w));
        }
        return w;
    }

    int Sync(int fd) {
        std::lock_guard<std::mutex> lock(mu_);
        Node& n = nodes_[Inode(fd)];
        if (n.written > n.durable && failThis && failThis()) {
            const std::vector<char> zeros(n.written - n.durable, 0);
            if (zeroLost && ::pwrite(fd, zeros.data(), zeros.size(), off_t(n.durable)) < 0) return -1;
            n.lost.push_back({n.durable, n.written});
            ++failedSyncs;
            errno = EIO;
            return -1;
        }
        const int rc = ::fdatasync(fd);
        if (rc == 0) n.durable = n.written;
        return rc;
    }

    // Every row of the index: not in a lost range, not past the bytes durable now.
    void Check(const std::string& index) {
        const std::vector<IndexedRow> rows = IndexedRows(index, folder_, key_);
        std::lock_guard<std::mutex> lock(mu_);
        ++checks;
        for (const IndexedRow& r : rows) {
            if (!nodes_.count(r.inode)) continue;
            const Node& n = nodes_[r.inode];
            ++rowsChecked;
            std::string fault;
            if (r.end > n.durable) fault = "reaches byte " + std::to_string(r.end) + ", durable " + std::to_string(n.durable);
            for (const auto& [from, to] : n.lost)
                if (r.offset < to && r.end > from)
                    fault = "lies in the lost bytes " + std::to_string(from) + "-" + std::to_string(to);
            if (!fault.empty() && failures.size() < 5)
                failures.push_back(r.name + " row at " + std::to_string(r.offset) + " " + fault);
        }
    }

    std::mutex mu_;
    std::vector<std::string> failures;
    int checks = 0, rowsChecked = 0, failedSyncs = 0;

private:
    struct Node {
        uint64_t written = 0, durable = 0;
        std::vector<std::pair<uint64_t, uint64_t>> lost;
    };
    static ino_t Inode(int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        return st.st_ino;
    }
    std::string folder_, key_;
    std::map<ino_t, Node> nodes_;
};

}  // namespace vg::test
