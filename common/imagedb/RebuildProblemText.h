#pragma once
// Why a rebuild did not make a database whole, in an operator's words: a text of the language
// library of the module that asks (the recorder's or the playback library's: both hold the texts
// of common/imagedb/lang/rebuild.txt), with the sizes, the file and the system's reason.
#include <string>

#include "RebuildProblem.h"

namespace vg {

// Empty for RebuildProblem::Kind::None.
std::string RebuildProblemText(const RebuildProblem& problem);

}  // namespace vg
