#include "monitor/core/MainWindowLayout.h"

namespace vg {

namespace {
using K = ControlKind;
// Sizes and tops of the template; the right margins are the column's placement.
const std::vector<ControlTemplate> kControls = {
    // Window buttons: minimise, context help, close.
    {1012, K::Button, 4, 22, 20, 64, 143},
    {1019, K::Button, 4, 22, 20, 40, 144},
    {1024, K::Button, 4, 22, 20, 16, 145},
    {1018, K::Button, 30, 72, 24, 10, 0},
    {1005, K::CheckBox, 58, 72, 20, 10, 0},
    // Manual camera control (shown while 1005 is clear).
    {1003, K::CheckBox, 82, 72, 20, 10, 0},
    {1000, K::Button, 106, 72, 24, 10, 0},
    {1001, K::Button, 134, 72, 24, 10, 0},
    {1002, K::Button, 162, 72, 24, 10, 0},
    // Pan/tilt/zoom pad (shown while 1005 is set), three columns of three: the up moves on
    // top, the down moves at the bottom, as the arrows on them point.
    {1006, K::Button, 82, 25, 25, 64, 130},
    {1008, K::Button, 82, 25, 25, 37, 134},
    {1009, K::Button, 82, 25, 25, 10, 131},
    {1010, K::Button, 109, 25, 25, 64, 137},
    {1011, K::Button, 109, 25, 25, 37, 140},
    {1004, K::Button, 109, 25, 25, 10, 135},
    {1013, K::Button, 136, 25, 25, 64, 133},
    {1014, K::Button, 136, 25, 25, 37, 136},
    {1015, K::Button, 136, 25, 25, 10, 132},
    {1017, K::Button, 164, 25, 22, 64, 139},
    {1016, K::Button, 164, 25, 22, 10, 138},
    {1031, K::Slider, 190, 72, 20, 10, 0},
    // Preset pages.
    {1042, K::Radio, 214, 15, 16, 70, 0},
    {1043, K::Radio, 214, 15, 16, 55, 0},
    {1044, K::Radio, 214, 15, 16, 40, 0},
    {1045, K::Radio, 214, 15, 16, 25, 0},
    {1046, K::Radio, 214, 15, 16, 10, 0},
    // Presets of the page.
    {1025, K::Button, 234, 72, 22, 10, 0},
    {1026, K::Button, 258, 72, 22, 10, 0},
    {1027, K::Button, 282, 72, 22, 10, 0},
    {1028, K::Button, 306, 72, 22, 10, 0},
    {1029, K::Button, 330, 72, 22, 10, 0},
    {1007, K::Button, 360, 72, 24, 10, 0},
    // Instant replay.
    {1020, K::CheckBox, 390, 72, 20, 10, 0},
    {1021, K::Button, 412, 25, 22, 64, 141},
    {1022, K::Button, 412, 25, 22, 10, 142},
    // Its box in line with the column's, its caption on to near the screen's edge, so that
    // "Audio off" shows whole.
    {1032, K::CheckBox, 440, 80, 20, 2, 0},
    // Manual outputs of the selected camera.
    {1033, K::Button, 464, 72, 22, 10, 0},
    {1034, K::Button, 488, 72, 22, 10, 0},
    {1035, K::Button, 512, 72, 22, 10, 0},
    {1036, K::Button, 536, 72, 22, 10, 0},
    {1037, K::Button, 560, 72, 22, 10, 0},
    {1023, K::Static, 0, 72, 40, 10, 0},
    {2, K::Button, 0, 72, 26, 10, 0},
};
}  // namespace

const std::vector<ControlTemplate>& MainWindowControls() { return kControls; }

const ControlTemplate* FindControl(int id) {
    for (const ControlTemplate& c : kControls)
        if (c.id == id) return &c;
    return nullptr;
}

Rect PlaceFromRight(const Rect& control, int screenWidth, int margin) {
    const int width = control.Width();
    const int right = screenWidth - margin;
    return {right - width, control.top, right, control.bottom};
}

std::vector<PlacedControl> PlaceControlColumn(int screenWidth, int screenHeight) {
    std::vector<PlacedControl> placed;
    const ControlTemplate* exit = FindControl(2);
    const ControlTemplate* logo = FindControl(1023);
    for (const ControlTemplate& c : kControls) {
        Rect r{0, c.top, c.width, c.top + c.height};
        bool visible = true;
        if (c.id == 2) {
            r.top = screenHeight - 10 - c.height;
            r.bottom = r.top + c.height;
        } else if (c.id == 1023) {
            // Just above the exit button: 20 pixels above the bottom less both heights.
            r.top = screenHeight - 20 - exit->height - logo->height;
            r.bottom = r.top + c.height;
            visible = screenHeight >= 768;
        }
        placed.push_back({c.id, PlaceFromRight(r, screenWidth, c.rightMargin), visible});
    }
    return placed;
}

}  // namespace vg
