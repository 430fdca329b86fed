// A playback library with the exports the recorder binds, for the binding tests.
#include <cstdlib>

#include "platform/Export.h"

VG_EXPORT int OpenBrowser(int, const void*) { return 1; }
// VG_FAKE_BROWSER_BUSY: the browse window has one of its dialogs open and stays.
VG_EXPORT int CloseBrowser() { return std::getenv("VG_FAKE_BROWSER_BUSY") ? 0 : 1; }
#ifndef FAKE_WITHOUT_UPDATE
VG_EXPORT void UpdateHotSpotWnd(const unsigned char*, int, int, int) {}
#endif
