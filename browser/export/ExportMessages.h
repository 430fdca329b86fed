#pragma once
// The export texts that name their cause, chosen once for the status line and the box: a write
// that failed on a full disk or for another reason (then in the system's words), and images
// left out because their records could not be read or their pictures did not decode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ui/MessageBoxes.h"

namespace vg::browser {

// A language-library text and what goes into its "%s" / "%d" places.
struct ExportMessage {
    unsigned id = 0;
    std::string arg, arg2;
    std::string Text() const;
    // In front of owner's window (null: the window in front).
    void Show(vg::MessageButtons buttons, QWidget* owner = nullptr) const;
};

// A write into path that failed with the system's error number: diskFullId on a full disk
// (ENOSPC), otherId with the system's reason for anything else.
ExportMessage WriteFailureMessage(unsigned diskFullId, unsigned otherId, const std::string& path, int error);
// The pictures left out of an export named by their recorded times, as the locale writes a date
// and time (with the milliseconds that tell pictures of one second apart): the first
// kListedTimes of them, then how many more (string 57375) when there are more.
inline constexpr size_t kListedTimes = 5;
std::string LeftOutTimes(const std::vector<uint64_t>& firstTimes, uint32_t count);
// Images counted for an AVI file and not in it: records that could not be read, pictures that
// did not decode (named by the times of the first of them, undecodedTimes), or both.
ExportMessage AviLeftOutMessage(uint32_t unread, uint32_t undecoded, const std::vector<uint64_t>& undecodedTimes);

}  // namespace vg::browser
