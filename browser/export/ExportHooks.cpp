// The export areas plugged into the browse window's hooks.
#include "browser/audio/BrowserAudio.h"
#include "browser/export/AviExport.h"
#include "browser/export/ExportDlg.h"
#include "browser/export/ExportStrings.h"
#include "browser/print/ReportPrinter.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "common/ui/MessageBoxes.h"
#include "platform/LanguageLibrary.h"

namespace vg::browser {

// The audio index the browse window has open, when the audio area provides one.
AudioIndex* (*g_exportAudioIndex)(CBrowserDlg&) = nullptr;

namespace {

// The engine is kept busy for the whole modal dialog and released afterwards on both OK and
// Cancel; the dialog's images are counted from the engine for the same ordered range it is given.
void ExportRange(CBrowserDlg& dialog, uint64_t start, uint64_t end) {
    PlaybackEngine& engine = dialog.Engine();
    engine.SetBusy(true);
    // Marks may come in either order, so a range from 500 to 200 becomes 200 to 500 before
    // counting.
    if (end < start) std::swap(start, end);
    const uint32_t count = engine.CountImages(start, end);
    CExportDlg export_(&dialog);
    export_.folder = dialog.ProgramFolder();
    export_.audioAvailable = engine.IsAudioIndexOpen();
    // With no hook or no open index this stays null, so a checked audio box exports no audio.
    export_.audioIndex = g_exportAudioIndex && export_.audioAvailable ? g_exportAudioIndex(dialog) : nullptr;
    if (export_.Run(start, end, engine.Database(), count) == QDialog::Accepted) {
        // The status line is set only after OK, and only when the window has that control.
        if (QWidget* status = dialog.Control(kIdStatus))
            status->setProperty("text", QString::fromStdString(export_.statusText));
    }
    engine.SetBusy(false);
    // Runs after the export has walked the engine's database away from the picture shown.
    engine.RefreshImage();
}

}  // namespace

void InstallExportHooks() {
    auto& hooks = CBrowserDlg::Hooks();
    hooks.createAvi = [](CBrowserDlg& d, uint64_t start, uint64_t end) { CAviExport::For(d).CreateAvi(start, end); };
    hooks.aviRunning = [](CBrowserDlg& d) { return CAviExport::For(d).IsAviRunning(); };
    hooks.stopAvi = [](CBrowserDlg& d) { CAviExport::For(d).StopAviCreation(); };
    hooks.exportRange = ExportRange;
    InstallAudioHooks();
    InstallPrintHooks();
}

}  // namespace vg::browser
