// The move journal as a start finds it: an arbitrary journal text and an arbitrary main settings
// file, settled by SettleDatabaseMoves (reading the journal, asking the settings, and removing
// the copies or originals of a database set in a fuzz folder). "@" in either text stands for
// the fuzz folder. A journal whose folders lie outside the fuzz folder is only read: its
// settings answer is withheld, so the fuzzer never removes files elsewhere.
// Input: journal text and settings text as length-prefixed parts.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "common/imagedb/DatabaseMoveJournal.h"
#include "platform/fuzz/FuzzFolder.h"

namespace {

std::string Expand(std::string text, const std::string& folder) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\"");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\"") - a + 1);
}

// Every "From" and "To" line names a folder inside the fuzz folder.
bool StaysInside(const std::string& journal, const std::string& folder) {
    std::istringstream lines(journal);
    std::string line;
    while (std::getline(lines, line, '\n')) {
        for (char& c : line)
            if (c == '\0') c = ' ';
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.substr(0, eq));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key != "from" && key != "to") continue;
        const std::string value = Trim(line.substr(eq + 1));
        if (value.compare(0, folder.size() + 1, folder + "/") != 0 || value.find("..") != std::string::npos)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::FuzzFolder dir;
    if (!dir.Ok()) return 0;
    vg::fuzz::InputParts parts(data, size);
    const std::string journal = Expand(parts.Next(), dir.Path());
    const std::string settings = Expand(parts.Rest(), dir.Path());
    for (const char* set : {"old/Cam_1", "new/Cam_1"}) {
        std::filesystem::create_directories(dir / set);
        dir.Write(std::string(set) + "/Cam_1_00001.pic", "0123456789", 10);
    }
    dir.Write("DatabaseMove-Cam_1.journal", journal.data(), journal.size());
    dir.Write("Vigilor2.ini", settings.data(), settings.size());
    const vg::DatabasePathLookup fromFile = vg::MainSettingsDatabasePaths(dir / "Vigilor2.ini");
    const bool inside = StaysInside(journal, dir.Path());
    vg::SettleDatabaseMoves(dir.Path(), [&](const std::string& section, int camera) -> std::optional<std::string> {
        std::optional<std::string> named = fromFile(section, camera);
        return inside ? named : std::nullopt;
    });
    return 0;
}
