#pragma once
// Cross-process named locks, as flock() locks on files in the runtime folder
// ($XDG_RUNTIME_DIR, else /tmp/<user>), mode 0700. flock locks belong to the open file
// description, so two objects in one process exclude each other too.
#include <cstdint>
#include <string>

namespace vg {

// The per-user runtime folder, created 0700 when missing; ends in "/".
std::string RuntimeFolder();

// Turns a free-form name ("Vigilor running!") into a safe file name in the runtime folder.
std::string RuntimeFilePath(const std::string& name, const std::string& suffix);

// A named mutex shared between processes. Lock/Unlock are not re-entrant.
class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    // Opens a lock on an existing file of the caller's (e.g. an index file that is mapped).
    static NamedMutex ForFile(const std::string& path);
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&&) = delete;
    NamedMutex(const NamedMutex&) = delete;

    bool IsValid() const { return fd_ >= 0; }
    // Waits up to timeoutMs (kInfinite from Event.h: no limit); false on time-out or error.
    bool Lock(uint32_t timeoutMs = 0xFFFFFFFFu);
    bool TryLock();
    void Unlock();

private:
    NamedMutex() = default;
    int fd_ = -1;
};

// The single-instance guard: the first holder of a name owns it until destroyed.
// Another process (or another guard in this process) trying the same name sees it taken.
class SingleInstance {
public:
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this object now holds the name; false when it already existed elsewhere.
    bool Acquired() const { return fd_ >= 0; }
    // True when the guard could not be set up at all (no runtime folder or lock file), as
    // opposed to the name being held elsewhere.
    bool Failed() const { return failed_; }
    // True when some process holds the name (used by programs that only test for it).
    static bool IsHeld(const std::string& name);

private:
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace vg
