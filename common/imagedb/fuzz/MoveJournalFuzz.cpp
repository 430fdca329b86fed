// The move journal as a start finds it: an arbitrary journal text and an arbitrary main settings
// file, settled by SettleDatabaseMoves (reading the journal, asking the settings, and removing
// the copies or originals of a database set in a fuzz folder). "@" in either text stands for
// the fuzz folder. A journal whose folders lie outside the fuzz folder is only read: its
// settings answer is withheld, so the fuzzer never removes files elsewhere.
// Input: journal text and settings text as length-prefixed parts.
#include <cstddef>
#include <cstdint>

#include "common/imagedb/DatabaseMoveJournal.h"
#include "platform/Profile.h"
#include "platform/fuzz/FuzzFolder.h"

namespace {

std::string Expand(std::string text, const std::string& folder) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

// Every folder the journal names lies inside the fuzz folder, read as the settling reads it (the
// same INI reader: its blanks, quotes, case and first-of-duplicates rules), so no spelling of a
// key or value can hide an outside folder from this check.
bool StaysInside(const std::string& journal, const std::string& folder) {
    const vg::ProfileFile file = vg::ProfileFile::Parse(journal);
    for (const char* key : {"From", "To"}) {
        const std::string value = file.Find("DatabaseMove", key).value_or(std::string());
        if (value.compare(0, folder.size() + 1, folder + "/") != 0 || value.find("..") != std::string::npos ||
            value.find('\0') != std::string::npos)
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
