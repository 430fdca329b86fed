/*
 * Parses and shows dotted IPv4 text for the address control. ReadFourNumbers does the strict
 * reading, and HasFourNumbers, Dotted and SetAddress all rely on it. The validator only limits
 * typing, so a value such as 999 can be typed but never reads as complete.
 */
#include "steward/device/IpAddressEdit.h"

#include <QRegularExpressionValidator>
#include <cstdio>

namespace steward {

bool ReadFourNumbers(const std::string& text, int numbers[4]) {
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        size_t digits = 0;
        int value = 0;
        // At most three digits per field, so "1234.0.0.0" fails: after three digits the next
        // character is '4', not '.'.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        numbers[i] = value;
    }
    // Text after the fourth number, such as "1.2.3.4.5", makes the whole text invalid.
    return pos == text.size();
}

CIpAddressEdit::CIpAddressEdit(int controlId, QWidget* parent) : QLineEdit(parent) {
    setObjectName(QString::number(controlId));
    // This pattern allows up to four groups of zero to three digits while typing; it does not
    // bound the value of each group.
    static const QRegularExpression partial(R"(^(\d{0,3})(\.\d{0,3}){0,3}$)");
    setValidator(new QRegularExpressionValidator(partial, this));
}

bool CIpAddressEdit::HasFourNumbers() const {
    int n[4];
    return ReadFourNumbers(text().toStdString(), n);
}

std::string CIpAddressEdit::Dotted() const {
    int n[4];
    if (!ReadFourNumbers(text().toStdString(), n)) return {};
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    return dotted;
}

void CIpAddressEdit::SetAddress(const std::string& address) {
    int n[4];
    if (ReadFourNumbers(address, n))
        setText(QString::fromStdString(address));
    else
        clear();
}

}  // namespace steward
