// A library with its own copy of common/ui, as the playback library has: its messages and
// dialogs must reach the presenter and the modal handler of the program that loaded it.
#include <QDialog>

#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/Export.h"

extern "C" VG_EXPORT int VgTestShowMessage(unsigned id) {
    return static_cast<int>(vg::ShowMessageId(id, vg::MessageButtons::YesNo));
}

extern "C" VG_EXPORT int VgTestRunDialog() {
    QDialog dialog;
    dialog.setObjectName("777");
    return vg::ui::RunModal(dialog);
}
