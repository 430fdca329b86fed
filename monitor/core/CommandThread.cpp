#include "monitor/core/CommandThread.h"

void CCommandThread::PostPanTilt(CCameraChannel* channel, int x, int y) {
    auto c = std::make_unique<CCameraCommand>();
    c->channel = channel;
    c->kind = CCameraCommand::PanTilt;
    c->x = x;
    c->y = y;
    Post(std::move(c));
}

void CCommandThread::PostZoom(CCameraChannel* channel, int zoom) {
    auto c = std::make_unique<CCameraCommand>();
    c->channel = channel;
    c->kind = CCameraCommand::Zoom;
    c->zoom = zoom;
    Post(std::move(c));
}

void CCommandThread::PostGotoPreset(CCameraChannel* channel, const std::string& name) {
    auto c = std::make_unique<CCameraCommand>();
    c->channel = channel;
    c->kind = CCameraCommand::GotoPreset;
    c->presetName = name;
    Post(std::move(c));
}

void CCommandThread::Post(std::unique_ptr<CCameraCommand> command) {
    if (!command) return;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        queue.push_back(std::move(command));
    }
    OnQueued();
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
