#include "browser/repair/ArchiveTools.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include "browser/repair/ArchiveFolders.h"
#include "browser/repair/BrowserRepairDlg.h"
#include "browser/repair/DatabaseChooserDlg.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "browser/ui/PlaybackWnd.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/ui/ModalDialogs.h"

namespace vg::browser {

namespace {
constexpr int kEventSliceRecords = 2000;

// The event list of the newly opened database is built in slices from the window's event loop,
// so a large archive shows its first picture at once.
void ContinueEvents(QPointer<CBrowserDlg> dialog) {
    if (!dialog || dialog->IsDestroyed()) return;
    PlaybackEngine& engine = dialog->Engine();
    if (engine.ContinueEventList(kEventSliceRecords)) {
        engine.UpdateEventScroll();
        return;
    }
    QTimer::singleShot(0, dialog, [dialog] { ContinueEvents(dialog); });
}

// Recorded audio of the archive: the audio-source camera's audio archive folder made nearest in
// time to the chosen database's folder, when less than an hour apart. The recorder archives a
// camera's audio with its database, so the folder lies under that camera's database path (not
// the program folder, which is the same only when the database path is left at it).
void FollowAudio(CBrowserDlg& dialog, const std::string& databaseFile) {
    PlaybackEngine& engine = dialog.Engine();
    auto* source = qobject_cast<QComboBox*>(dialog.Control(kIdAudioSource));
    const int index = source && source->currentIndex() >= 0 ? source->currentData().toInt() : -1;
    bool open = false;
    if (index >= 0 && index < static_cast<int>(dialog.Cameras().size()) && CBrowserDlg::Hooks().openAudioIndex) {
        const CCameraSettings& camera = *dialog.Cameras()[static_cast<size_t>(index)];
        const std::string folder = databaseFile.substr(0, databaseFile.rfind('/'));
        const time_t created = FolderCreationTime(folder);
        if (created >= 0) {
            const std::string audio = NearestAudioArchive(
                CameraArchiveFolder(camera.GetDatabasePath(), camera.GetDeviceSection(), camera.GetCameraNumber()),
                created);
            if (!audio.empty()) open = CBrowserDlg::Hooks().openAudioIndex(dialog, audio + "/");
        }
    }
    engine.SetAudioIndexOpen(open);
    if (dialog.Playback()) dialog.Playback()->update();
    if (open) {
        dialog.ShowCurrentTime();
    } else {
        dialog.StopAudio();
        if (QWidget* play = dialog.Control(kIdPlayAudio)) play->setEnabled(false);
    }
}
}  // namespace

void InstallArchiveTools() {
    CBrowserDlg::Extensions& hooks = CBrowserDlg::Hooks();
    hooks.chooseArchive = [](CBrowserDlg& dialog) { ChooseArchive(dialog); };
    hooks.repair = [](CBrowserDlg& dialog, const std::string& path, std::string* whyNot) {
        return RepairDatabase(dialog, path, whyNot);
    };
    hooks.followArchiveAudio = [](CBrowserDlg& dialog, const std::string& file) { FollowAudio(dialog, file); };
}

void ChooseArchive(CBrowserDlg& dialog) {
    CDatabaseChooserDlg chooser(dialog.ProgramFolder(), &dialog);
    if (const CCameraSettings* camera = dialog.SelectedSettings()) {
        chooser.cameraName = camera->GetDeviceSection();
        chooser.cameraNumber = camera->GetCameraNumber();
    }
    if (ui::RunModal(chooser) != QDialog::Accepted || chooser.chosenPath.empty()) return;
    QPointer<CBrowserDlg> alive(&dialog);
    PlaybackEngine& engine = dialog.Engine();
    // A file picked with the file dialog is opened as it is: its folder is never renamed.
    const bool wasArchiveFolder = engine.IsArchiveFolder();
    engine.SetArchiveFolder(!chooser.choseFile);
    const int result = engine.OpenDatabase(chooser.chosenPath, chooser.cameraNumber, chooser.cameraName, 0, 0, 1);
    if (!alive) return;
    // Refused before anything changed (a path too long to open): the window goes on showing
    // what it showed, and a later repair of that database treats its folder as before.
    if (!result && engine.IsOpen()) {
        engine.SetArchiveFolder(wasArchiveFolder);
        return;
    }
    engine.RefreshImage();
    engine.UpdateEventScroll();
    ContinueEvents(alive);
    // The engine may have renamed a repaired archive folder: follow the file where it is now.
    const std::string opened = engine.Database() ? engine.Database()->GetFilePath() : chooser.chosenPath;
    FollowAudio(dialog, opened);
}

bool RepairDatabase(CBrowserDlg& dialog, const std::string& databasePath, std::string* whyNot) {
    CBrowserRepairDlg repair(databasePath, &dialog);
    ui::RunModal(repair);
    if (whyNot) *whyNot = repair.WhyNot();
    return repair.Succeeded();
}

}  // namespace vg::browser
