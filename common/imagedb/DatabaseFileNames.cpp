/*
 * Sorts file names into the kinds of one database's files, and measures index paths the way the
 * index library counts them. ClassifyDatabaseFile matches the exact key and then reads the rest,
 * so listers such as HasImageFilesOf never take a longer key's files. Every byte count goes
 * through ResolvedPath, so IndexPathFits and CameraIndexPathLimit judge the absolute,
 * link-resolved path.
 */
#include "DatabaseFileNames.h"

#include "CameraFolders.h"

#include <algorithm>
#include <filesystem>

namespace vg {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DatabaseFileKind ClassifyDatabaseFile(const std::string& name, const std::string& key, uint32_t* number) {
    // The name must be longer than the key, so rest is never empty and reading rest[0] is safe.
    if (key.empty() || name.size() <= key.size() || name.compare(0, key.size(), key) != 0)
        return DatabaseFileKind::Other;
    const std::string rest = name.substr(key.size());
    if (rest[0] == '.') {
        if (rest == ".pqz") return DatabaseFileKind::Index;
        for (const char* side : kIndexSideSuffixes)
            if (rest == std::string(".pqz") + side) return DatabaseFileKind::IndexSide;
        if (rest == ".chk") return DatabaseFileKind::WriterLock;
        if (rest == ".err") return DatabaseFileKind::ErrorLog;
        if (rest == kRebuildMarkSuffix) return DatabaseFileKind::RebuildMark;
        return DatabaseFileKind::Other;
    }
    // "_" + five digits or more + (".pic" | ".chk" | "-<n>.chk")
    if (rest[0] != '_' || rest.size() < 1 + 5 + 4) return DatabaseFileKind::Other;
    const std::string ext = rest.substr(rest.size() - 4);
    const bool pic = ext == ".pic";
    if (!pic && ext != ".chk") return DatabaseFileKind::Other;
    const size_t end = rest.size() - 4;
    size_t i = 1;
    uint64_t value = 0;
    for (; i < end && IsDigit(rest[i]); ++i)
        if (value <= UINT32_MAX) value = value * 10 + uint64_t(rest[i] - '0');
    // Example with key "Cam_1": "Cam_1_00012.pic" leaves "_00012.pic", five digits, number 12,
    // Image; "Cam_1_1_00012.pic" leaves "_1_00012.pic", whose digits stop at one, so it is Other.
    if (i - 1 < 5 || value > UINT32_MAX) return DatabaseFileKind::Other;
    if (i != end) {
        // Only a working file carries "-<n>".
        if (pic || rest[i] != '-' || i + 1 == end) return DatabaseFileKind::Other;
        for (++i; i < end; ++i)
            if (!IsDigit(rest[i])) return DatabaseFileKind::Other;
    }
    if (number) *number = static_cast<uint32_t>(value);
    return pic ? DatabaseFileKind::Image : DatabaseFileKind::Working;
}

bool HasImageFilesOf(const std::string& indexPath) {
    namespace fs = std::filesystem;
    const fs::path index(indexPath);
    const std::string key = index.stem().string();
    // A bare file name has no parent, so the working folder is searched.
    const fs::path folder = index.has_parent_path() ? index.parent_path() : fs::path(".");
    std::error_code ec;
    // A folder that cannot be read ends the scan as no files.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsImageOrWorkingFile(ClassifyDatabaseFile(it->path().filename().string(), key))) continue;
        std::error_code kind;
        // symlink_status does not follow links, so a link named like an image file does not count.
        if (fs::is_regular_file(fs::symlink_status(it->path(), kind))) return true;
    }
    return false;
}

std::string CameraIndexPath(std::string root, const std::string& key) { return FoldersOfCamera(root, key).Index(); }

namespace {

// The index path as the index library and the kernel see it: absolute, the links of the part
// that exists resolved.
std::filesystem::path ResolvedPath(const std::string& indexPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::absolute(indexPath, ec);
    if (ec) return fs::path(indexPath);
    const fs::path resolved = fs::weakly_canonical(path, ec);
    // If resolving fails, the absolute path is only tidied lexically.
    return ec ? path.lexically_normal() : resolved;
}

}  // namespace

size_t IndexPathBytes(const std::string& indexPath) { return ResolvedPath(indexPath).native().size(); }

size_t LongestNameBytes(const std::string& indexPath) {
    size_t longest = 0;
    // The root "/" counts as one component of one byte.
    for (const auto& name : ResolvedPath(indexPath)) longest = std::max(longest, name.native().size());
    return longest;
}

bool IndexPathFits(const std::string& indexPath) {
    return IndexPathBytes(indexPath) <= kMaxIndexPathBytes && LongestNameBytes(indexPath) <= kMaxNameBytes;
}

std::string ArchiveIndexPath(std::string root, const std::string& key, const std::string& folderName) {
    return FoldersOfCamera(root, key).Archive(folderName) + key + ".pqz";
}

size_t CameraIndexPathLimit(const std::string& root, const std::string& key) {
    const size_t index = IndexPathBytes(CameraIndexPath(root, key));
    const size_t archive = IndexPathBytes(ArchiveIndexPath(root, key, std::string(kMaxArchiveFolderNameBytes, '0')));
    // Example without links: "Archives/" (9), the 28-byte folder name and its "/" (1) put an
    // archive index 38 bytes deeper, so the limit is 466.
    const size_t deeper = archive > index ? archive - index : 0;
    return deeper >= kMaxIndexPathBytes ? 0 : kMaxIndexPathBytes - deeper;
}

}  // namespace vg
