#include "browser/export/ExportMessages.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "browser/export/ExportStrings.h"
#include "browser/export/TimeStampText.h"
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

std::string LeftOutTimes(const std::vector<uint64_t>& firstTimes, uint32_t count) {
    std::string list;
    const size_t listed = std::min<size_t>({firstTimes.size(), kListedTimes, count});
    for (size_t i = 0; i < listed; ++i) {
        if (i > 0) list += ", ";
        // In the locale's own encoding, as the time stamp on the frames; the boxes take UTF-8.
        list += QString::fromLocal8Bit(StampText(firstTimes[i])).toStdString();
    }
    if (count <= listed) return list;
    return vg::FormatText(vg::LoadResString(kStrMoreTimes), list, std::to_string(count - listed));
}

ExportMessage AviLeftOutMessage(uint32_t unread, uint32_t undecoded, const std::vector<uint64_t>& undecodedTimes) {
    if (undecoded == 0) return {kStrAviImagesLeftOut, std::to_string(unread), {}};
    const std::string times = LeftOutTimes(undecodedTimes, undecoded);
    if (unread == 0) return {kStrAviImagesNotDecoded, std::to_string(undecoded), times};
    return {kStrAviImagesLeftOutBoth, std::to_string(unread), times};
}

}  // namespace vg::browser
