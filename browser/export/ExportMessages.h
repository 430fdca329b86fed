#pragma once
// The export texts that name their cause, chosen once for the status line and the box: a write
// that failed on a full disk or for another reason (then in the system's words), and images
// left out because their records could not be read or their pictures did not decode.
#include <cstdint>
#include <string>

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
// Images counted for an AVI file and not in it: records that could not be read, pictures that
// did not decode, or both.
ExportMessage AviLeftOutMessage(uint32_t unread, uint32_t undecoded);

}  // namespace vg::browser
