#pragma once
// What the storage engine tells the program's log (ImageDbEnv::report), each finding as often as
// it is news: a finding that stays as it is (a file that is not a regular file, a damaged tail) is
// said once per process, however many handles and opens find it again; a finding of one handle (its
// index unreadable, the first row a walk steps over) once per handle; and images lost to failed
// syncs once per episode: the first loss is said, later ones are counted until a sync succeeds
// again and then summed up in one line.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace vg {

class ImageStoreReports {
public:
    enum class Scope { Handle, Process };

    // Says text unless key (text itself when empty) was said before in that scope.
    void Once(Scope scope, const std::string& text, const std::string& key = {});
    // Images lost to a failed sync. True when this loss began an episode and text was said.
    bool Lost(const std::string& text, uint64_t images);
    // A sync succeeded: an episode of losses ends, with what was not said yet. what names the
    // database in that line.
    void SyncSucceeded(const std::string& what);

    // Says text, once for every call: findings that happen once by themselves.
    static void Say(const std::string& text);

private:
    std::mutex mu_;
    std::set<std::string> said_;  // this handle's keys
    bool losing_ = false;         // an episode of failed syncs is under way
    uint64_t unsaid_ = 0;         // images it lost after its first line
};

}  // namespace vg
