#include "platform/DynamicLibrary.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <utility>

#include "platform/ProcessState.h"

namespace vg {

namespace {

std::string FolderOfFile(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string ExecutablePath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// Whether what dladdr found lies in the executable rather than in a shared library.
bool InMainProgram(const Dl_info& info) {
    Dl_info mainInfo{};
    const void* mainHeaders = reinterpret_cast<const void*>(getauxval(AT_PHDR));
    return dladdr(mainHeaders, &mainInfo) != 0 && mainInfo.dli_fbase == info.dli_fbase;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool DynamicLibrary::Load(const std::string& path, std::string* error) {
    Close();
    // A bare file name means the program folder, as it did for the Windows loader, never the
    // system's library search path (where another file of that name could be picked up).
    const std::string full = path.find('/') == std::string::npos ? ProgramFolder() + path : path;
    dlerror();
    handle_ = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        if (error) {
            const char* why = dlerror();
            *error = why ? why : "cannot load \"" + full + "\"";
        }
        return false;
    }
    path_ = full;
    return true;
}

void DynamicLibrary::Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

std::string ProgramFolder() {
    {
        ProcessState& state = ProcessState::Get();
        std::lock_guard<std::mutex> lock(state.folderMutex);
        if (!state.programFolderOverride.empty()) return state.programFolderOverride;
    }
    static const std::string folder = FolderOfFile(ExecutablePath());
    return folder;
}

void SetProgramFolderOverride(const std::string& folder) {
    ProcessState& state = ProcessState::Get();
    std::lock_guard<std::mutex> lock(state.folderMutex);
    state.programFolderOverride = folder;
    if (!folder.empty() && folder.back() != '/') state.programFolderOverride += '/';
}

std::string ModuleFolder(const void* addressInModule) {
    Dl_info info{};
    if (addressInModule == nullptr || dladdr(addressInModule, &info) == 0) return FolderOfFile(ExecutablePath());
    // The main program is reported by the name it was started with (argv[0], perhaps relative
    // or without any folder); /proc knows its real place.
    if (InMainProgram(info)) return FolderOfFile(ExecutablePath());
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') return FolderOfFile(ExecutablePath());
    std::string file = info.dli_fname;
    if (char* real = realpath(file.c_str(), nullptr)) {
        file = real;
        std::free(real);
    }
    return FolderOfFile(file);
}

void KeepModuleLoaded(const void* addressInModule) {
    Dl_info info{};
    if (addressInModule == nullptr || dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return;
    if (InMainProgram(info)) return;
    // The handle is never closed: with RTLD_NODELETE the library stays for the process's life.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace vg
