#pragma once
// Run-time loading of shared libraries (the ".dll" files of the program folder) and the folders
// programs and libraries live in.
#include <string>

namespace vg {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library at path (RTLD_NOW | RTLD_LOCAL); a bare file name ("Doduduv.dll") is
    // looked up in the program folder only. On failure *error holds dlerror().
    bool Load(const std::string& path, std::string* error = nullptr);
    void Close();
    // Forgets the library without unloading it: it stays mapped for the rest of the process
    // (a library whose window could not be closed must not be unloaded under it).
    void Release() { handle_ = nullptr; }
    bool IsLoaded() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    template <class F> F Function(const char* name) const { return reinterpret_cast<F>(Symbol(name)); }
    const std::string& Path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
};

// The folder of the running executable, ending in "/". An override (tests, demo) wins.
std::string ProgramFolder();
void SetProgramFolderOverride(const std::string& folder);  // empty: no override
// The folder of the shared library or executable that contains the given address, ending in "/".
std::string ModuleFolder(const void* addressInModule);
// Keeps the shared library that contains the given address mapped until the process ends, however
// often it is closed (an object of its making, such as a window system hook, outlives its
// loader's handle). Nothing for the executable.
void KeepModuleLoaded(const void* addressInModule);

}  // namespace vg
