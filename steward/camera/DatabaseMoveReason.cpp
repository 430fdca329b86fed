/*
 * Turns a move's problem into the text shown to the administrator. Each kind picks a
 * language-library text by its id and fills its %s places with the shown path, the system's reason
 * or the sizes in MB. None and Other have no text of their own and fall back to the steps' error
 * text.
 */
#include "steward/camera/DatabaseMoveReason.h"

#include <cstring>

#include "common/ui/MessageBoxes.h"
#include "platform/Utf8Text.h"
#include "steward/core/DialogSupport.h"

namespace steward {

std::string DatabaseMoveReasonText(const DatabaseMoveProblem& problem, const std::string& error) {
    using Kind = DatabaseMoveProblem::Kind;
    // Looks the text up by id, with the English fallback, and puts arg and arg2 into its %s
    // places; both are empty unless given.
    const auto text = [](unsigned id, const char* fallback, const std::string& arg = {}, const std::string& arg2 = {}) {
        return vg::FormatText(ToStd(Text(id, fallback)), arg, arg2);
    };
    // The path is turned from settings text into UTF-8 before it is shown.
    const std::string shownPath = vg::SettingsTextToUtf8(problem.path);
    const std::string system = std::strerror(problem.systemError);
    switch (problem.kind) {
    case Kind::NoRoom:
        // Rounded so that the figures never say the room would do: needed up, free down.
        return text(5031, "There is not enough free space at the new path: the database needs %s MB, and %s MB are free.",
                    std::to_string(problem.neededBytes / 1048576 + 1), std::to_string(problem.freeBytes / 1048576));
    case Kind::CopyFailed: return text(5032, "The file %s could not be copied: %s.", shownPath, system);
    case Kind::PathFailed: return text(5033, "%s could not be used: %s.", shownPath, system);
    case Kind::InUse:
        return text(5034, "A camera records into this database, or its recorded sound is open in a window.");
    case Kind::NotSettled:
        return text(5035, "An earlier move of this database is not finished yet. It is finished when this program or the recorder starts again.");
    case Kind::TargetHolds: return text(5036, "The new folder already holds files of this database: %s", shownPath);
    case Kind::SameFolder: return text(5037, "The new path is the old folder under another name.");
    case Kind::SettingsFailed: return text(5038, "The settings file could not be saved: %s", problem.path);
    // Neither kind has a sentence of its own, so both leave the switch and fall through to the
    // generic "Cause" text with error.
    case Kind::None:
    case Kind::Other: break;
    }
    return text(5039, "Cause: %s", error);
}

}  // namespace steward
