#pragma once
// Report printing of the browse window through the report library "Pressmark.dll" of the
// program folder, bound by name. Without the library (message 18) or with one that lacks an
// export (message 19) printing does nothing.
#include <QObject>
#include <cstdint>
#include <string>

#include "platform/DynamicLibrary.h"

class CBrowserDlg;

namespace vg::browser {

inline constexpr unsigned kStrReportMissing = 18, kStrReportIncomplete = 19;
inline constexpr const char* kReportLibraryFile = "Pressmark.dll";

class CReportPrinter : public QObject {
    Q_OBJECT
public:
    static CReportPrinter& For(CBrowserDlg& dialog);
    explicit CReportPrinter(CBrowserDlg& dialog);
    ~CReportPrinter() override;

    // Loads and binds the library; shows 18 or 19 when it cannot be used.
    bool LoadReportLibrary(const std::string& programFolder);
    bool IsLoaded() const { return printReport_ != nullptr; }
    // Hands the shown picture, its date and time and the camera's caption to the library and
    // prints. Nothing without the library or without a picture.
    void OnPrint();

private:
    void Release();
    CBrowserDlg& dialog_;
    vg::DynamicLibrary library_;
    void (*setImage_)(const uint8_t*, int, int) = nullptr;
    void (*setDate_)(int, int, int) = nullptr;
    void (*setTime_)(int, int, int) = nullptr;
    void (*setLocation_)(const char*) = nullptr;
    void (*setComments_)(const char*) = nullptr;
    void (*printReport_)() = nullptr;
};

void InstallPrintHooks();

}  // namespace vg::browser
