// End to end: the recorder's browse button opens the built library's window full-screen, and
// the window's close gives the recorder's tiles their drawing back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>
#include <fstream>

#include "browser/app/tests/BrowserTestSupport.h"
#include "common/ui/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/ui/MonitorDlg.h"
#include "platform/DynamicLibrary.h"
#include "platform/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs the recorder dialog from a temporary program folder through opening and closing the browse
// window. The built libraries and a 2×2 screen settings file go into that folder, and a presenter
// records every message box and answers Yes. Pressing the browse button must open exactly one
// browse window and set disableScreenUpdate to 1, and a second press still leaves one window.
// Pressing control 2 in that window must bring the dialog one browserClosing message, after which
// the flag is back to 0 and no browse window remains.
TEST(RecorderBrowse, BrowseButtonOpensTheWindowAndItsCloseRestoresTheTiles) {
    btest::App();
    vg::test::TempFolder program, runtime, config;
    vg::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    vg::test::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Path()};
    for (const char* file : {"Dozadeda.dll", "Doduduv.dll", "Browserl.dll"})
        fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/" + file, program / file);
    // Screen updates start enabled (0), so the test can see the flag go to 1 under the browse
    // window and return to 0.
    std::ofstream(program / "Vigilor2.ini") << "[Screen]\r\nWidth = 2\r\nHeight = 2\r\nDisableScreenUpdate = 0\r\n";
    vg::SetProgramFolderOverride(program.Folder());
    vg::RecordingPresenter messages{vg::MessageAnswer::Yes};
    vg::SetMessagePresenter(&messages);
    {
        CMonitorApp app;
        ASSERT_TRUE(app.LoadLanguageLibrary());
        app.GetProgramFolder();
        app.SetProfile();
        CMonitorDlg dlg(app);
        dlg.SetScreenSize(1024, 768);
        ASSERT_TRUE(dlg.OnInitDialog());
        ASSERT_TRUE(dlg.Browser().IsBound());
        auto* browse = dlg.findChild<QAbstractButton*>("1007");
        ASSERT_NE(browse, nullptr);
        ASSERT_FALSE(browse->isHidden());
        // The playback refresher enables browsing for a selected camera with images; this
        // window has no camera, so the button is enabled here as that refresher would.
        browse->setEnabled(true);
        browse->click();
        ASSERT_EQ(btest::BrowseWindows(), 1);
        EXPECT_EQ(dlg.General().disableScreenUpdate, 1) << "the tiles stop drawing under the browse window";
        btest::Shot(btest::BrowseWindow(), "browse_from_recorder");
        browse->click();
        EXPECT_EQ(btest::BrowseWindows(), 1) << "a second press keeps the one window";

        btest::BrowseWindow()->findChild<QAbstractButton*>("2")->click();
        const uint32_t closing = vg::RecorderMessages().browserClosing;
        // Waits at most 200 rounds of 20 ms, about 4 s, because the closing message arrives
        // through the event loop, not during the click.
        for (int i = 0; i < 200 && dlg.ReceivedCount(closing) == 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(dlg.ReceivedCount(closing), 1);
        // Runs pending deferred deletions before the window count is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(dlg.General().disableScreenUpdate, 0) << "restored when the browse window closed";
        EXPECT_EQ(btest::BrowseWindows(), 0);
    }
    // The presenter and folder override are reset only here, after the block has destroyed the
    // dialog and app.
    vg::SetMessagePresenter(nullptr);
    vg::SetProgramFolderOverride("");
}

}  // namespace
