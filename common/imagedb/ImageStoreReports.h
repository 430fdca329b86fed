#pragma once
// What the storage engine tells the program's log (ImageDbEnv::report), each finding as often as
// it is news: a finding that stays as it is (a file that is not a regular file, a damaged tail) is
// said once per process, however many handles and opens find it again; a finding of one handle (its
// index unreadable, the first row a walk steps over, a database it cannot write to) once per
// handle, or once per episode where the episode can end; and images lost to failed syncs once per
// episode: the first loss is said, later ones are counted until a sync succeeds again (or the
// handle closes) and then summed up in one line. What was said is remembered by what happened --
// the finding and the file it is about -- never by the words of the line, so that rewording a text
// cannot make a report repeat.
#include <compare>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace vg {

class ImageStoreReports {
public:
    enum class Scope { Handle, Process };
    enum class Finding {
        NotARegularFile,  // something else where the index, a side file, an image file or the lock file belongs
        DamagedTail,      // bytes past an image file's last whole record (at: where they begin)
        RowsPastEnd,      // indexed records past the end of a file cut short (at: where it ends)
        IndexFailed,      // a query of the index fails and stays failed (at: the status it fails with)
        RowSteppedOver,   // a walk passes over a row it cannot read
        NotWritable,      // the handle cannot open the index for writing (an episode: ends when it can)
        RoleRefused,      // a step of the handle's role that is not allowed was refused
        RebuildUnfinished, // a database whose rebuild began and has not ended is not opened
    };
    // What a report is about.
    struct Key {
        Finding finding;
        std::string subject;  // the file it is about
        uint64_t at = 0;
        auto operator<=>(const Key&) const = default;
    };

    // Says text unless the same key was said before in that scope.
    void Once(Scope scope, const Key& key, const std::string& text);
    // The episode of a handle's finding is over: said again when it happens again.
    void Ended(const Key& key);
    // The same for a finding said once in the process.
    static void EndedInProcess(const Key& key);
    // Images lost to a failed sync. True when this loss began an episode and text was said.
    bool Lost(const std::string& text, uint64_t images);
    // A sync succeeded: an episode of losses ends, with what was not said yet. what names the
    // database in that line.
    void SyncSucceeded(const std::string& what);
    // The handle closes: an episode of losses under way ends with what was not said yet.
    void Closing(const std::string& what);

    // Says text, once for every call: findings that happen once by themselves.
    static void Say(const std::string& text);

private:
    std::mutex mu_;
    std::set<Key> said_;     // this handle's keys
    bool losing_ = false;    // an episode of failed syncs is under way
    uint64_t unsaid_ = 0;    // images it lost after its first line
};

}  // namespace vg
