#pragma once
// State that must exist once per process, even though every shared library of the tree links
// its own hidden copy of the platform layer: the named-event registry (the recorder and the
// playback library it loads cancel each other's work through one named event) and the program
// folder override. Internal to platform/.
//
// The state is reached through one exported C function. Executables that link vg_platform
// export it (see platform/CMakeLists.txt), and the dynamic linker binds every loaded library's
// reference to the executable's definition, so all modules share the executable's copy.
#include <map>
#include <memory>
#include <mutex>
#include <string>

extern "C" __attribute__((visibility("default"))) void* vg_PlatformProcessState();

namespace vg {

class Event;

struct ProcessState {
    std::mutex eventsMutex;
    std::map<std::string, std::weak_ptr<Event>> events;

    std::mutex folderMutex;
    std::string programFolderOverride;

    static ProcessState& Get() { return *static_cast<ProcessState*>(vg_PlatformProcessState()); }
};

}  // namespace vg
