#pragma once
// The SQLite index of an image database is never given a second name: a handle that stays open
// on the old folder would otherwise share the new database's index (and its write-ahead log and
// shared memory) and run its own recovery against the wrong image files. A move makes a copy
// through SQLite itself instead, which also takes in whatever the write-ahead log holds, and
// compares the two by their rows, which stay the same while readers checkpoint the log into the
// old file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace steward {

// Makes the new index to (never replacing a file there) with the content of the index from as
// one consistent snapshot, and syncs it. progress gets the bytes written so far; a set cancel
// stops it. On failure nothing of to is left; *why says why (empty when cancelled).
bool CopyDatabaseIndex(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                       const std::atomic<bool>& cancel, std::string* why);

// Whether the two indexes hold the same tables with the same rows. false with *why otherwise.
bool SameIndexContent(const std::string& a, const std::string& b, std::string* why);

}  // namespace steward
