#pragma once
// The pan/tilt/zoom patrol of one camera: when the next move is due, which entry comes next,
// and the motion rules that hold the camera or bring the move forward. Times are seconds of a
// monotonic clock (tests replace it), so a wall clock set back never stalls a patrol.
//
// The window thread steps it once a second, the capture thread notes motion and asks whether
// motion is suppressed; one recursive lock guards all of it.
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/config/PtzPresets.h"

class CPatrolState {
public:
    using Clock = std::function<int64_t()>;  // seconds, monotonic
    static int64_t MonotonicSeconds();

    void SetClock(Clock clock);

    // Whether a move is due now; if so the patrol advances and presetIndex is the preset of the
    // entry visited (-1 when no preset has that name: nothing is moved, the patrol goes on).
    // No step without a pan/tilt/zoom driver, with an option other than patrol, or with no entries.
    bool Step(const vg::config::CPtzPresetList& presets, bool hasPtz, int& presetIndex);
    // Motion in a frame that was not suppressed.
    void NoteMotion(const vg::config::CPtzPatrol& patrol);
    bool IsMotionSuppressed() const;
    bool IsMotionNoted() const;
    void SuppressMotionFor(int seconds);

private:
    int64_t Now() const;
    mutable std::recursive_mutex mu_;
    Clock clock_;
    bool started_ = false;  // before the first step the move is due at once
    int64_t next_ = 0;
    int64_t suppressedUntil_ = 0;
    bool suppressing_ = false;
    bool noted_ = false;
    size_t position_ = 0;
};
