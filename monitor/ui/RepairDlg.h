#pragma once
// The repair dialog (template 160): rebuilds the damaged camera databases on a worker thread,
// shows the rebuild's progress (control 1044) and can be cancelled (Cancel, 2); before it closes,
// a box over it says which databases could not be repaired and why (4198); and the small
// progress dialog (template 161) that shows one number (control 1045).
#include <QLabel>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ui/HelpDialog.h"
#include "monitor/alerts/RepairJob.h"

class QPushButton;

namespace vg {
class CLogFile;
}

class CRepairDlg : public HelpDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 160;
    static constexpr int kProgressText = 1044;

    CRepairDlg(std::vector<std::string> databasePaths, vg::CLogFile* log, QWidget* parent = nullptr);
    ~CRepairDlg() override;

    const upkeep::CRepairJob& Job() const { return job_; }

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;  // Cancel, Escape and the close box

private:
    void OnFinished();
    // Before the dialog closes: each database whose rebuild could not make it whole, and why.
    void SayWhyNotRepaired();
    void SetProgress(const QString& text);

    upkeep::CRepairJob job_;
    QLabel* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::thread worker_;
    std::atomic<bool> running_{false};
    bool started_ = false;
    // The dialog has ended (its end or a cancel): the other of the two ends neither closes it
    // again nor says why a second time.
    bool ended_ = false;
};

class CProgressDlg : public HelpDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 161;
    static constexpr int kNumber = 1045;
    explicit CProgressDlg(QWidget* parent = nullptr);
    // The number shown ("%d").
    void SetValue(int value);

private:
    QLabel* text_ = nullptr;
};
