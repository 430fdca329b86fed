#pragma once
// What the command worker's commands do to a camera: each kind becomes its camera-channel
// operation (which checks the driver's export and spaces the moves) or an output pulse.
#include <set>
#include <string>
#include <utility>

#include "monitor/core/CommandThread.h"

namespace vg {
class CLogFile;
}

// The log text of a move to a device preset that failed ("%s": the preset's name).
inline constexpr unsigned kStrPresetMoveFailed = 4150;

class CCameraCommandExecutor : public CCommandExecutor {
public:
    // The daily log (not owned); without one a failed move is not told.
    void SetLog(vg::CLogFile* log) { log_ = log; }
    void Execute(const CCameraCommand& command) override;
    // A camera shown through the immersive-view library turns its view at once instead.
    bool MoveAtOnce(CCameraChannel* channel, int direction) override;

private:
    void GotoPreset(CCameraChannel& channel, const std::string& name);

    vg::CLogFile* log_ = nullptr;
    // Camera and preset of each move that failed and has not worked since: a patrol or an event
    // that keeps asking for a preset the device does not have is logged once, not at every step.
    // Used on the worker thread only.
    std::set<std::pair<const CCameraChannel*, std::string>> failed_;
};
