#pragma once
// Writes a camera's motion snapshot ("<section>_<camera>.jpg" in the program folder, the picture
// the motion mail attaches) on a thread of its own, so that the capture thread never waits for
// the disk: the file is written atomically and synced (14-36 ms on a busy machine, more than a
// frame interval at 25 frames a second).
//
// Each snapshot carries what is to happen once its file is in place (the channel's motion alert
// and the main window's motion notice), so the mail never goes out before its picture is there.
// At most one snapshot waits behind the one being written: a newer one takes its place (with
// its follow-up, which is the same), so a disk that stalls holds two pictures, not a queue.
// Drain writes what is still waiting on the calling thread and ends the worker: after it, the
// newest snapshot handed over is written and its follow-up done.
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/base/WorkerThread.h"

class CSnapshotWriter : private vg::WorkerThread {
public:
    // Writes content to path in place of what is there, atomically and synced.
    using WriteFile = std::function<bool(const std::string& path, const std::string& content)>;

    CSnapshotWriter();
    ~CSnapshotWriter() override;

    // Tests: a disk of their own (a slow one).
    void SetWriteFile(WriteFile write) { write_ = std::move(write); }
    // Queues the snapshot in place of one still waiting; then runs after it was written (whether
    // the write succeeded or not).
    void Post(std::string path, std::string content, std::function<void()> then);
    void Drain();

protected:
    void DoWork() override;

private:
    struct Job {
        std::string path, content;
        std::function<void()> then;
    };
    // Runs the queued jobs in order.
    void RunQueued();

    WriteFile write_;
    std::mutex mu_;
    std::deque<Job> jobs_;
};
