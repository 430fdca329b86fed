#pragma once
// The user-interface state that must exist once per process although every shared library of
// the tree links its own hidden copy of common/ui: the message presenter and the modal-dialog
// handler. The playback library that the recorder loads shows its messages and dialogs through
// the recorder's presenter and handler, so one test seam covers both.
//
// As with the platform's process state, the state is reached through one exported C function;
// executables that link vg_messages hold and export it, and the dynamic linker binds every
// loaded library's reference to the executable's definition. Internal to common/ui.
#include <atomic>
#include <functional>
#include <mutex>

class QDialog;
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

    static UiProcessState& Get() { return *static_cast<UiProcessState*>(vg_UiProcessState()); }
};

}  // namespace vg
