#pragma once
// What the command worker's commands do to a camera: each kind becomes its camera-channel
// operation (which checks the driver's export and spaces the moves) or an output pulse.
#include "monitor/core/CommandThread.h"

class CCameraCommandExecutor : public CCommandExecutor {
public:
    void Execute(const CCameraCommand& command) override;
    // A camera shown through the immersive-view library turns its view at once instead.
    bool MoveAtOnce(CCameraChannel* channel, int direction) override;
};
