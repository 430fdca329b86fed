#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "common/ui/tests/UiTestApp.h"
#include "common/ui/CharacterLimit.h"

using namespace vg::ui;

namespace {

using vg::ui::test::App;

QString Times(const char* letter, int n) { return QString::fromUtf8(letter).repeated(n); }

}  // namespace

// The limit counts letters in every script, an emoji (two UTF-16 units) as one: a field of 255
// takes 255 of each, typed or pasted, and what does not fit is dropped whole, never half a letter.
TEST(CharacterLimit, CountsLettersOfEveryScriptAndNeverKeepsHalfOfOne) {
    App();
    for (const char* letter : {"a", "\xc3\xa9", "\xce\xa9", "\xe6\x97\xa5", "\xf0\x9f\x9a\xa8"}) {
        QLineEdit edit;
        LimitCharacters(&edit, 255);
        edit.insert(Times(letter, 254));
        edit.insert(Times(letter, 3));  // a paste that overruns the limit keeps what fits
        EXPECT_EQ(edit.text(), Times(letter, 255)) << letter;
        EXPECT_EQ(CharacterCount(edit.text()), 255);
        edit.insert(Times(letter, 1));  // typing at the limit changes nothing
        EXPECT_EQ(edit.text(), Times(letter, 255)) << letter;
        edit.setText(Times(letter, 300));  // a text set whole keeps its start
        EXPECT_EQ(edit.text(), Times(letter, 255)) << letter;
        // Typing inside the text: the typed letters that do not fit go, the rest stays.
        edit.setText("ab");
        edit.setCursorPosition(1);
        edit.insert(Times(letter, 300));
        EXPECT_EQ(edit.text(), "a" + Times(letter, 253) + "b") << letter;
    }
}

// A stored value longer than the field's limit (a file edited by hand) is shown whole.
TEST(CharacterLimit, StoredValuesAreShownWhole) {
    App();
    QLineEdit edit;
    SetTextWithin(&edit, Times("\xf0\x9f\x9a\xa8", 120), 100);
    EXPECT_EQ(edit.text(), Times("\xf0\x9f\x9a\xa8", 120));
    edit.insert("x");
    EXPECT_EQ(CharacterCount(edit.text()), 120);
    SetTextWithin(&edit, "short", 100);
    edit.insert(Times("x", 200));
    EXPECT_EQ(CharacterCount(edit.text()), 100);
}
