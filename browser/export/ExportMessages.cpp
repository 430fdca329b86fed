#include "browser/export/ExportMessages.h"

#include <cerrno>
#include <cstring>

#include "browser/export/ExportStrings.h"
#include "platform/LanguageLibrary.h"

namespace vg::browser {

std::string ExportMessage::Text() const { return vg::FormatText(vg::LoadResString(id), arg, arg2); }

void ExportMessage::Show(vg::MessageButtons buttons, QWidget* owner) const {
    vg::ShowMessageOver(owner, id, buttons, arg, arg2);
}

ExportMessage WriteFailureMessage(unsigned diskFullId, unsigned otherId, const std::string& path, int error) {
    // A quota is not a full disk: the system's own words ("Disk quota exceeded") say it better.
    if (error == ENOSPC) return {diskFullId, path, {}};
    // A failure the system gave no number for is still a write error, never "Success".
    return {otherId, path, std::strerror(error != 0 ? error : EIO)};
}

ExportMessage AviLeftOutMessage(uint32_t unread, uint32_t undecoded) {
    if (undecoded == 0) return {kStrAviImagesLeftOut, std::to_string(unread), {}};
    if (unread == 0) return {kStrAviImagesNotDecoded, std::to_string(undecoded), {}};
    return {kStrAviImagesLeftOutBoth, std::to_string(unread), std::to_string(undecoded)};
}

}  // namespace vg::browser
