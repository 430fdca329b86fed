#pragma once
// A text field's limit in characters. QLineEdit's own maximum counts UTF-16 units, so a letter
// outside the basic plane (an emoji) would count twice and a cut could fall between its two
// halves; the settings readers count UTF-8 characters. Every field whose text is stored goes
// through this, so what a field takes is what the readers give back whole.
class QLineEdit;
class QString;

namespace vg::ui {

// Characters of the text: a surrogate pair counts once.
int CharacterCount(const QString& text);

// Limits the field to `characters` characters. Typing or pasting beyond the limit keeps only what
// fits of the inserted text (as the field's own maximum would), never half a letter; setText
// with a longer text keeps its first `characters`.
void LimitCharacters(QLineEdit* edit, int characters);

// The field shows value whole and limits it to `characters` characters: a longer stored value (a
// file edited by hand) is never cut by merely opening and confirming a dialog, and stays whole
// until it is changed; a change may shorten it (or replace letters one for one), never lengthen it.
void SetTextWithin(QLineEdit* edit, const QString& value, int characters);

}  // namespace vg::ui
