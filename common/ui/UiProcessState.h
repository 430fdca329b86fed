#pragma once
// The user-interface state that must exist once per process although every shared library of
// the tree links its own hidden copy of common/ui: the message presenter, the modal-dialog
// handler and the shield against held keys. The playback library that the recorder loads shows
// its messages and dialogs through the recorder's presenter and handler, so one test seam covers
// both, and a key held over the recorder's and the library's dialogs meets one shield.
//
// As with the platform's process state, the state is reached through one exported C function;
// executables that link vg_messages hold and export it, and the dynamic linker binds every
// loaded library's reference to the executable's definition. Internal to common/ui.
#include <atomic>
#include <functional>
#include <mutex>

class QDialog;
class QObject;
class QWidget;

extern "C" __attribute__((visibility("default"))) void* vg_UiProcessState();

namespace vg {

class MessagePresenter;

struct UiProcessState {
    std::atomic<MessagePresenter*> presenter{nullptr};
    std::mutex modalMutex;
    std::function<int(QDialog&)> modalHandler;
    // The window the message being shown belongs to (ShowMessageOver), read by the presenter.
    QWidget* messageOwner = nullptr;
    // The process's one HeldKeyShield (window thread only), made by the first copy of common/ui
    // that opens a dialog; it clears this as it goes with the application.
    QObject* heldKeyShield = nullptr;

    static UiProcessState& Get() { return *static_cast<UiProcessState*>(vg_UiProcessState()); }
};

}  // namespace vg
