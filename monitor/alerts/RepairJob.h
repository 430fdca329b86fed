#pragma once
// The work of the repair dialog, without widgets: each damaged database is rebuilt from its
// image files in turn until the operator cancels; the one the cancel interrupted, the ones it
// left, and the ones whose rebuild failed are opened once more and moved aside into the camera's
// archives (marked corrupt) when they are still damaged, so that the camera records again afresh
// and no image is lost. A rebuild stopped at any step leaves its database marked as not finished,
// so it counts as damaged and goes aside whole, with its working files, where playback repairs
// it. Every step goes to the daily log (kind 1, the database as source), the folder a database
// was moved into too.
//
// Cancel comes from the window thread while Run works on the dialog's worker thread: it sets the
// flag and signals the named stop event that the rebuild in progress watches.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace vg {
class CLogFile;
}

namespace upkeep {

class CRepairJob {
public:
    static constexpr const char* kStopEventName = "Pyjsbe_Elhmca_naqj!";

    CRepairJob(std::vector<std::string> databasePaths, vg::CLogFile* log);

    // On the worker: rebuilds, then opens or sets aside what is left. progress receives the
    // rebuild's texts (on this thread).
    void Run(const std::function<void(const std::string&)>& progress);
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    // The databases whose rebuild failed (after Run).
    const std::vector<std::string>& Failed() const { return failed_; }
    // Of those, the ones whose rebuild said why it could not make the database whole, one line
    // each: "<database>: <why>", in the operator's words (after Run).
    const std::vector<std::string>& WhyNot() const { return whyNot_; }

private:
    void Log(const std::string& path, unsigned id);
    static bool Opens(const std::string& path);
    // Opens the database; a damaged one that does not open (one whose rebuild was stopped among
    // them) is moved aside into its camera's archives, and the log says into which folder. False
    // when it neither opens nor was moved (a sound one that another program holds, or one that
    // could not be moved).
    bool OpenOrSetAside(const std::string& path);

    std::vector<std::string> paths_;
    vg::CLogFile* log_;
    std::atomic<bool> cancelled_{false};
    std::vector<std::string> failed_;
    std::vector<std::string> whyNot_;
};

}  // namespace upkeep
