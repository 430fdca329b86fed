#pragma once
// The recorder's application object: the start-up sequence up to the main window, and what
// the parts of the recorder reach through the application (daily log, program folder,
// selected tile, enlarged view, per-user profile).
#include <atomic>
#include <memory>
#include <string>

#include "common/base/CLogFile.h"
#include "platform/FileLock.h"
#include "platform/LanguageLibrary.h"
#include "platform/UserProfile.h"

class CCameraView;
class CEnlargedView;
class CMonitorApp;

namespace vg {

inline constexpr const char* kLanguageLibraryFile = "Dozadeda.dll";
inline constexpr const char* kSingleInstanceName = "Vigilor running!";
inline constexpr const char* kApplicationName = "Kivo Camera Recorder";
inline constexpr unsigned kStrCannotCreateInstance = 154;
inline constexpr unsigned kStrAlreadyRunning = 155;
// "%s": the databases the administration program is moving (while it holds the name above).
inline constexpr unsigned kStrDatabaseBeingMoved = 4171;
inline constexpr unsigned kStrWrongDpi = 190;
// The environment variable that overrides the measured logical DPI (virtual or headless
// displays report what their configuration says, not what an operator's monitor has).
inline constexpr const char* kDpiOverrideVariable = "VIRERED_DPI";

// A window shown during start-up that the main window destroys when it has opened.
class SplashWindow {
public:
    virtual ~SplashWindow() = default;
};

// What the start-up needs of the user interface.
class StartupUi {
public:
    virtual ~StartupUi() = default;
    // Horizontal logical pixels per inch of the primary screen.
    virtual int LogicalDpiX() = 0;
    virtual std::unique_ptr<SplashWindow> CreateSplash() = 0;
    // Constructs the main window and runs it modally; returns when it has closed.
    virtual void RunMainWindow(CMonitorApp& app) = 0;
};

}  // namespace vg

class CMonitorApp {
public:
    CMonitorApp();
    ~CMonitorApp();
    CMonitorApp(const CMonitorApp&) = delete;
    CMonitorApp& operator=(const CMonitorApp&) = delete;

    // The start-up sequence; returns false in every case (the program ends afterwards).
    // Each failure shows its message and ends start-up before anything else is touched.
    bool InitInstance(vg::StartupUi& ui);

    // Start-up steps, also callable on their own.
    // Loads "Dozadeda.dll" from the program folder and makes it the current resource library.
    bool LoadLanguageLibrary();
    void GetProgramFolder();
    void SetProfile();
    // Takes the single-instance lock; false after showing the failure message: that a database
    // is being moved when a move holds its journal in the program folder, else that the program
    // runs already.
    bool IsAlreadyRunning();
    // The DPI the check uses: the override variable when set, else what the screen reports.
    static int EffectiveDpi(int measured);

    // Start-up failed (a missing library, another recorder, the screen, a refused start of the
    // main window): the program ends with a non-zero status.
    void SetStartupFailed() { startupFailed_ = true; }
    bool StartupFailed() const { return startupFailed_; }
    int ExitCode() const { return startupFailed_ ? 1 : 0; }

    vg::CLogFile& Log() { return log_; }
    const std::string& ProgramFolder() const { return programFolder_; }
    std::string MainSettingsPath() const { return programFolder_ + "Vigilor2.ini"; }
    vg::UserProfile* Profile() { return profile_.get(); }
    const vg::LanguageLibrary& Language() const { return language_; }

    void DestroySplash() { splash_.reset(); }
    bool HasSplash() const { return splash_ != nullptr; }

    // The selected tile is read from other threads too (the playback library's callback).
    CCameraView* GetSelectedView() const { return selectedView_.load(); }
    void SetSelectedView(CCameraView* view) { selectedView_.store(view); }
    bool IsSelectedView(const CCameraView* view) const { return view == selectedView_.load(); }
    CEnlargedView* GetEnlargedView() const { return enlargedView_; }
    void SetEnlargedView(CEnlargedView* view) { enlargedView_ = view; }

    // The one application object of the running program (null outside a run).
    static CMonitorApp* Instance();

private:
    std::unique_ptr<vg::SingleInstance> instance_;
    vg::CLogFile log_;
    std::unique_ptr<vg::SplashWindow> splash_;
    std::string programFolder_;
    vg::LanguageLibrary language_;
    std::atomic<CCameraView*> selectedView_{nullptr};
    CEnlargedView* enlargedView_ = nullptr;
    std::unique_ptr<vg::UserProfile> profile_;
    bool startupFailed_ = false;
};
