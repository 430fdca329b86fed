#pragma once
// What every driver dialog needs from its window thread: device work that never freezes the
// window, messages and captions from the driver's language library.
//
// Tests find a driver's windows by object name (a dialog carries its template id, a control its
// control id); dialogs run through the process's modal seam and messages through its presenter.
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace vg::drvui {

// Runs work on a thread of its own and keeps the window thread's events flowing meanwhile (user
// input excluded, wait cursor shown), so a slow or dead device never freezes a window. Returns
// when work has finished.
void RunOffWindowThread(const std::function<void()>& work);

// The text of string id of the current language library (the driver's own), "" when absent.
QString Text(unsigned id);
// Caption of control c in dialog template d: string d * 10000 + c (c = 0: the dialog title).
QString Caption(int templateId, int controlId);
// Gives the dialog its title and every child whose object name is a control id the caption of
// that id, when the language library has one (buttons, check boxes, labels named "label<id>").
void ApplyCaptions(QWidget* dialog, int templateId);

// The message of string id of the driver's language library, through the process's message
// presenter (common/ui: tests record the ids). Every such message reports a failure (no image,
// device not reached, password refused): it carries the error icon.
void ShowDriverMessage(unsigned id);

// True when this thread runs the process's QApplication (the only thread that may show windows).
bool OnWindowThread();

}  // namespace vg::drvui
