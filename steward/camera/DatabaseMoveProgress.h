#pragma once
// The progress window of a database move (title string 204): the copying and the clean-up run on
// a worker, the window thread only shows how far it got, so the window stays live through a
// long copy to another disk. Between the two, on the window thread, the settings are switched to
// the new folder. Cancel (id 2) stops the copy and closes once the copies are gone again; after
// the switch there is nothing left to cancel.
#include <QDialog>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "steward/camera/DatabaseMove.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace steward {

class CDatabaseMoveProgressDlg : public QDialog {
public:
    // Stands in for the desktop's file-operation window, which has no template of its own.
    static constexpr const char* kName = "FileOperation";
    // switchSettings runs on the window thread once every file is copied; false (with *error)
    // undoes the move. removeOriginals: whether the old files may go after the switch (only when
    // the switch reached the settings file; otherwise the next start settles the move).
    CDatabaseMoveProgressDlg(DatabaseMove& move, std::function<bool(std::string* error)> switchSettings,
                             bool removeOriginals, QWidget* parent = nullptr);
    ~CDatabaseMoveProgressDlg() override;

    // Whether the settings now name the new folder, how the last step ended, and why not.
    bool Started() const { return started_; }
    bool Switched() const { return switched_; }
    DatabaseMove::Outcome Outcome() const { return outcome_; }
    const std::string& Error() const { return error_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Run(std::function<DatabaseMove::Outcome(std::string*)> step, void (CDatabaseMoveProgressDlg::*then)());
    void Copied();
    void Settled();
    void ShowProgress();

    DatabaseMove& move_;
    std::function<bool(std::string*)> switchSettings_;
    bool removeOriginals_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<uint64_t> done_{0};
    bool started_ = false, switched_ = false, closing_ = false;
    DatabaseMove::Outcome outcome_ = DatabaseMove::Outcome::Failed;
    std::string error_;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace steward
