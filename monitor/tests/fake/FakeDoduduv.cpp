// A playback library with the exports the recorder binds, for the binding tests.
#include <cstdio>
#include <cstdlib>

#include "platform/Export.h"

VG_EXPORT int OpenBrowser(int, const void*) { return 1; }
// VG_FAKE_BROWSER_BUSY: the browse window has one of its dialogs open and stays.
// VG_FAKE_BROWSER_CLOSED=<file>: each call leaves that file (seen after the process ended).
VG_EXPORT int CloseBrowser() {
    if (const char* mark = std::getenv("VG_FAKE_BROWSER_CLOSED"))
        if (FILE* f = std::fopen(mark, "w")) std::fclose(f);
    return std::getenv("VG_FAKE_BROWSER_BUSY") ? 0 : 1;
}
#ifndef FAKE_WITHOUT_UPDATE
VG_EXPORT void UpdateHotSpotWnd(const unsigned char*, int, int, int) {}
#endif
