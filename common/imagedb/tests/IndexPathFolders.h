#pragma once
// Database folders whose index paths have an exact number of bytes, for the tests of the limits
// of a path.
#include <algorithm>
#include <string>

namespace vg::test {

// A folder "<under>/<names>/" in which the camera database `key` has an index path
// ("<folder><key>/<key>.pqz") of `bytes` bytes: folder names of at most 180 bytes, of `letter`
// (one of another script makes a path of fewer letters than bytes) filled up with "x".
inline std::string FolderForIndexBytes(const std::string& under, const std::string& key, size_t bytes,
                                       const std::string& letter = "x") {
    std::string folder = under + "/";
    const size_t tail = key.size() * 2 + 5;  // "<key>/<key>.pqz"
    while (folder.size() + tail < bytes) {
        const size_t left = bytes - tail - folder.size();  // folder names and their "/"
        size_t n = std::min<size_t>(left - 1, 180);
        if (left - 1 - n == 1) --n;  // never a folder name of no letters at the end
        std::string name;
        while (name.size() + letter.size() <= n) name += letter;
        folder += name + std::string(n - name.size(), 'x') + "/";
    }
    return folder;
}

}  // namespace vg::test
