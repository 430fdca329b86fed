#pragma once
// The general options of the recorder: password protection and the six protected operations,
// the administrator password, the daily log, the screen-update and hot-spot switches, the alerts
// on camera failure; and the doors to the e-mail and SMS panels, which keep their own settings.
#include <functional>
#include <string>

#include "common/config/MainSettings.h"
#include "steward/alerts/AlertPanels.h"
#include "steward/options/DialogKit.h"

namespace steward {

class COptionsDlg : public StewardDialog {
    Q_OBJECT
public:
    // settings: the main window's values; taken back by the caller only when the dialog ends
    // with OK. The password text is the stored (enciphered) form.
    COptionsDlg(const vg::config::MainSettings& settings, vg::UserProfile& profile, const AlertPeers& peers,
                QWidget* parent = nullptr);
    void accept() override;
    vg::config::MainSettings settings;

    // Changes the administrator password: given the current stored text, returns true with the
    // new stored text on OK. The main window installs its password dialog here.
    std::function<bool(QWidget* parent, const std::string& current, std::string& changed)> changePassword;

private:
    void ApplyProtection();
    vg::UserProfile& profile_;
    AlertPeers peers_;
};

constexpr unsigned kMsgLogPathNotAbsolute = 61630;

}  // namespace steward
