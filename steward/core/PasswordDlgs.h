#pragma once
// The password prompt (template 144) and the password change (template 143). Each works plain
// (the stored text is the password as typed: device logins) or enciphered (the stored text is
// the hexadecimal form of the password cipher: the administrator password).
#include <string>

#include "common/ui/HelpDialog.h"

class QLineEdit;
class QLabel;

namespace steward {

inline constexpr int kAdminPasswordTemplate = 144;
inline constexpr int kChangePasswordTemplate = 143;

class CAdminPasswordDlg : public HelpDialog {
    Q_OBJECT
public:
    // key: the cipher key (used in cipher mode only).
    CAdminPasswordDlg(const QString& caption, const QString& prompt, std::string stored, bool cipher,
                      std::string key, QWidget* parent = nullptr);
    // Set by OK: whether the typed password matched the stored one.
    bool Correct() const { return correct_; }

protected:
    void accept() override;

private:
    std::string stored_;
    bool cipher_;
    std::string key_;
    QLineEdit* password_;
    bool correct_ = false;
};

class CChangePasswordDlg : public HelpDialog {
    Q_OBJECT
public:
    CChangePasswordDlg(std::string storedOld, bool cipher, std::string key, QWidget* parent = nullptr);
    // The new stored text (enciphered in cipher mode, also for an empty password).
    const std::string& Result() const { return result_; }

protected:
    void accept() override;

private:
    std::string stored_;
    bool cipher_;
    std::string key_;
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* again_;
    std::string result_;
};

}  // namespace steward
