#pragma once
// The camera's frame rate as the properties dialog shows it: a number per second, minute or hour
// (FPSMode 2, 1, 0), derived from the older time-lapse keys when FPS is -1, and the interval
// between images that the dialog prints beside it.

namespace steward {

struct FrameRate {
    int fps = 0;
    int mode = 2;  // 2 per second, 1 per minute, 0 per hour
    bool operator==(const FrameRate&) const = default;
};

// From TimeLapse (t) and TimeLapseMode (m): t = 0 is 25 per second.
FrameRate DeriveFrameRate(int timeLapse, int timeLapseMode);

// FPSMode <-> the unit combo's index (0 per second, 1 per minute, 2 per hour).
inline int UnitIndexOfMode(int mode) { return mode == 2 ? 0 : mode == 1 ? 1 : 2; }
inline int ModeOfUnitIndex(int index) { return index == 0 ? 2 : index == 1 ? 1 : 0; }

struct Interval {
    double value = 0;
    unsigned unitText = 255;  // string 255 seconds, 256 minutes, 257 hours
    bool operator==(const Interval&) const = default;
};
// n images per unit (combo index): the time between two images in the largest fitting unit.
// n <= 0 has no interval (unitText 0).
Interval IntervalOf(int n, int unitIndex);

}  // namespace steward
