/*
 * Runs one thread per object; its loop is Run. Run names the thread, parks while suspended and
 * calls InitThread, then calls DoWork on each wake or time-out until the stop event or flag.
 * Start, Stop, Suspend and Resume reach the loop only through atomics, the two events and the
 * suspend mutex and condition variable. The thread records its kernel id at start, so Stop and the
 * destructor can tell when they run on the worker itself and must not join.
 */
#include "common/base/WorkerThread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace vg {

namespace {
// The kernel thread id, compared with threadId_ to detect calls made on the worker thread.
uint32_t CurrentTid() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }
}  // namespace

void SetThreadName(const char* name) {
    char buf[16] = {};  // the kernel keeps 15 characters
    if (name) std::strncpy(buf, name, sizeof buf - 1);
    pthread_setname_np(pthread_self(), buf);
}

WorkerThread::WorkerThread(const char* name) {
    if (name) std::strncpy(name_, name, kNameSize - 1);
    name_[kNameSize - 1] = '\0';
}

WorkerThread::~WorkerThread() {
    if (!thread_.joinable()) return;
    // Only a live loop needs the stop signal. Clearing suspension lets a parked worker reach its
    // stop check before the join.
    if (running_.load()) {
        stop_.store(true);
        stopEvent_.Set();
        {
            std::lock_guard<std::mutex> lock(suspendMu_);
            suspended_.store(false);
        }
        suspendCv_.notify_all();
    }
    if (threadId_.load() == CurrentTid())
        thread_.detach();  // a worker deleting itself cannot join itself
    else
        thread_.join();
}

bool WorkerThread::IsRunning() const { return running_.load(); }

void WorkerThread::JoinEnded() {
    if (thread_.joinable() && !running_.load()) {
        if (threadId_.load() == CurrentTid())
            thread_.detach();
        else
            thread_.join();
    }
}

int WorkerThread::Start(uint32_t flags, uint32_t timeoutMs) {
    timeout_.store(timeoutMs);
    if (IsRunning()) return 0;
    // A run that ended without being joined leaves thread_ joinable. Assigning a new std::thread
    // to it would call std::terminate, so it is joined first.
    JoinEnded();
    {
        std::lock_guard<std::mutex> lock(suspendMu_);
        suspended_.store((flags & kCreateSuspended) != 0);
    }
    stop_.store(false);
    // A stop signalled to an earlier run that ended by its stop flag must not end this one.
    stopEvent_.Reset();
    threadId_.store(0);
    exitCode_.store(0);
    // running_ is set before the thread exists, so a Wake or Stop right after Start sees a running
    // worker.
    running_.store(true);
    try {
        thread_ = std::thread(&WorkerThread::ThreadProc, this);
    } catch (...) {
        running_.store(false);
        std::lock_guard<std::mutex> lock(suspendMu_);
        suspended_.store(false);
        return 0;
    }
    return 1;
}

void WorkerThread::Stop() {
    if (!IsRunning()) {
        JoinEnded();
        return;
    }
    if (threadId_.load() == CurrentTid()) {
        // Called from DoWork: the loop ends when the current work returns.
        stop_.store(true);
        stopEvent_.Set();
        return;
    }
    stop_.store(true);
    stopEvent_.Set();
    {
        std::lock_guard<std::mutex> lock(suspendMu_);
        suspended_.store(false);
    }
    suspendCv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WorkerThread::Wake() {
    if (IsRunning()) wakeEvent_.Set();
}

uint32_t WorkerThread::Suspend() {
    if (!IsRunning()) return 0;
    std::lock_guard<std::mutex> lock(suspendMu_);
    // There is only one level of suspension: a second Suspend answers 1 and counts nothing.
    if (suspended_.load()) return 1;
    suspended_.store(true);
    return 0;
}

uint32_t WorkerThread::Resume() {
    if (!IsRunning()) return 0;
    {
        std::lock_guard<std::mutex> lock(suspendMu_);
        if (!suspended_.load()) return 0;
        suspended_.store(false);
    }
    suspendCv_.notify_all();
    return 1;
}

void WorkerThread::WaitWhileSuspended() {
    std::unique_lock<std::mutex> lock(suspendMu_);
    suspendCv_.wait(lock, [this] { return !suspended_.load(); });
}

uint32_t WorkerThread::ThreadProc(WorkerThread* self) {
    self->Run();
    return self->exitCode_.load();
}

void WorkerThread::Run() {
    threadId_.store(CurrentTid());
    SetThreadName(name_);
    WaitWhileSuspended();  // started with kCreateSuspended: nothing runs before Resume

    uint32_t code = 0;
    if (InitThread() == 0) {
        code = 1;
    } else {
        bool exited = false;
        // With kInfinite there is no first DoWork; work starts only after a wake.
        if (timeout_.load() != kInfinite && !stop_.load()) DoWork();
        while (!stop_.load()) {
            WaitWhileSuspended();
            // Index 0 is stopEvent_. Any other result, the wake event or the end of the time-out,
            // leads to DoWork unless the stop flag is set.
            const int which = Event::WaitAny({&stopEvent_, &wakeEvent_}, timeout_.load());
            // Checked again so that a Suspend arriving during the wait holds the worker before
            // DoWork.
            WaitWhileSuspended();
            if (which == 0) {
                code = static_cast<uint32_t>(ExitThread());
                exited = true;
                break;
            }
            // A stop whose event lost the race to the wake event is caught by the flag; ExitThread
            // still runs below.
            if (stop_.load()) break;
            DoWork();  // woken, or the wake time-out passed
        }
        if (!exited) code = static_cast<uint32_t>(ExitThread());
    }
    exitCode_.store(code);
    // running_ is cleared after exitCode_ is stored, so a caller that sees the worker stopped
    // reads its final code.
    running_.store(false);
}

}  // namespace vg
