#pragma once
// Why a database was not moved, as the administrator reads it beside message 183: a text of the
// language library by its id with the file or folder and the system's reason, or the sizes.
#include <string>

#include "steward/camera/DatabaseMove.h"

namespace steward {

// The text for problem; error (the steps' own text, for the log) stands in when the problem has
// no text of its own.
std::string DatabaseMoveReasonText(const DatabaseMoveProblem& problem, const std::string& error);

}  // namespace steward
