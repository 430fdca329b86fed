/*
 * Queues camera commands from any thread in a bounded deque guarded by queueLock, and has one
 * worker thread take them oldest first and hand each to the executor. Each Post appends and then
 * calls EnsureStarted, which starts the worker lazily once an executor is set and wakes it. Close
 * raises closed_ under startLock_ so no start can slip in after it, stops the worker and discards
 * whatever is still queued. DoWork empties the queue on every wake or poll and calls Execute
 * without holding the lock.
 */
#include "monitor/core/CommandThread.h"

namespace {
// Kinds 0 to 4 and 10 are accepted; any other value makes Post drop the command.
bool IsKnownKind(int32_t kind) { return (kind >= CCameraCommand::Move && kind <= CCameraCommand::GotoPreset) || kind == CCameraCommand::TriggerOutput; }

std::unique_ptr<CCameraCommand> MakeCommand(CCameraChannel* channel, int32_t kind) {
    auto c = std::make_unique<CCameraCommand>();
    c->channel = channel;
    c->kind = kind;
    return c;
}
}  // namespace

CCommandThread::CCommandThread() : vg::WorkerThread("PvThrdLt") {}

CCommandThread::~CCommandThread() { Close(); }

void CCommandThread::SetExecutor(CCommandExecutor* executor) {
    executor_.store(executor);
    // Commands posted while no executor was set are still waiting; starting the worker now runs
    // them in order.
    if (executor && Pending() > 0) EnsureStarted();
}

void CCommandThread::PostMove(CCameraChannel* channel, int direction) {
    CCommandExecutor* executor = executor_.load();
    // When the executor carries out the move at once, nothing is queued, so it does not wait
    // behind slow commands.
    if (executor && executor->MoveAtOnce(channel, direction)) return;
    auto c = MakeCommand(channel, CCameraCommand::Move);
    c->direction = direction;
    Post(std::move(c));
}

void CCommandThread::PostPtz(CCameraChannel* channel, int presetIndex) {
    auto c = MakeCommand(channel, CCameraCommand::GotoPosition);
    c->presetIndex = presetIndex;
    Post(std::move(c));
}

void CCommandThread::PostPanTilt(CCameraChannel* channel, int x, int y) {
    auto c = MakeCommand(channel, CCameraCommand::PanTilt);
    c->x = x;
    c->y = y;
    Post(std::move(c));
}

void CCommandThread::PostZoom(CCameraChannel* channel, int zoom) {
    auto c = MakeCommand(channel, CCameraCommand::Zoom);
    c->zoom = zoom;
    Post(std::move(c));
}

void CCommandThread::PostGotoPreset(CCameraChannel* channel, const std::string& name) {
    auto c = MakeCommand(channel, CCameraCommand::GotoPreset);
    c->presetName = name;
    Post(std::move(c));
}

void CCommandThread::PostTriggerOutput(COutputAction* output) {
    auto c = MakeCommand(nullptr, CCameraCommand::TriggerOutput);
    c->output = output;
    Post(std::move(c));
}

void CCommandThread::Post(std::unique_ptr<CCameraCommand> command) {
    // Checking closed_ here keeps commands from piling up after Close has already cleared the
    // queue.
    if (!command || !IsKnownKind(command->kind) || closed_.load()) return;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        // Scans from the oldest entry for the first command that is not a pulse. If every entry is
        // a pulse, victim stays at begin, the oldest pulse. Example: 64 queued, with entries 0 and
        // 1 pulses and entry 2 a zoom: the zoom is erased and the new command becomes entry 63.
        if (queue.size() >= kMaxQueued) {
            auto victim = queue.begin();
            for (auto it = queue.begin(); it != queue.end(); ++it)
                if ((*it)->kind != CCameraCommand::TriggerOutput) {
                    victim = it;
                    break;
                }
            queue.erase(victim);
            ++dropped_;
        }
        queue.push_back(std::move(command));
    }
    // Called after queueLock is released, because EnsureStarted takes startLock_ and may start the
    // thread.
    EnsureStarted();
}

void CCommandThread::EnsureStarted() {
    if (!executor_.load() || closed_.load()) return;
    std::lock_guard<std::mutex> lock(startLock_);
    // Checked again under startLock_: a Close that ran after the first check has set the flag
    // under this same lock, so the worker is not restarted after it.
    if (closed_.load()) return;
    // A thread that cannot be started leaves the command queued; the next one tries again.
    if (!IsRunning()) Start(0, kPollMs);
    // Wake lets a new command run at once instead of after up to kPollMs.
    Wake();
}

void CCommandThread::Close() {
    {
        std::lock_guard<std::mutex> lock(startLock_);
        closed_.store(true);
    }
    // The flag is set first, so DoWork's loop ends after the command in progress and no Post adds
    // more.
    Stop();
    std::lock_guard<std::mutex> lock(queueLock);
    queue.clear();
}

void CCommandThread::DoWork() {
    // The lock is never held while a device is called, so callers queue meanwhile.
    while (!closed_.load()) {
        std::unique_ptr<CCameraCommand> command = Take();
        // An empty queue returns control to the worker until the next wake or poll.
        if (!command) return;
        // The executor is read again for each command; if it is null, the command is taken and
        // goes without running.
        if (CCommandExecutor* executor = executor_.load()) executor->Execute(*command);
    }
}

std::unique_ptr<CCameraCommand> CCommandThread::Take() {
    std::lock_guard<std::mutex> lock(queueLock);
    if (queue.empty()) return nullptr;
    auto c = std::move(queue.front());
    queue.pop_front();
    return c;
}

size_t CCommandThread::Pending() const {
    std::lock_guard<std::mutex> lock(queueLock);
    return queue.size();
}
