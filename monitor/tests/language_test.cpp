#include <gtest/gtest.h>

#include "monitor/core/MainWindowLayout.h"
#include "platform/LanguageLibrary.h"

namespace {

TEST(Dozadeda, HoldsEveryTextTheRecorderAsksFor) {
    vg::LanguageLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", &error)) << error;
    for (unsigned id : {101u, 116u, 117u, 142u, 143u, 144u, 145u, 146u, 147u, 148u, 149u, 154u, 155u, 160u, 167u, 190u,
                        213u, 214u, 60001u})
        EXPECT_FALSE(lib.String(id).empty()) << id;
    // Every control of the main window has a caption or the text of its icon.
    for (const vg::ControlTemplate& c : vg::MainWindowControls()) {
        if (c.kind == vg::ControlKind::Slider || c.id == 1000) continue;  // no caption; 1000 takes 116/117
        const unsigned id = c.iconId ? vg::IconTextId(c.iconId) : vg::DialogTextId(vg::kMainDialogTemplate, c.id);
        EXPECT_FALSE(lib.String(id).empty()) << c.id;
    }
    EXPECT_EQ(lib.String(160).find("%s") != std::string::npos, true);
    EXPECT_TRUE(lib.String(4242).empty());  // unknown ids give nothing
    EXPECT_TRUE(lib.String(0).empty());
}

}  // namespace
