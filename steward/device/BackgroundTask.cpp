#include "steward/device/BackgroundTask.h"

namespace steward {

void BackgroundTask::Start(QObject* context, std::function<Continuation()> work) {
    Wait();
    busy_ = true;
    thread_ = std::thread([this, context, work = std::move(work)] {
        Continuation next = work();
        // The context outlives the worker (its owner waits for it), so posting to it is safe.
        QMetaObject::invokeMethod(
            context,
            [this, next = std::move(next)] {
                Wait();
                busy_ = false;
                if (next) next();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundTask::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace steward
