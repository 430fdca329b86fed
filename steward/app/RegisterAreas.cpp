// Each area of Steward wires its dialogs into the main window here, in its own block: include
// the area's header in the block and set its hook(s) in the block's function. Keep to your
// block so that merges of several areas never meet on one line.
#include "steward/app/AreaHooks.h"
#include "steward/app/MainDlg.h"
#include "steward/camera/CameraPropsDlg.h"
#include "common/ui/ModalDialogs.h"

namespace steward {

// ---- Recorder layout (steward/layout) ----------------------------------------------------------
}  // namespace steward
#include "steward/layout/LayoutDlg.h"
namespace steward {
static void RegisterLayout(AreaHooks& hooks) {
    hooks.layout = [](CMainDlg& w) {
        CStewardDocument& doc = w.Document();
        // Button 1068 opens the same camera properties as the main window's button.
        auto properties = [&doc](vg::config::CDeviceRecord& device, int camera, QWidget* parent) {
            CCameraPropsDlg dlg(device, doc.devices, camera, doc.ProgramFolder(), parent);
            vg::ui::RunModal(dlg);
        };
        return RunLayoutDialog(doc.settings, doc.devices, doc.ProgramFolder(), &w, properties);
    };
}

// ---- Schedules (steward/schedules) -------------------------------------------------------------
}  // namespace steward
#include "steward/events/EventsDlg.h"
#include "steward/schedules/ScheduleDlg.h"
namespace steward {
static ReceiverValues Receivers(const vg::config::GeneralSettings& g) {
    return {g.AlertPort, g.FtpPort, g.SMTPPort, g.PollingFrequency};
}
static void TakeReceivers(vg::config::GeneralSettings& g, const ReceiverValues& r) {
    g.AlertPort = r.AlertPort;
    g.FtpPort = r.FtpPort;
    g.SMTPPort = r.SMTPPort;
    g.PollingFrequency = r.PollingFrequency;
}
static void RegisterSchedules(AreaHooks& hooks) {
    hooks.schedules = [](CMainDlg& w) {
        CStewardDocument& doc = w.Document();
        CScheduleDlg dlg(doc.devices, Receivers(doc.settings.general), &w);
        const int result = RunModal(dlg);
        TakeReceivers(doc.settings.general, dlg.receivers);
        return result == QDialog::Accepted;
    };
}

// ---- Options (steward/options) -----------------------------------------------------------------
}  // namespace steward
#include "common/config/RegistryProfile.h"
#include "steward/app/PasswordDlgs.h"
#include "steward/options/OptionsDlg.h"
namespace steward {
static void RegisterOptions(AreaHooks& hooks) {
    hooks.options = [](CMainDlg& w) {
        CStewardDocument& doc = w.Document();
        vg::UserProfile fallback = vg::config::OpenUserProfile();
        vg::UserProfile& profile = doc.Profile() ? *doc.Profile() : fallback;
        AlertPeers peers;
        peers.programFolder = doc.ProgramFolder();
        COptionsDlg dlg(doc.settings, profile, peers, &w);
        const std::string key = vg::config::ReadCipherKey(profile);
        dlg.changePassword = [key](QWidget* parent, const std::string& current, std::string& changed) {
            CChangePasswordDlg change(current, true, key, parent);
            if (RunModal(change) != QDialog::Accepted) return false;
            changed = change.Result();
            return true;
        };
        if (RunModal(dlg) != QDialog::Accepted) return false;
        doc.settings = dlg.settings;
        return true;
    };
}

// ---- Camera properties and archive settings (steward/camera) -----------------------------------
static void RegisterCamera(AreaHooks& hooks) {
    hooks.cameraProperties = [](CMainDlg& w) {
        CCameraPropsDlg dlg(*w.SelectedDevice(), w.Document().devices, w.SelectedCamera(),
                            w.Document().ProgramFolder(), &w);
        return vg::ui::RunModal(dlg) == QDialog::Accepted;
    };
}

// ---- Device settings (steward/device) ----------------------------------------------------------
}  // namespace steward
#include "steward/device/DeviceSettingsDlg.h"
namespace steward {
static void RegisterDevice(AreaHooks& hooks) {
    hooks.deviceSettings = [](CMainDlg& w) {
        vg::config::CDeviceRecord* record = w.SelectedDevice();
        return record && RunDeviceSettingsDialog(*record, w.Document(), &w);
    };
}

// ---- Events and output map (steward/events) ----------------------------------------------------
static void RegisterEvents(AreaHooks& hooks) {
    hooks.events = [](CMainDlg& w) {
        CStewardDocument& doc = w.Document();
        CEventsDlg dlg(doc.devices, Receivers(doc.settings.general), &w);
        const int result = RunModal(dlg);
        TakeReceivers(doc.settings.general, dlg.receivers);  // whatever closed the dialog
        return result == QDialog::Accepted;
    };
    hooks.outputMap = [](CMainDlg& w) {
        COutputMapDlg dlg(w.Document().devices, &w);
        return RunModal(dlg) == QDialog::Accepted;
    };
}

// ---- Archive settings (steward/archive) --------------------------------------------------------
}  // namespace steward
#include "steward/archive/ArchiveDlg.h"
namespace steward {
static void RegisterArchive(AreaHooks& hooks) {
    hooks.archive = [](CMainDlg& w) {
        if (!RunArchiveSettings(w.Document(), &w)) return false;
        w.SaveMainSettingsNow();
        return true;
    };
}

void RegisterAreas(AreaHooks& hooks) {
    RegisterLayout(hooks);
    RegisterSchedules(hooks);
    RegisterOptions(hooks);
    RegisterCamera(hooks);
    RegisterDevice(hooks);
    RegisterEvents(hooks);
    RegisterArchive(hooks);
}

}  // namespace steward
