#pragma once
// The recorder's password dialog (template 146): the operator types the administrator
// password into edit control 1029; OK compares it, enciphered the same way, with the stored
// text. The caller grants access only when the dialog was accepted and Matched() is true.
#include <string>

#include "common/ui/HelpDialog.h"

class QLineEdit;

class CPasswordDlg : public HelpDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 146;
    static constexpr int kEditId = 1029;
    // The longest password the stored form was ever made from (a 256-byte working buffer).
    static constexpr int kMaxLength = 255;

    explicit CPasswordDlg(QWidget* parent = nullptr);

    // Set by the caller before the dialog runs.
    void SetStored(const std::string& stored, bool encipher) {
        stored_ = stored;
        encipher_ = encipher;
    }
    void SetCipherKey(const std::string& key) { key_ = key; }
    bool Matched() const { return matched_; }

    // Takes the typed text, compares and closes with Accepted (also on a mismatch).
    void OnOK();

private:
    bool matched_ = false;
    bool encipher_ = false;
    std::string stored_;
    std::string key_;
    QLineEdit* edit_ = nullptr;
};
