// A language library for the log tests: a few kind texts and one entry text by id.
#include "platform/Export.h"

VG_EXPORT const char* VgResourceString(unsigned id) {
    switch (id) {
        case 146: return "Information";
        case 147: return "Error";
        case 180: return "Camera";
        case 196: return "Steward info";
        case 500: return "Recording started";
        default: return nullptr;
    }
}
