/*
 * Keeps the timing of one camera's preset patrol under one recursive lock. Step decides whether
 * the next move is due and advances a wrapping position. It also opens a window in which motion is
 * ignored and clears the noted flag, so each move starts a fresh motion cycle. NoteMotion and
 * SuppressMotionFor later shift the due time or reopen that window.
 */
#include "monitor/camera/PatrolState.h"

#include <chrono>

int64_t CPatrolState::MonotonicSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CPatrolState::SetClock(Clock clock) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    clock_ = std::move(clock);
}

// Callers hold mu_; a clock left empty falls back to steady_clock seconds.
int64_t CPatrolState::Now() const { return clock_ ? clock_() : MonotonicSeconds(); }

bool CPatrolState::Step(const vg::config::CPtzPresetList& presets, bool hasPtz, int& presetIndex) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    const auto& patrol = presets.GetPatrol();
    if (!hasPtz || presets.option != 1 || patrol.positions.empty()) return false;
    const int64_t now = Now();
    if (started_ && now < next_) return false;
    started_ = true;
    // E.g. now 100, MotionDisableVal 5, TimeVal 30: next move at 135, motion ignored until 105.
    next_ = now + patrol.MotionDisableVal + patrol.TimeVal;
    // Starts over when the entry list has shrunk since the last step.
    if (position_ >= patrol.positions.size()) position_ = 0;
    presetIndex = presets.IndexOfName(patrol.positions[position_]);
    suppressedUntil_ = now + patrol.MotionDisableVal;
    suppressing_ = true;
    noted_ = false;
    position_ = (position_ + 1) % patrol.positions.size();
    return true;
}

void CPatrolState::NoteMotion(const vg::config::CPtzPatrol& patrol) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    const int64_t now = Now();
    if (suppressing_ && now < suppressedUntil_) return;
    // Option 3 moves the due time only for the first motion after a step; option 4 pushes it on
    // with every motion.
    if (patrol.MotionOption == 3 && !noted_) next_ = now + patrol.MotionFirstVal;
    if (patrol.MotionOption == 4) next_ = now + patrol.MotionLastVal;
    noted_ = true;
}

bool CPatrolState::IsMotionSuppressed() const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return suppressing_ && Now() < suppressedUntil_;
}

bool CPatrolState::IsMotionNoted() const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return noted_;
}

void CPatrolState::SuppressMotionFor(int seconds) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    suppressedUntil_ = Now() + seconds;
    suppressing_ = true;
}
