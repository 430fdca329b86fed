#pragma once
// Texts of the language library with their arguments put in. The table's "%s", "%d" and "%u"
// are replaced in order by ready-made argument texts, so a translated text can never make the
// program read arguments it was not given ("%%" stays a single "%").
#include <initializer_list>
#include <string>

namespace steward {

std::string FillIn(const std::string& format, std::initializer_list<std::string> args);
// The string id of the current language library with args filled in.
std::string ResText(unsigned id, std::initializer_list<std::string> args = {});

}  // namespace steward
