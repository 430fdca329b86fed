#include "platform/ProcessState.h"

extern "C" __attribute__((visibility("default"))) void* vg_PlatformProcessState() {
    // Never destroyed: libraries may still look up events while the process exits.
    static vg::ProcessState* state = new vg::ProcessState;
    return state;
}
