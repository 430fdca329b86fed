/*
 * Turns the general settings into enable states for main-window controls while the recorder is
 * locked. An unprotected or unlocked recorder gets an empty plan with applies false.
 */
#include "monitor/core/Protection.h"

namespace vg {

ProtectionPlan PlanProtection(const GeneralSettings& s, bool unlocked) {
    ProtectionPlan plan;
    if (!s.enableProtection || unlocked) return plan;
    plan.applies = true;
    const bool manual = s.enableManual != 0;
    for (int id : {1003, 1000, 1001, 1002}) plan.enable.emplace_back(id, manual);
    plan.enable.emplace_back(1007, s.enableBrowser != 0);
    plan.enable.emplace_back(1005, s.enablePtz != 0);
    // 1021 and 1022 get entries only when quick replay is off. Otherwise their state is left as it
    // is.
    if (!s.enableQuick) {
        plan.endInstantReplay = true;
        plan.enable.emplace_back(1021, false);
        plan.enable.emplace_back(1022, false);
    }
    plan.enable.emplace_back(1020, s.enableQuick != 0);
    plan.enable.emplace_back(2, s.enableShutdown != 0);
    plan.enable.emplace_back(1024, s.enableShutdown != 0);
    return plan;
}

bool AllowSessionEnd(const GeneralSettings& settings, bool unlocked) {
    // Refuses only when all three hold: protection is on, the recorder is not unlocked and
    // EnableShutdown is 0.
    return !(settings.enableProtection && !unlocked && settings.enableShutdown == 0);
}

}  // namespace vg
