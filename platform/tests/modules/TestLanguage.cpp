// A language library for the loader tests: texts by string-table id.
#include "platform/Export.h"

VG_EXPORT const char* VgResourceString(unsigned id) {
    switch (id) {
        case 147: return "Cannot create the start-up guard.";
        case 148: return "The program is already running.";
        case 200: return "";
        default: return nullptr;
    }
}
