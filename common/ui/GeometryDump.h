#pragma once
// Where every named control is on the screen, for scripts that drive a program with real mouse
// and keyboard events through the X server. Opt-in: with VG_GEOMETRY_DUMP=<file> set, the
// program rewrites that file (atomically) every 200 ms with a JSON
// object: "time" (milliseconds since 1970 of the last look: a reader can tell a window thread
// that stopped), "windows" (each visible top-level window: id = objectName, title, active, xid
// (the window system's id), x, y, w, h) and "controls" (each visible widget with an objectName:
// window, id, x, y, w, h in screen pixels, enabled, checked, text). Without the variable nothing
// is done.
namespace vg::ui {

void StartGeometryDumpFromEnv();

}  // namespace vg::ui
