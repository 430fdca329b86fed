#pragma once
// What the window system says at this moment about the keyboard: which program's window holds
// it, and whether a key is down. Asked of the X server itself, not of Qt's copy of the state,
// which lags behind while the window thread is busy (the events that tell it have not been read
// yet) and for a moment after the keyboard went elsewhere (Qt waits 100 ms for a focus coming
// back before it takes the program as inactive). Elsewhere than on X the answers are Unknown.
#include <QtGlobal>
#include <functional>
#include <optional>

namespace vg::ui {

enum class KeyboardHolder {
    Program,         // one of this program's windows
    AnotherProgram,  // a window of another program (another client of the window manager, or
                     // on a bare server any window that is not ours)
    Nobody,          // no window, the root, or a window manager's own window while it names no
                     // client active or one no longer on the screen
    Unknown,         // the window system cannot say (not X, no connection)
};

// Who holds the keyboard now (a few round trips to the X server).
KeyboardHolder KeyboardHolderNow();

// Whether the key with this native scan code (an X key code) is down now; nullopt when the window
// system cannot say or the code is 0 (a key event made by the program itself).
std::optional<bool> KeyDownNow(quint32 nativeScanCode);

// Tests put another answer for KeyboardHolderNow in place (empty: the window system's again);
// returns the one replaced. Per copy of common/ui.
using KeyboardHolderProbe = std::function<KeyboardHolder()>;
KeyboardHolderProbe SetKeyboardHolderProbe(KeyboardHolderProbe probe);

}  // namespace vg::ui
