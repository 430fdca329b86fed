/*
 * Lists the regular files named "*.dll" directly inside one folder as full paths, sorted by name.
 */
#include "platform/LibraryFolder.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace vg {

std::vector<std::string> ListLibraries(const std::string& folder) {
    std::string dirPath = folder;
    if (!dirPath.empty() && dirPath.back() != '/') dirPath += '/';
    std::vector<std::string> paths;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return paths;
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".dll") != 0) continue;
        struct stat st {};
        std::string path = dirPath + name;
        // stat follows symbolic links, so a link to a regular file is listed and a link to a
        // folder is not.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        paths.push_back(path);
    }
    ::closedir(dir);
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace vg
