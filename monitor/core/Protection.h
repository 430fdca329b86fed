#pragma once
// Which controls of the main window a locked recorder leaves usable.
#include <utility>
#include <vector>

#include "monitor/core/RecorderSettings.h"

namespace vg {

struct ProtectionPlan {
    bool applies = false;                     // protection on and not unlocked
    std::vector<std::pair<int, bool>> enable; // control id -> enabled
    bool endInstantReplay = false;            // uncheck 1020, stop playback, disable 1021 and 1022
};

ProtectionPlan PlanProtection(const GeneralSettings& settings, bool unlocked);

// Whether the end of the desktop session may end the recorder: not while protection is on, the
// operator has not unlocked it and shutting down is not permitted.
bool AllowSessionEnd(const GeneralSettings& settings, bool unlocked);

}  // namespace vg
