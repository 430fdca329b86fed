/*
 * Removes the temporaries of exports killed part way from folder through SweepStalePendingFiles,
 * with a filter that takes only exportName, "waveout.wav" and names ending in ".avi" or ".jpg" in
 * any case.
 */
#include "browser/export/ExportTemporaries.h"

#include <strings.h>

#include "platform/PendingFile.h"

namespace vg::browser {

namespace {

bool EndsWithNoCase(const std::string& name, const char* end) {
    const size_t n = std::char_traits<char>::length(end);
    // The name must be longer than the ending, so a name that is only ".avi" is not taken.
    return name.size() > n && ::strcasecmp(name.c_str() + name.size() - n, end) == 0;
}

}  // namespace

size_t SweepExportTemporaries(const std::string& folder, const std::string& exportName) {
    return vg::SweepStalePendingFiles(folder, [&](const std::string& name) {
        return name == exportName || name == "waveout.wav" || EndsWithNoCase(name, ".avi") ||
               EndsWithNoCase(name, ".jpg");
    });
}

}  // namespace vg::browser
