#include "RebuildProblemText.h"

#include <cerrno>
#include <cstring>

#include "common/ui/MessageBoxes.h"
#include "platform/LanguageLibrary.h"

namespace vg {

namespace {
enum RebuildText : unsigned {
    kNoRoom = 4190, kFolderReadOnly = 4191, kBusy = 4192, kUnreadable = 4193, kFileFailed = 4194, kLost = 4195,
    kNoPath = 4196, kEndedSooner = 4197,
};

std::string MegaBytes(uint64_t bytes, bool roundUp) {
    constexpr uint64_t kMB = 1048576;
    return std::to_string(bytes / kMB + (roundUp && bytes % kMB != 0 ? 1 : 0));
}
}  // namespace

std::string RebuildProblemText(const RebuildProblem& problem) {
    using Kind = RebuildProblem::Kind;
    // Only a read that found the file ending before its size has no system error of its own.
    const std::string system = problem.systemError != 0         ? std::string(std::strerror(problem.systemError))
                               : problem.kind == Kind::Unreadable ? LoadResString(kEndedSooner)
                                                                  : std::string(std::strerror(EIO));
    switch (problem.kind) {
        case Kind::None: return {};
        // Rounded so that the figures never say the room would do: what is needed up, what is free down.
        case Kind::NoRoom:
            return FormatText(LoadResString(kNoRoom), MegaBytes(problem.neededBytes, true), MegaBytes(problem.freeBytes, false));
        case Kind::FolderReadOnly: return FormatText(LoadResString(kFolderReadOnly), system);
        case Kind::Busy: return LoadResString(kBusy);
        case Kind::Unreadable: return FormatText(LoadResString(kUnreadable), problem.path, system);
        case Kind::FileFailed: return FormatText(LoadResString(kFileFailed), problem.path, system);
        case Kind::Lost: return LoadResString(kLost);
        case Kind::NoPath: return LoadResString(kNoPath);
    }
    return {};
}

}  // namespace vg
