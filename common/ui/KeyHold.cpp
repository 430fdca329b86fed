#include "common/ui/KeyHold.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <utility>

#include "common/ui/WindowSystemState.h"

namespace vg::ui {

namespace {

class SteadyInteractionClock : public InteractionClock {
public:
    SteadyInteractionClock() {
        elapsed_.start();
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (wake_) wake_();
        });
    }
    int64_t NowMs() override { return elapsed_.elapsed(); }
    void WakeAfter(int ms, std::function<void()> wake) override {
        wake_ = std::move(wake);
        timer_.start(ms);
    }

private:
    QElapsedTimer elapsed_;
    QTimer timer_;
    std::function<void()> wake_;
};

}  // namespace

std::unique_ptr<InteractionClock> MakeSteadyClock() { return std::make_unique<SteadyInteractionClock>(); }

// --- KeyHold --------------------------------------------------------------------------------------

KeyHold::KeyHold(KeyDownProbe keyDown) : keyDown_(keyDown ? std::move(keyDown) : KeyDownProbe(&KeyDownNow)) {}

bool KeyHold::Press(int key, quint32 nativeScanCode, int64_t now) {
    const bool begins = key == 0 || key != key_;
    key_ = key;
    keyCode_ = nativeScanCode;
    lastPress_ = now;
    released_.reset();
    return begins;
}

bool KeyHold::Release(int key, bool autoRepeat, int64_t now) {
    if (autoRepeat || key_ == 0 || key != key_) return false;
    released_ = now;
    return true;
}

int KeyHold::RemainingMs(int64_t now) {
    if (key_ == 0) return 0;
    // A wait that ran out on time says little under load: the repeat that goes on with a hold
    // may be sent or read after it. The window system knows whether the key is still down.
    if (keyDown_(keyCode_).value_or(false)) return kKeyIdleMs;
    const int64_t due = released_ ? *released_ + kKeyQuietMs : lastPress_ + kKeyIdleMs;
    return now < due ? int(due - now) : 0;
}

void KeyHold::Forget() {
    key_ = 0;
    keyCode_ = 0;
    released_.reset();
}

// --- OneActionPerHeldKey ----------------------------------------------------------------------------

OneActionPerHeldKey::OneActionPerHeldKey(QObject* parent, std::unique_ptr<InteractionClock> clock,
                                         KeyHold::KeyDownProbe keyDown)
    : QObject(parent), clock_(clock ? std::move(clock) : MakeSteadyClock()), hold_(std::move(keyDown)) {}

OneActionPerHeldKey::~OneActionPerHeldKey() = default;

void OneActionPerHeldKey::Watch(QWidget* control) {
    if (control) control->installEventFilter(this);
}

void OneActionPerHeldKey::InstallIn(QWidget* window, const std::function<std::unique_ptr<InteractionClock>()>& clocks,
                                    const KeyHold::KeyDownProbe& keyDown) {
    if (!window) return;
    auto clock = [&] { return clocks ? clocks() : nullptr; };
    (new OneActionPerHeldKey(window, clock(), keyDown))->Watch(window);
    auto* buttons = new OneActionPerHeldKey(window, clock(), keyDown);
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) buttons->Watch(b);
}

bool OneActionPerHeldKey::eventFilter(QObject* watched, QEvent* e) {
    if (e == handingOn_) return false;
    switch (e->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (hold_.Holding() && key->key() == hold_.Key() && !PressedAgain(*key)) {
                // The hold goes on (a repeat, marked or not): the control has its press already.
                hold_.Press(key->key(), key->nativeScanCode(), clock_->NowMs());
                WaitMs(KeyHold::kKeyIdleMs);
                return true;
            }
            // Another key: a hold whose key came up is over now; one whose key is still down
            // goes on no more (the window system repeats the newest key only), and its release
            // reaches whatever has the keyboard then.
            if (hold_.Released()) Finish();
            hold_.Forget();
            target_ = nullptr;
            release_.reset();
            // A repeat of a key that was held before it reached a watched control: as it comes.
            if (key->isAutoRepeat() || !watched->isWidgetType()) return false;
            hold_.Press(key->key(), key->nativeScanCode(), clock_->NowMs());
            if (hold_.Holding()) {
                target_ = static_cast<QWidget*>(watched);
                WaitMs(KeyHold::kKeyIdleMs);
            }
            return false;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (!hold_.Holding() || key->key() != hold_.Key()) return false;
            // Every release of the hold is kept back: only a quiet time after it tells whether it
            // was the last one.
            if (hold_.Release(key->key(), key->isAutoRepeat(), clock_->NowMs())) {
                release_.reset(key->clone());
                WaitMs(KeyHold::kKeyQuietMs);
            }
            return true;
        }
        case QEvent::FocusOut:
            // The control lets go of a key when the keyboard leaves it; a release kept back
            // reaches it first, as it would have without the wait.
            if (watched == target_.data() && hold_.Holding()) {
                if (hold_.Released()) Finish();
                hold_.Forget();
                target_ = nullptr;
                release_.reset();
            }
            return false;
        default:
            return false;
    }
}

bool OneActionPerHeldKey::PressedAgain(const QKeyEvent& press) const {
    // The window system sends a repeat's release and press with one time; a press after the
    // hold's release with a time of its own is the key struck again (a quick double tap), which
    // is an action of its own. Events without a time (made by the program) tell nothing.
    return release_ && !press.isAutoRepeat() && release_->timestamp() != 0 && press.timestamp() != 0 &&
           press.timestamp() != release_->timestamp();
}

void OneActionPerHeldKey::WaitMs(int ms) {
    clock_->WakeAfter(ms, [this] { Due(); });
}

void OneActionPerHeldKey::Due() {
    if (!hold_.Holding()) return;
    if (const int ms = hold_.RemainingMs(clock_->NowMs()); ms > 0) return WaitMs(ms);
    Finish();
}

void OneActionPerHeldKey::Finish() {
    const int key = hold_.Key();
    hold_.Forget();
    QPointer<QWidget> target = std::exchange(target_, nullptr);
    std::unique_ptr<QKeyEvent> release = std::move(release_);
    if (!target || key == 0) return;
    // A release that never came (a lost key-up, a keyboard grab) ends the hold all the same.
    if (!release) release = std::make_unique<QKeyEvent>(QEvent::KeyRelease, key, Qt::NoModifier);
    // What the release does may close the window and this watcher with it.
    QPointer<OneActionPerHeldKey> self(this);
    handingOn_ = release.get();
    QCoreApplication::sendEvent(target, release.get());
    if (self) handingOn_ = nullptr;
}

}  // namespace vg::ui
