#pragma once
// The main window's control column (dialog template 102): every control with its id, kind,
// size, top and its distance from the right screen edge, and the placement that puts the column
// at the right edge of whatever screen the recorder runs on.
#include <vector>

#include "monitor/core/TileGeometry.h"

namespace vg {

inline constexpr int kMainDialogTemplate = 102;

enum class ControlKind { Button, CheckBox, Radio, Slider, Static };

struct ControlTemplate {
    int id;
    ControlKind kind;
    int top;          // from the top of the screen (the exit button: from the bottom, see below)
    int width;
    int height;
    int rightMargin;  // pixels between the control's right edge and the screen's right edge
    int iconId;       // icon of the language library drawn on the button, 0 for a caption
};

// The controls of the column in creation (tab) order.
const std::vector<ControlTemplate>& MainWindowControls();
const ControlTemplate* FindControl(int id);

// Caption string id of a control: the dialog text id template * 10000 + control id.
inline constexpr unsigned DialogTextId(int dialogTemplate, int controlId) {
    return static_cast<unsigned>(dialogTemplate * 10000 + controlId);
}
// String id of the text drawn in place of an icon.
inline constexpr unsigned IconTextId(int iconId) { return static_cast<unsigned>(900000 + iconId); }

struct PlacedControl {
    int id;
    Rect rect;
    bool visible;
};

// Places every control of the column for a screen of the given size: right edges at their
// margins from the right, tops kept; the exit button 10 pixels above the bottom; static 1023
// just above the exit button on screens at least 768 pixels high, hidden on smaller ones.
std::vector<PlacedControl> PlaceControlColumn(int screenWidth, int screenHeight);
// One control moved so that its right edge lies margin pixels left of the screen's right edge.
Rect PlaceFromRight(const Rect& control, int screenWidth, int margin);

}  // namespace vg
