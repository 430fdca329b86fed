#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <functional>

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

// A stored value longer than the field's limit (a file edited by hand) is shown whole and stays
// whole until it is changed; a change may shorten it or replace letters one for one, never
// lengthen it; what a change inserts beyond that goes, in whole letters.
TEST(CharacterLimit, StoredValuesAreShownWholeAndChangesKeepTheLimit) {
    App();
    for (const char* letter : {"a", "\xce\xa9", "\xf0\x9f\x9a\xa8"}) {
        SCOPED_TRACE(letter);
        const QString kept = Times(letter, 120);
        const struct {
            const char* what;
            std::function<void(QLineEdit&)> change;
            QString expected;
        } cases[] = {
            {"untouched", [](QLineEdit&) {}, kept},
            {"a letter typed at its end", [](QLineEdit& e) { e.insert("x"); }, kept},
            {"a letter typed at its start",
             [](QLineEdit& e) {
                 e.setCursorPosition(0);
                 e.insert("x");
             },
             kept},
            {"one letter deleted, two typed",
             [](QLineEdit& e) {
                 e.backspace();
                 e.insert("xy");
             },
             Times(letter, 119)},
            {"ten letters selected and pasted over with thirty",
             [&](QLineEdit& e) {
                 e.setSelection(0, int(Times(letter, 10).size()));
                 e.insert(Times("x", 30));
             },
             Times("x", 10) + Times(letter, 110)},
            {"shortened within the limit, then typed into up to it",
             [&](QLineEdit& e) {
                 e.setSelection(0, int(Times(letter, 30).size()));
                 e.del();
                 e.insert(Times("x", 30));
             },
             Times("x", 10) + Times(letter, 90)},
            {"letters replaced one for one (as the SMS filter does)",
             [&](QLineEdit& e) { e.setText(Times(letter, 60) + "." + Times(letter, 59)); },
             Times(letter, 60) + "." + Times(letter, 59)},
            {"shortened and the change undone", [](QLineEdit& e) {
                 e.backspace();
                 e.undo();
             },
             kept},
        };
        for (const auto& c : cases) {
            QLineEdit edit;
            SetTextWithin(&edit, kept, 100);
            c.change(edit);
            EXPECT_EQ(edit.text(), c.expected) << c.what;
        }
    }
    QLineEdit edit;
    SetTextWithin(&edit, "short", 100);
    edit.insert(Times("x", 200));
    EXPECT_EQ(CharacterCount(edit.text()), 100);
}
