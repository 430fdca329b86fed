/*
 * Turns the main window's preset buttons, mode radios, key presses, zoom slider and pan/tilt
 * notifications into commands posted for a camera channel. page_ is the only state; it picks which
 * page of presets the buttons address. OnChar reaches OnPresetButton, OnModeRadio and
 * OnManualOutput just as the controls do.
 */
#include "monitor/camera/MainControls.h"

#include <algorithm>

#include "monitor/camera/CameraChannel.h"
#include "monitor/core/CommandThread.h"

bool CMainControls::HasPtz(const CCameraChannel* channel) {
    return channel && channel->GetDriver() && channel->GetDriver()->pfnMoveCamera2 != nullptr;
}

std::optional<int> CMainControls::OnPresetButton(CCameraChannel* channel, int k) {
    if (!channel || k < 0 || k >= kButtonsPerPage) return std::nullopt;
    // Button k on page p addresses preset p*kButtonsPerPage+k. An index past the preset count does
    // nothing.
    const int index = page_ * kButtonsPerPage + k;
    const auto& presets = channel->Presets();
    if (index >= presets.GetCount()) return std::nullopt;
    const vg::config::CPtzPreset& preset = presets.GetAt(index);
    // Presets stored on the device are recalled by name and leave the zoom alone. All others are
    // sent by index and return their zoom, clamped to 0..999, for the caller's slider.
    if (preset.deviceDefined) {
        commands_.PostGotoPreset(channel, preset.name);
        return std::nullopt;
    }
    commands_.PostPtz(channel, index);
    return std::clamp(preset.zoom, 0, 999);
}

void CMainControls::OnModeRadio(int k) {
    if (k >= 0 && k < kPages) page_ = k;
}

void CMainControls::OnManualOutput(CCameraChannel* channel, int k) {
    if (channel) channel->FireManualOutput(k);
}

CMainControls::KeyResult CMainControls::OnChar(CCameraChannel* channel, char c, bool ptzBox) {
    KeyResult result;
    if (!ptzBox) {
        // Without the pan/tilt box, keys '1'..'5' fire manual outputs 0..4.
        if (c >= '1' && c <= '5') OnManualOutput(channel, c - '1');
        return result;
    }
    if (!HasPtz(channel) || channel->Presets().GetCount() < 1) return result;
    if (c >= '1' && c <= '5') {
        result.zoom = OnPresetButton(channel, c - '1');
    } else if ((c >= 'A' && c <= 'E') || (c >= 'a' && c <= 'e')) {
        // OR-ing 0x20 folds 'A'..'E' to lower case, so both 'C' and 'c' pick page 2.
        OnModeRadio((c | 0x20) - 'a');
        result.pageChanged = true;
    }
    return result;
}

void CMainControls::OnSliderReleased(CCameraChannel* channel, int position) {
    if (!channel) return;
    commands_.PostZoom(channel, position);
    // The zoom is posted as a command and also recorded on the channel at once.
    channel->SetCurrentZoom(position);
}

int CMainControls::OnPtzNotification(const std::vector<CCameraChannel*>& tiles, uintptr_t tileIndex,
                                     intptr_t direction) {
    // The index comes from another program: anything outside the tiles is ignored.
    if (tileIndex < tiles.size() && HasPtz(tiles[tileIndex]))
        commands_.PostMove(tiles[tileIndex], int(direction));
    // The result is 1 whether the move was posted or ignored.
    return 1;
}
