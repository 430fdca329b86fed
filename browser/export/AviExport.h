#pragma once
// The AVI export of a browse window: the save dialog with frame rate and time stamp, the choice
// between uncompressed and Motion JPEG frames, and the worker thread that reads the marked range
// from a database instance of its own and writes it with CAviWriter.
//
// One export object lives as a child of its browse window and stops and joins its worker in
// its destructor, so the worker never outlives the window or the engine it was started from.
// The worker touches no widget: status texts are queued to the window thread.
#include <QDialog>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "browser/export/AviWriter.h"

class CBrowserDlg;
class QComboBox;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace vg::browser {

// What one export needs, copied before the worker starts.
struct AviJob {
    std::string databasePath;
    std::string aviPath;
    uint64_t start = 0, end = 0;
    uint32_t frameCount = 0;
    int framesPerSecond = 15;
    bool stampTime = false;
    CAviWriter::Codec codec = CAviWriter::Codec::MotionJpeg;
};

// Status of an export as the worker reports it (language-library string ids).
class AviProgress {
public:
    virtual ~AviProgress() = default;
    virtual void Status(const std::string& text, bool frameProgress = false) = 0;
    virtual bool StopRequested() = 0;
};

// The worker's results.
inline constexpr int kAviDone = 0;           // finished or stopped (or stopped before a frame)
inline constexpr int kAviNoDatabase = -1;    // the database did not open
inline constexpr int kAviWriteFailed = -2;   // a frame failed to write: the file holds those before it
inline constexpr int kAviNotCreated = -3;    // the file could not be created, or no frame decoded
inline constexpr int kAviNoImages = -4;      // the range holds no image
inline constexpr int kAviNotWritten = -5;    // frames were written but the file could not be completed
inline constexpr int kAviImagesLeftOut = -6; // the file is finished without images that could not be read or decoded
inline constexpr int kAviNoFolder = -7;      // the file's folder is missing and could not be made

// What a run left out of its file, and why it failed.
struct AviOutcome {
    uint32_t unread = 0;     // records counted for the job (frameCount) that the walk could not read
    uint32_t undecoded = 0;  // records read whose pictures did not decode
    // The recorded times of the first of those (at most kListedTimes), to name them.
    std::vector<uint64_t> undecodedTimes;
    int error = 0;           // the system's error number of a failed write (kAviWriteFailed, kAviNotWritten)
};

// The worker's whole run, without threads or windows (the benchmark calls it directly).
int RunAviJob(const AviJob& job, AviProgress& progress, AviOutcome* outcome = nullptr);

// Draws the recorded date and time with milliseconds at the top left: white over a black
// shadow one pixel right and down.
void StampTime(uint8_t* bgr, int width, int height, uint64_t fileTime);

// Save dialog (template 101): the file name, the frame rate (combo 1043) and the time stamp
// (check 1055).
class CPvFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit CPvFileDialog(QWidget* parent);
    // The full path of the file: a name or relative path typed is taken in baseFolder.
    std::string PathName() const;
    std::string baseFolder;
    int frameRate = 15;
    int stampTime = 0;

private:
    void Browse();
    void accept() override;
    QLineEdit* path_ = nullptr;
    QComboBox* rate_ = nullptr;
    QCheckBox* stamp_ = nullptr;
};

// Choice of the frame format (template 103): uncompressed (1061) or Motion JPEG (1062).
class CAviCodecDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAviCodecDialog(QWidget* parent);
    CAviWriter::Codec Codec() const;

private:
    QRadioButton* uncompressed_ = nullptr;
    QRadioButton* mjpeg_ = nullptr;
};

class CAviExport : public QObject {
    Q_OBJECT
public:
    // The export object of a browse window, made on first use.
    static CAviExport& For(CBrowserDlg& dialog);
    explicit CAviExport(CBrowserDlg& dialog);
    ~CAviExport() override;

    void CreateAvi(uint64_t start, uint64_t end);
    void StopAviCreation();
    bool IsAviRunning() const { return running_; }
    // RunAviJob's result of the last export that ended (kAviDone before any).
    int LastResult() const { return lastResult_; }
    // Waits (at most timeoutMs) for a running export to end by itself (tests).
    bool WaitFinished(int timeoutMs);

private:
    void SetStatus(const std::string& text);
    // Without an open database the AVI button is offered only while an export runs (to stop it).
    void ShowButtonState();
    // A box for an export that failed or left images out: the status line is easily missed.
    void ReportFailure(int result, const std::string& path, const AviOutcome& outcome);
    class Progress;

    CBrowserDlg& dialog_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> statusPending_{false};
    // Counts exports stopped from the window: status texts queued by an older one are dropped.
    std::atomic<unsigned> job_{0};
    std::atomic<int> lastResult_{kAviDone};
};

// Puts the AVI, JPEG and wave exports, report printing and recorded audio into every browse
// window.
void InstallExportHooks();

}  // namespace vg::browser
