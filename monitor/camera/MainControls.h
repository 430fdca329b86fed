#pragma once
// The main window's preset buttons and pages, manual output buttons, key short-cuts, zoom
// slider and the outside pan/tilt/zoom notification, without widgets: the window hands in the
// selected camera and applies what comes back (slider position, page radio).
#include <cstdint>
#include <optional>
#include <vector>

class CCameraChannel;
class CCommandThread;

class CMainControls {
public:
    static constexpr int kPages = 5;
    static constexpr int kButtonsPerPage = 5;

    explicit CMainControls(CCommandThread& commands) : commands_(commands) {}

    // Buttons 1025..1029 (k 0..4): preset page x 5 + k of the camera. Returns the zoom the
    // slider and the enlarged view take (a preset with a stored position), else nothing.
    std::optional<int> OnPresetButton(CCameraChannel* channel, int k);
    // Radio buttons 1042..1046 (k 0..4).
    void OnModeRadio(int k);
    int Page() const { return page_; }
    // Buttons 1033..1037 (k 0..4).
    void OnManualOutput(CCameraChannel* channel, int k);

    // A typed character. With the pan/tilt/zoom box clear "1".."5" fire outputs 0..4; with it
    // set, for a pan/tilt/zoom camera with presets, "1".."5" act as the preset buttons and
    // "A".."E" (either case) choose page 0..4.
    struct KeyResult {
        bool pageChanged = false;
        std::optional<int> zoom;
    };
    KeyResult OnChar(CCameraChannel* channel, char c, bool ptzBox);

    // End of tracking of slider 1031: queues the zoom and keeps it as the camera's zoom.
    void OnSliderReleased(CCameraChannel* channel, int position);

    // "Fernstead Ptz Notification": wParam the tile's index, lParam a direction code. Only a
    // tile that exists, with a configured pan/tilt/zoom camera, moves. Returns 1.
    int OnPtzNotification(const std::vector<CCameraChannel*>& tiles, uintptr_t tileIndex, intptr_t direction);

    static bool HasPtz(const CCameraChannel* channel);

private:
    CCommandThread& commands_;
    int page_ = 0;
};
