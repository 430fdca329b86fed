#pragma once
// The repair dialog of the playback library (template 160): rebuilds one damaged database on a
// worker thread, shows the rebuild's progress in the status text (1022) and can be cancelled
// (Cancel, 2, Escape or the close box: a yes/no question first). Progress texts are posted to
// the window's thread; the worker never touches a widget.
#include <QDialog>
#include <memory>
#include <mutex>
#include <string>

#include "browser/repair/RepairWorker.h"

class QLabel;

class CBrowserRepairDlg : public QDialog {
public:
    CBrowserRepairDlg(std::string databasePath, QWidget* parent = nullptr);
    ~CBrowserRepairDlg() override;

    // After the dialog: whether the database was rebuilt and opens (never after a cancel).
    bool Succeeded() const { return succeeded_; }
    bool Cancelled() const { return cancelled_; }
    // Why the repair did not make the database whole, when known (see RepairWorker::WhyNot).
    const std::string& WhyNot() const { return whyNot_; }
    const std::string& DatabasePath() const { return databasePath_; }
    const std::string& StopEventName() const { return stopEventName_; }
    QLabel* Status() const { return status_; }

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void OnFinished();

    std::string databasePath_;
    std::string stopEventName_;
    bool succeeded_ = false;  // set from the worker when it ends
    bool cancelled_ = false;
    std::string whyNot_;
    // The latest progress text from the worker, and whether a post to show it is on its way.
    struct ProgressMailbox {
        std::mutex mu;
        std::string text;
        bool pending = false;
    };
    std::shared_ptr<ProgressMailbox> progress_ = std::make_shared<ProgressMailbox>();
    std::unique_ptr<vg::browser::RepairWorker> worker_;
    QLabel* status_ = nullptr;
    bool started_ = false;
};
