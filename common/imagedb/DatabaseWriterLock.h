#pragma once
// The writer's claim on an image database: an flock on its "<key>.chk" beside the index. The
// engine's writer holds it for as long as it may change the database (the recorder from the
// moment it opens a camera's database to record into it); a move or a delete of the database's
// files holds it so that nobody writes meanwhile; the settling of a move and the recorder's
// start-up check only ask whether somebody holds it. Everything that takes or probes the claim
// goes through here, so there is one rule for opening the lock file (never through a link,
// never blocking on a FIFO) and for what counts as held.
#include <string>

namespace vg {

// "<folder>/<key>.chk" (folder with or without its trailing "/").
std::string WriterLockPath(const std::string& folder, const std::string& key);
// The lock file of the index "<dir>/<key>.pqz": "<dir>/<key>.chk".
std::string WriterLockPathOfIndex(const std::string& indexPath);

// True while some handle, in this process or another, holds the claim. Never creates the lock
// file: no lock file means nobody writes.
bool WriterClaimHeld(const std::string& lockPath);

class DatabaseWriterClaim {
public:
    enum class Result {
        Taken,     // this object holds the claim now
        Busy,      // somebody else holds it (still after waitMs)
        Missing,   // no lock file, and create was not asked for: nobody writes
        Refused,   // something that is not a regular file is where the lock file belongs
        Failed,    // the lock file cannot be opened or made (Error() says why)
    };

    DatabaseWriterClaim() = default;
    ~DatabaseWriterClaim() { Release(); }
    DatabaseWriterClaim(const DatabaseWriterClaim&) = delete;
    DatabaseWriterClaim& operator=(const DatabaseWriterClaim&) = delete;

    // Takes the claim on lockPath. create: make the lock file where nothing is (O_EXCL, never
    // through a link). waitMs: how long another holder is waited for (a handle that is only
    // recovering holds it for milliseconds; a writer until it closes). Taking it again while held
    // returns Taken at once.
    Result Take(const std::string& lockPath, bool create, int waitMs = 0);
    // Holds the claim that holder holds, as a second hold of the same lock (a duplicate of its
    // descriptor): a job that holds the claim for its whole run lets a handle it opens write
    // under it, and the claim ends only when both have let go. Failed when holder holds none.
    Result Share(const DatabaseWriterClaim& holder);
    // Lets go of the claim (a kill does the same).
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The system's error of the last failed Take.
    int Error() const { return error_; }
    // Why the claim on lockPath was not taken, in words for a log line (r: what Take returned).
    std::string Refusal(Result r, const std::string& lockPath) const;

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace vg
