#include "browser/print/ReportPrinter.h"

#include <QWidget>
#include <dlfcn.h>

#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "browser/ui/ImageView.h"
#include "common/base/SysTime.h"
#include "common/ui/MessageBoxes.h"

namespace vg::browser {

CReportPrinter& CReportPrinter::For(CBrowserDlg& dialog) {
    if (auto* existing = dialog.findChild<CReportPrinter*>(QStringLiteral("ReportPrinter"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new CReportPrinter(dialog);
}

CReportPrinter::CReportPrinter(CBrowserDlg& dialog) : QObject(&dialog), dialog_(dialog) {
    setObjectName("ReportPrinter");
}

CReportPrinter::~CReportPrinter() { Release(); }

void CReportPrinter::Release() {
    setImage_ = nullptr, setDate_ = nullptr, setTime_ = nullptr;
    setLocation_ = nullptr, setComments_ = nullptr, printReport_ = nullptr;
    library_ = vg::DynamicLibrary();
}

bool CReportPrinter::LoadReportLibrary(const std::string& programFolder) {
    Release();
    const std::string path = programFolder + kReportLibraryFile;
    if (!library_.Load(path)) {
        vg::ShowMessageOver(&dialog_, kStrReportMissing, vg::MessageButtons::Error);
        return false;
    }
    // The library makes Qt widgets (the print dialog); Qt may keep pointers into it, so its
    // code stays mapped after it is released.
    dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    setImage_ = library_.Function<decltype(setImage_)>("SetImage");
    setDate_ = library_.Function<decltype(setDate_)>("SetDate");
    setTime_ = library_.Function<decltype(setTime_)>("SetTime");
    setLocation_ = library_.Function<decltype(setLocation_)>("SetLocation");
    setComments_ = library_.Function<decltype(setComments_)>("SetComments");
    printReport_ = library_.Function<decltype(printReport_)>("PrintReport");
    if (!setImage_ || !setDate_ || !setTime_ || !setLocation_ || !setComments_ || !printReport_) {
        vg::ShowMessageOver(&dialog_, kStrReportIncomplete, vg::MessageButtons::Error);
        Release();
        return false;
    }
    return true;
}

void CReportPrinter::OnPrint() {
    if (!IsLoaded() || !dialog_.ImageView() || !dialog_.ImageView()->HasImage()) return;
    // Pixels, time and camera of one picture, taken together: playback goes on while the
    // report is printed, and the engine's position may already be past the picture on screen.
    const ShownPicture shown = dialog_.ImageView()->Shown();
    if (shown.bgr.empty()) return;
    const SysTime t = SysTime::FromFileTime(shown.origin.time);
    setDate_(t.GetDay(), t.GetMonth(), t.GetYear());
    setTime_(t.GetHour(), t.GetMinute(), t.GetSecond());
    setImage_(shown.bgr.data(), shown.width, shown.height);
    setLocation_(shown.origin.camera.c_str());
    printReport_();
    // The status line said how the last export went, which is no word on this print (a running
    // AVI export goes on saying how far it is).
    const auto& hooks = CBrowserDlg::Hooks();
    if (QWidget* status = dialog_.Control(kIdStatus); status && !(hooks.aviRunning && hooks.aviRunning(dialog_)))
        status->setProperty("text", QString());
}

void InstallPrintHooks() {
    auto& hooks = CBrowserDlg::Hooks();
    hooks.created = [](CBrowserDlg& d) { CReportPrinter::For(d).LoadReportLibrary(d.ProgramFolder()); };
    hooks.print = [](CBrowserDlg& d) { CReportPrinter::For(d).OnPrint(); };
}

}  // namespace vg::browser
