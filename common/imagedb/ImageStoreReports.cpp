/*
 * Turns findings into log lines through ImageDbEnv's report callback and drops repeats by key,
 * either for the whole process (a static set under its own mutex) or for one handle (said_ under
 * mu_). Losses to failed syncs form an episode: the first Lost call speaks and later calls add to
 * unsaid_, until SyncSucceeded or Closing ends the episode and prints the total if it is nonzero.
 * Ended and EndedInProcess erase a key so that the next Once says it again.
 */
#include "ImageStoreReports.h"

#include "ImageDbEnv.h"

namespace vg {

namespace {
// Remembered keys are bounded: past this many the set starts again, so a finding is at worst
// said once more, never without bound.
constexpr size_t kMaxKeys = 1024;

// At 1024 keys the set is emptied before the insert, so a key already said can return true again;
// insert's second is true only for a key not yet present.
bool FirstTime(std::set<ImageStoreReports::Key>& said, const ImageStoreReports::Key& key) {
    if (said.size() >= kMaxKeys) said.clear();
    return said.insert(key).second;
}
}  // namespace

void ImageStoreReports::Say(const std::string& text) {
    if (const auto& report = ImageDbEnv::Current().report) report(text);
}

namespace {
std::mutex processMu;
std::set<ImageStoreReports::Key> processSaid;
}  // namespace

// Say runs after the lock is released, so the report callback never runs while processMu or mu_ is
// held.
void ImageStoreReports::Once(Scope scope, const Key& key, const std::string& text) {
    bool first;
    if (scope == Scope::Process) {
        std::lock_guard<std::mutex> lock(processMu);
        first = FirstTime(processSaid, key);
    } else {
        std::lock_guard<std::mutex> lock(mu_);
        first = FirstTime(said_, key);
    }
    if (first) Say(text);
}

void ImageStoreReports::Ended(const Key& key) {
    std::lock_guard<std::mutex> lock(mu_);
    said_.erase(key);
}

void ImageStoreReports::EndedInProcess(const Key& key) {
    std::lock_guard<std::mutex> lock(processMu);
    processSaid.erase(key);
}

// Returns true only for the call that starts an episode: losses of 2 and then 3 images say the
// first text and leave unsaid_ at 3.
bool ImageStoreReports::Lost(const std::string& text, uint64_t images) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (losing_) {
            unsaid_ += images;
            return false;
        }
        losing_ = true;
    }
    Say(text);
    return true;
}

void ImageStoreReports::SyncSucceeded(const std::string& what) {
    uint64_t unsaid = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!losing_) return;
        losing_ = false;
        unsaid = unsaid_;
        unsaid_ = 0;
    }
    if (unsaid > 0)
        Say(std::to_string(unsaid) + " more image(s) of " + what + " were lost to failed syncs before syncs succeeded again");
}

// Unlike SyncSucceeded, this clears losing_ even when no episode is under way.
void ImageStoreReports::Closing(const std::string& what) {
    uint64_t unsaid = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        losing_ = false;
        unsaid = unsaid_;
        unsaid_ = 0;
    }
    if (unsaid > 0)
        Say(std::to_string(unsaid) + " more image(s) of " + what +
            " were lost to failed syncs; the database was closed before a sync succeeded again");
}

}  // namespace vg
