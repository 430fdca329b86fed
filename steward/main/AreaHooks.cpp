#include "steward/main/AreaHooks.h"

namespace steward {

// Creates the hooks once, on the first call, and fills them through RegisterAreas.
AreaHooks& Hooks() {
    static AreaHooks* hooks = [] {
        auto* h = new AreaHooks;
        RegisterAreas(*h);
        return h;
    }();
    return *hooks;
}

}  // namespace steward
