#include "common/ui/CharacterLimit.h"

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace vg::ui {

namespace {

class CharacterLimitValidator : public QValidator {
public:
    CharacterLimitValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    int Limit() const { return limit_; }

    State validate(QString& input, int& pos) const override {
        int excess = CharacterCount(input) - limit_;
        if (excess <= 0) return Acceptable;
        // What was just typed or pasted ends at the cursor: drop its last characters that do not fit.
        int end = std::clamp(pos, 0, int(input.size()));
        int start = end;
        while (excess > 0 && start > 0) {
            start -= (start >= 2 && input[start - 1].isLowSurrogate() && input[start - 2].isHighSurrogate()) ? 2 : 1;
            --excess;
        }
        input.remove(start, end - start);
        pos = start;
        // Nothing before the cursor to drop (a text set whole with the cursor at its start): keep the start.
        if (excess > 0) {
            int keep = 0;
            for (int n = 0; n < limit_ && keep < input.size(); ++n)
                keep += (input[keep].isHighSurrogate() && keep + 1 < input.size() && input[keep + 1].isLowSurrogate()) ? 2 : 1;
            input.truncate(keep);
            pos = std::min(pos, keep);
        }
        return Acceptable;
    }

private:
    int limit_;
};

}  // namespace

int CharacterCount(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i, ++count)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    return count;
}

void LimitCharacters(QLineEdit* edit, int characters) {
    // The field's own maximum (UTF-16 units) would cut first: it stays out of the way.
    edit->setMaxLength(32767);
    if (auto* old = dynamic_cast<const CharacterLimitValidator*>(edit->validator())) delete old;
    edit->setValidator(new CharacterLimitValidator(characters, edit));
}

void SetTextWithin(QLineEdit* edit, const QString& value, int characters) {
    LimitCharacters(edit, std::max(characters, CharacterCount(value)));
    edit->setText(value);
}

}  // namespace vg::ui
