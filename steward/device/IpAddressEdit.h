#pragma once
// The IP address control: four decimal numbers 0..255 separated by dots. Typing is limited to
// what can still become such an address; a control that does not hold all four numbers is
// incomplete, which the dialogs check before they use it.
#include <QLineEdit>
#include <string>

namespace steward {

class CIpAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    CIpAddressEdit(int controlId, QWidget* parent = nullptr);
    // All four fields filled.
    bool HasFourNumbers() const;
    // "%d.%d.%d.%d" of the four fields; "" when incomplete.
    std::string Dotted() const;
    // Shows text when it reads as four decimal numbers, else clears the control.
    void SetAddress(const std::string& text);
};

// The four numbers of a dotted text ("a.b.c.d", each 0..255, nothing else); false otherwise.
bool ReadFourNumbers(const std::string& text, int numbers[4]);

}  // namespace steward
