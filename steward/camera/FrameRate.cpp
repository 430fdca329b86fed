/*
 * Converts the older time-lapse keys into a frame rate, and a rate into an interval, by scaling to
 * the unit where the number reaches 1.
 */
#include "steward/camera/FrameRate.h"

namespace steward {

FrameRate DeriveFrameRate(int t, int m) {
    if (t == 0) return {25, 2};
    double r = m == 1 ? 1.0 / t : m == 2 ? 4.0 / t : m == 3 ? 10.0 / t : 1.0 / (60.0 * t);
    int unit = 2;
    // For example, t = 2 and m = 4 gives r = 1/120 per second, then 0.5 per minute, then 30 per
    // hour: {30, 0}.
    for (int i = 0; i < 2 && r < 1; ++i) {
        r *= 60;
        --unit;
    }
    if (r < 1) r = 1;
    return {static_cast<int>(r), unit};
}

Interval IntervalOf(int n, int unitIndex) {
    if (n <= 0) return {0, 0};
    double seconds = unitIndex == 0 ? 1.0 / n : unitIndex == 1 ? 60.0 / n : 3600.0 / n;
    unsigned unit = 255;
    for (int i = 0; i < 2 && seconds >= 60; ++i) {
        seconds /= 60;
        ++unit;
    }
    return {seconds, unit};
}

}  // namespace steward
