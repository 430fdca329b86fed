#pragma once
// The "?" button of a window (context help): the pointer becomes the help pointer until the next
// click. That click asks for the help of the control under it (the hit test of its HelpDialog)
// and then reaches the control as an ordinary click: there is no help window that would take
// its place, and a click that does nothing would look like a control that does not work.
// Escape leaves the mode without asking anything.
namespace vg::ui {

void EnterContextHelpMode();
bool InContextHelpMode();

}  // namespace vg::ui
