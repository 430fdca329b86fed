// A playback library with the exports the recorder binds, for the binding tests.
#include "platform/Export.h"

VG_EXPORT int OpenBrowser(int, const void*) { return 1; }
VG_EXPORT int CloseBrowser() { return 1; }
#ifndef FAKE_WITHOUT_UPDATE
VG_EXPORT void UpdateHotSpotWnd(const unsigned char*, int, int, int) {}
#endif
