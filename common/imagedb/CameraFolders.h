#pragma once
// Every folder of one camera, made from its database root (the "DatabasePath<n>" of the main
// settings file) by one rule that the recorder, Steward, the playback library and the maintenance
// library all use: the image database and the audio archive lie in "<root><key>/", the archives
// (daily ones and damaged databases set aside) in "<root>Archives/<key>/". A root written without
// its closing "/" is the same folder as with it: "/srv/db" and "/srv/db/" put images and audio in
// "/srv/db/<key>/", never one of them in "/srv/db<key>/".
//
// A root is read whole and used whole, or refused and said: a root cut to what a reader holds
// would send the recorder into another folder than the one the administrator named, and leave
// the playback library looking at a third. Header only, so that the settings library uses it
// without linking the image database.
#include <cstddef>
#include <string>

#include "platform/Profile.h"
#include "platform/Utf8Text.h"

namespace vg {

// The longest root a settings text may give, in characters: what every reader of a settings text
// holds (a buffer of 256) and what Steward lets an administrator type.
inline constexpr size_t kMaxDatabaseRootLetters = kProfileBufferSize - 1;

// The root with its closing "/" (added when it has none).
inline std::string DatabaseRoot(std::string root) {
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

// The key that names a camera's folders and database files: "<section>_<camera>".
inline std::string CameraFolderKey(const std::string& section, int camera) {
    return section + "_" + std::to_string(camera);
}

struct CameraFolders {
    std::string root;  // ends in "/"
    std::string key;   // "<section>_<camera>"

    // The image database and the audio archive ("audio.idx" and its ".adt" files).
    std::string Database() const { return root + key + "/"; }
    std::string Index() const { return Database() + key + ".pqz"; }
    // Every archive of the camera: the daily archives and the damaged databases set aside.
    std::string Archives() const { return root + "Archives/" + key + "/"; }
    std::string Archive(const std::string& folderName) const { return Archives() + folderName + "/"; }
};

inline CameraFolders FoldersOfCamera(const std::string& root, const std::string& key) {
    return CameraFolders{DatabaseRoot(root), key};
}
inline CameraFolders FoldersOfCamera(const std::string& root, const std::string& section, int camera) {
    return FoldersOfCamera(root, CameraFolderKey(section, camera));
}

// The camera's root as the settings file holds it, whole (trimmed and unquoted as every text);
// empty when the key is missing.
inline std::string DatabaseRootSetting(const ProfileFile& settings, const std::string& section, int camera) {
    return settings.Find(section, "DatabasePath" + std::to_string(camera)).value_or(std::string());
}

// Why the root cannot be used whole, naming it; empty when it can. An empty root is no database,
// not a refusal. Paths the index library cannot take are refused where the index is opened
// (IndexPathFits).
inline std::string DatabaseRootRefusal(const std::string& root) {
    const size_t letters = Utf8Length(root);
    if (root.find('\0') != std::string::npos)
        return "the database folder \"" + PrintableText(root, 1024) + "\" holds a zero byte: it is not used";
    if (letters > kMaxDatabaseRootLetters)
        return "the database folder \"" + PrintableText(root, 1024) + "\" is " + std::to_string(letters) +
               " characters long, more than the " + std::to_string(kMaxDatabaseRootLetters) +
               " a database folder may have: it is not used (nothing is recorded there or elsewhere)";
    return std::string();
}

}  // namespace vg
