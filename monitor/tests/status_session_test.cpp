// The status window of long maintenance, and whether the end of the desktop session may end
// the recorder.
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>

#include "common/ui/ModalDialogs.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/Protection.h"
#include "monitor/tests/TestSupport.h"
#include "monitor/ui/StatusDlg.h"
#include "platform/DynamicLibrary.h"
#include "platform/LanguageLibrary.h"

// The language library is loaded from the program directory and made current before the dialog is
// built, because the label's expected text is resource string 183 read through LoadResString.
TEST(StatusWindow, ShowsThePleaseWaitTextCentredAndTakesOthers) {
    rtest::App();
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    {
        CStatusDlg status;
        EXPECT_EQ(status.objectName(), "156");
        EXPECT_TRUE(status.isVisible());
        auto* text = status.findChild<QLabel*>("1025");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString(), vg::LoadResString(183));
        // The screenshot is taken before SetText, so it shows the window as it first appears.
        vg::ui::SaveShot(status, std::string(VIGIL_BINARY_DIR) + "/shots", "status_156");
        status.SetText("[Gate] Cam1");
        EXPECT_EQ(status.Text(), "[Gate] Cam1");
    }
    // The current library is cleared before the local `language` is destroyed; the inner block has
    // already destroyed the dialog, so nothing uses the library after this.
    vg::LanguageLibrary::SetCurrent(nullptr);
}

TEST(SessionEnd, RefusedOnlyWhenLockedAgainstShutdown) {
    struct Case {
        int protection, enableShutdown;
        bool unlocked, allowed;
    };
    // Each row is protection, enableShutdown, unlocked and the expected answer. Only protection 1
    // with shutdown 0 while locked refuses the session end; unlocking, enabling shutdown or
    // turning protection off each allows it.
    const Case cases[] = {
        {1, 0, false, false}, {1, 0, true, true}, {1, 1, false, true}, {0, 0, false, true},
    };
    for (const Case& c : cases) {
        vg::GeneralSettings g;
        g.enableProtection = c.protection;
        g.enableShutdown = c.enableShutdown;
        // The streamed values name the failing row.
        EXPECT_EQ(vg::AllowSessionEnd(g, c.unlocked), c.allowed) << c.protection << c.enableShutdown << c.unlocked;
    }
}
