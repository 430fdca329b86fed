#include "monitor/camera/SnapshotWriter.h"

#include "platform/Profile.h"

CSnapshotWriter::CSnapshotWriter()
    : vg::WorkerThread("Snapshot"),
      write_([](const std::string& path, const std::string& content) {
          return vg::WriteFileAtomically(path, content, 0644);
      }) {}

CSnapshotWriter::~CSnapshotWriter() { Drain(); }

void CSnapshotWriter::Post(std::string path, std::string content, std::function<void()> then) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Newest wins: on a disk that stalls, a snapshot not yet begun is only an older picture
        // of the same file, and keeping it would let the queue grow for as long as the stall.
        jobs_.clear();
        jobs_.push_back(Job{std::move(path), std::move(content), std::move(then)});
    }
    if (!IsRunning()) Start();
    Wake();
}

void CSnapshotWriter::Drain() {
    Stop();
    RunQueued();
}

void CSnapshotWriter::DoWork() { RunQueued(); }

void CSnapshotWriter::RunQueued() {
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        write_(job.path, job.content);
        if (job.then) job.then();
    }
}
