#include <gtest/gtest.h>

#include "common/base/CLogFile.h"
#include "monitor/core/MainWindowLayout.h"
#include "platform/LanguageLibrary.h"

namespace {

TEST(Dozadeda, HoldsEveryTextTheRecorderAsksFor) {
    vg::LanguageLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", &error)) << error;
    for (unsigned id : {101u, 116u, 117u, 142u, 143u, 144u, 145u, 146u, 147u, 148u, 149u, 154u, 155u, 160u, 167u, 190u,
                        213u, 214u, 4171u, 60001u})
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

// Every kind the daily log names has its text, short enough for the 15-wide kind column, and
// every kind the recorder writes is named (11, "the browse window is busy", is blank by design).
TEST(Dozadeda, NamesEveryKindOfTheDailyLog) {
    vg::LanguageLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", &error)) << error;
    vg::LanguageLibrary::SetCurrent(&lib);
    vg::CLogFile log;
    int named = 0;
    for (int kind = 0; kind <= 0x10000; ++kind) {
        if (!log.KindTextId(kind)) continue;
        ++named;
        const std::string text = log.KindText(kind);
        EXPECT_FALSE(text.empty()) << "kind " << kind << " (string " << log.KindTextId(kind) << ")";
        EXPECT_LE(text.size(), 15u) << kind;
    }
    EXPECT_EQ(named, 20);
    for (int kind : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 256, 512, 768, 1024, 1280, 1536, 1792, 2048})
        EXPECT_NE(log.KindTextId(kind), 0u) << kind;
    EXPECT_EQ(log.KindText(11), "");
    vg::LanguageLibrary::SetCurrent(nullptr);
}

}  // namespace
