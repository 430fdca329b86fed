// caretaker-run: what the setup program does with the maintenance library. It loads
// "Caretaker.dll" (from the program folder being set up, unless --library names it), calls one
// export by name and prints its result. After an uninstallation confirmed with "Remove Registry
// Settings" it removes the per-user settings store, as the setup program does.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/config/RegistryProfile.h"
#include "platform/DynamicLibrary.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: caretaker-run [--library <Caretaker.dll>] uninstall <program folder>\n"
                 "       caretaker-run [--library <Caretaker.dll>] move20db <program folder>\n"
                 "       caretaker-run [--library <Caretaker.dll>] migrate <settings file>\n");
    return 64;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string library;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--library") == 0) {
        library = argv[i + 1];
        i += 2;
    }
    if (argc - i != 2) return Usage();
    const std::string verb = argv[i], path = argv[i + 1];
    const char* exportName = verb == "uninstall" ? "Uninstall" : verb == "move20db" ? "Move20Db"
                           : verb == "migrate"   ? "Migrate"
                                                 : nullptr;
    if (!exportName) return Usage();
    if (library.empty()) {
        std::string folder = verb == "migrate" ? FolderOf(path) : path;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        library = folder + "Caretaker.dll";
    }
    if (library.find('/') == std::string::npos) library = "./" + library;

    vg::DynamicLibrary lib;
    std::string error;
    if (!lib.Load(library, &error)) {
        std::fprintf(stderr, "caretaker-run: cannot load %s: %s\n", library.c_str(), error.c_str());
        return 69;
    }
    using Export = int (*)(const char*);
    auto fn = lib.Function<Export>(exportName);
    if (!fn) {
        std::fprintf(stderr, "caretaker-run: %s does not export %s\n", library.c_str(), exportName);
        return 69;
    }
    std::unique_ptr<QApplication> app;
    if (verb == "uninstall") app = std::make_unique<QApplication>(argc, argv);
    const int result = fn(path.c_str());
    std::printf("%s returned %d\n", exportName, result);
    if (verb == "uninstall" && result == 2) {
        const std::string store = vg::config::OpenUserProfile().Path();
        if (::unlink(store.c_str()) == 0) std::printf("removed %s\n", store.c_str());
    }
    return 0;
}
