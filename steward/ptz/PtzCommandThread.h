#pragma once
// The pan/tilt/zoom command worker of a live view: the window thread posts jobs (direction
// codes, whole positions, image points, preset names) and returns at once; one worker thread
// carries them out through the device record, one at a time, in the order posted. The lock
// guards only the queue, so a slow device never holds up the window thread. The device record's
// one-second pacing is left to the record: the worker is the only caller of the paced commands
// while a dialog is open.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vg::config {
class CDeviceRecord;
}

namespace steward {

class CPtzCommandThread {
public:
    enum class Kind { Relative, Absolute, Point, Preset, SetDriver };
    struct Job {
        Kind kind = Kind::Relative;
        vg::config::CDeviceRecord* record = nullptr;
        int camera = 0;
        int a = 0, b = 0, c = 0;  // code / pan, tilt, zoom / x, y
        std::string name;
    };

    CPtzCommandThread() = default;
    ~CPtzCommandThread() { Stop(); }
    CPtzCommandThread(const CPtzCommandThread&) = delete;
    CPtzCommandThread& operator=(const CPtzCommandThread&) = delete;

    // Starts the worker (nothing when it runs).
    void Start();
    // Drops the jobs not yet begun, waits for the one running, joins the thread.
    void Stop();
    bool IsRunning() const;
    void Post(Job job);
    // Jobs taken by Post and not dropped by Stop: WaitDone(Posted()) waits for all of them.
    int Posted() const;
    // Jobs carried out since the start (tests wait on it).
    int Done() const;
    // Waits (up to timeoutMs) until the queue is empty and no job runs.
    bool WaitIdle(int timeoutMs) const;
    // Waits (up to timeoutMs) until `count` jobs are carried out, or the worker does not run.
    bool WaitDone(int count, int timeoutMs) const;

    static void Execute(const Job& job);

private:
    void Run();

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<Job> queue_;
    bool stop_ = false;
    bool busy_ = false;
    int done_ = 0;
    std::thread thread_;
};

}  // namespace steward
