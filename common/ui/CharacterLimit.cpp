#include "common/ui/CharacterLimit.h"

#include <QLineEdit>
#include <QValidator>
#include <algorithm>
#include <utility>

namespace vg::ui {

namespace {

class CharacterLimitValidator : public QValidator {
public:
    CharacterLimitValidator(int limit, QString kept, QString current, QObject* parent)
        : QValidator(parent), limit_(limit), kept_(std::move(kept)), previous_(std::move(current)) {}

    State validate(QString& input, int& pos) const override {
        // The stored text, however long, is taken whole (shown, or an undo back to it).
        if (CharacterCount(input) <= limit_ || (!kept_.isEmpty() && input == kept_)) {
            previous_ = input;
            return Acceptable;
        }
        // Over the limit: the letters this change inserted go, from their end, as far as the text
        // is longer than the limit or, for a stored text longer than that, than it was; what the
        // change deleted stays deleted. So a longer stored text can be shortened, or letters of it
        // replaced one for one, but never lengthened. The inserted run is what lies between the
        // part the text shares with the previous one at its start and the part it shares at its end.
        const qsizetype shared = std::min(input.size(), previous_.size());
        qsizetype start = 0;
        while (start < shared && input[start] == previous_[start]) ++start;
        qsizetype tail = 0;
        while (tail < shared - start && input[input.size() - 1 - tail] == previous_[previous_.size() - 1 - tail]) ++tail;
        qsizetype end = input.size() - tail;
        // Whole letters only: a run never begins or ends between the two halves of one.
        if (start > 0 && input[start - 1].isHighSurrogate()) --start;
        if (end < input.size() && end > start && input[end].isLowSurrogate()) ++end;
        qsizetype cut = end;
        const int room = std::max(limit_, CharacterCount(previous_));
        for (int excess = CharacterCount(input) - room; excess > 0 && cut > start; --excess)
            cut -= (cut - start >= 2 && input[cut - 1].isLowSurrogate() && input[cut - 2].isHighSurrogate()) ? 2 : 1;
        input.remove(cut, end - cut);
        if (pos >= end) pos -= int(end - cut);
        else if (pos > cut) pos = int(cut);
        previous_ = input;
        return Acceptable;
    }

private:
    int limit_;
    QString kept_;
    mutable QString previous_;  // the text as last taken: what a change is measured against
};

}  // namespace

int CharacterCount(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i, ++count)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    return count;
}

namespace {

void Limit(QLineEdit* edit, int characters, const QString& kept) {
    // The field's own maximum (UTF-16 units) would cut first: it stays out of the way.
    edit->setMaxLength(32767);
    if (auto* old = dynamic_cast<const CharacterLimitValidator*>(edit->validator())) delete old;
    edit->setValidator(new CharacterLimitValidator(characters, kept, edit->text(), edit));
}

}  // namespace

void LimitCharacters(QLineEdit* edit, int characters) { Limit(edit, characters, QString()); }

void SetTextWithin(QLineEdit* edit, const QString& value, int characters) {
    Limit(edit, characters, value);
    edit->setText(value);
}

}  // namespace vg::ui
