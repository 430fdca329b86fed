// A held key works a button once, however the window system delivers its repeats: the X server
// sends each repeat as a release and a press, which Qt marks as a repeat only when it has read
// the press already; under load they come unmarked, late, or the key-up is lost.
#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ui/KeyHold.h"
#include "common/ui/tests/UiTestApp.h"

namespace {

// The watchers' time, moved by the test: a wait ends when the test moves past it, never after a
// sleep, so a loaded machine's late events are played exactly. Each clock has one wake-up.
struct HandTime {
    int64_t now = 0;
    std::map<int, std::pair<int64_t, std::function<void()>>> wakes;  // by clock
    int clocks = 0;
    void Advance(int64_t ms) {
        const int64_t until = now + ms;
        for (;;) {
            auto next = wakes.end();
            for (auto it = wakes.begin(); it != wakes.end(); ++it)
                if (it->second.first <= until && (next == wakes.end() || it->second.first < next->second.first)) next = it;
            if (next == wakes.end()) break;
            now = next->second.first;
            std::function<void()> wake = std::move(next->second.second);
            wakes.erase(next);
            wake();
        }
        now = until;
    }
};

class HandClock : public vg::ui::InteractionClock {
public:
    explicit HandClock(HandTime& time) : time_(time), id_(++time.clocks) {}
    int64_t NowMs() override { return time_.now; }
    void WakeAfter(int ms, std::function<void()> wake) override { time_.wakes[id_] = {time_.now + ms, std::move(wake)}; }

private:
    HandTime& time_;
    int id_;
};

// Counts the presses of the keys it is given that reach it: a window's short-cuts.
class ShortcutWindow : public QDialog {
public:
    std::vector<std::pair<int64_t, int>> pressed;
    HandTime* time = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_1) pressed.emplace_back(time->now, e->key());
        QDialog::keyPressEvent(e);
    }
};

constexpr quint32 kCode = 65;  // an X key code; the probe is asked about it

struct Hold {
    const char* what;
    Qt::Key key;
    int firstRepeatMs;      // after the press
    int pressAfterRelease;  // how long after a repeat's release its press is read
    bool marked;            // the repeats carry the repeat mark
    bool released;          // the key-up comes (else it is lost)
    std::optional<bool> known;  // the window system can say whether the key is down
};

const Hold kHolds[] = {
    {"Space, repeats marked", Qt::Key_Space, 660, 0, true, true, true},
    {"Space, repeats unmarked", Qt::Key_Space, 660, 0, false, true, true},
    {"Space, first repeat at 2.5 s", Qt::Key_Space, 2500, 0, false, true, true},
    {"Space, repeat presses read 300 ms after their releases", Qt::Key_Space, 660, 300, false, true, true},
    {"Space, the window system cannot say", Qt::Key_Space, 660, 0, false, true, std::nullopt},
    {"Space, release lost", Qt::Key_Space, 660, 0, false, false, true},
    {"Return, repeats marked", Qt::Key_Return, 660, 0, true, true, true},
    {"Return, repeats unmarked", Qt::Key_Return, 660, 0, false, true, true},
    {"Return, repeat presses read 300 ms after their releases", Qt::Key_Return, 660, 300, false, true, true},
};

// Plays a hold of twenty repeats, one every 40 ms, to the widget; returns when the key came up.
int64_t PlayHold(const Hold& h, QWidget& to, HandTime& time, bool& down) {
    const auto key = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, h.key, Qt::NoModifier, kCode, 0, 0, h.key == Qt::Key_1 ? "1" : QString(), repeat);
        QCoreApplication::sendEvent(&to, &e);
    };
    down = true;
    key(QEvent::KeyPress, false);
    time.Advance(h.firstRepeatMs);
    for (int i = 0; i < 20; ++i) {
        key(QEvent::KeyRelease, h.marked);
        time.Advance(h.pressAfterRelease);
        key(QEvent::KeyPress, h.marked);
        time.Advance(40);
    }
    const int64_t upAt = time.now;
    down = false;
    if (h.released) key(QEvent::KeyRelease, false);
    return upAt;
}

}  // namespace

TEST(OneActionPerHeldKey, AHeldKeyClicksAButtonOnceHoweverItsRepeatsCome) {
    vg::ui::test::App();
    for (const Hold& h : kHolds) {
        SCOPED_TRACE(h.what);
        HandTime time;
        bool down = false;
        QDialog window;
        auto* button = new QPushButton("move", &window);
        std::vector<int64_t> clicks;
        QObject::connect(button, &QPushButton::clicked, [&] { clicks.push_back(time.now); });
        vg::ui::OneActionPerHeldKey::InstallIn(
            &window, [&] { return std::make_unique<HandClock>(time); },
            [&](quint32 code) -> std::optional<bool> {
                EXPECT_EQ(code, kCode);
                return h.known ? std::optional<bool>(down) : std::nullopt;
            });
        const int64_t upAt = PlayHold(h, *button, time, down);
        time.Advance(3000);
        ASSERT_EQ(clicks.size(), 1u);
        // Space works a button when it comes up, as the mouse does; Return when it goes down.
        if (h.key == Qt::Key_Space) EXPECT_GE(clicks[0], upAt);
        else EXPECT_EQ(clicks[0], 0);
        EXPECT_FALSE(button->isDown());

        // The next hold is a click of its own.
        PlayHold(h, *button, time, down);
        time.Advance(3000);
        EXPECT_EQ(clicks.size(), 2u);
    }
}

// A key the focused button leaves alone goes on to its window, once per hold; keys of one hold
// reach the window as one press whether the window or a button has the keyboard.
TEST(OneActionPerHeldKey, AHeldShortcutActsOnceOnTheWindow) {
    vg::ui::test::App();
    for (bool onButton : {true, false}) {
        for (const Hold& base : kHolds) {
            if (base.key != Qt::Key_Space) continue;
            Hold h = base;
            h.key = Qt::Key_1;
            SCOPED_TRACE(std::string(h.what) + (onButton ? " on a button" : " on the window"));
            HandTime time;
            bool down = false;
            ShortcutWindow window;
            window.time = &time;
            auto* button = new QPushButton("move", &window);
            int clicks = 0;
            QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
            vg::ui::OneActionPerHeldKey::InstallIn(
                &window, [&] { return std::make_unique<HandClock>(time); },
                [&](quint32) -> std::optional<bool> { return h.known ? std::optional<bool>(down) : std::nullopt; });
            PlayHold(h, onButton ? static_cast<QWidget&>(*button) : window, time, down);
            time.Advance(3000);
            ASSERT_EQ(window.pressed.size(), 1u);
            EXPECT_EQ(window.pressed[0].first, 0);
            EXPECT_EQ(clicks, 0);
        }
    }
}

// Keys in quick turns are each their own: a tap's release is handed on before the next key.
TEST(OneActionPerHeldKey, TapsInQuickTurnsAreEachTheirOwn) {
    vg::ui::test::App();
    HandTime time;
    QDialog window;
    auto* button = new QPushButton("move", &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    vg::ui::OneActionPerHeldKey::InstallIn(
        &window, [&] { return std::make_unique<HandClock>(time); }, [](quint32) { return std::optional<bool>(false); });
    const auto key = [&](QEvent::Type type, Qt::Key k) {
        QKeyEvent e(type, k, Qt::NoModifier, kCode, 0, 0, QString());
        QCoreApplication::sendEvent(button, &e);
    };
    // Space, then Return 50 ms later: both work the button, Space first.
    key(QEvent::KeyPress, Qt::Key_Space);
    time.Advance(80);
    key(QEvent::KeyRelease, Qt::Key_Space);
    time.Advance(50);
    EXPECT_EQ(clicks, 0);
    key(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    key(QEvent::KeyRelease, Qt::Key_Return);
    time.Advance(1000);
    EXPECT_EQ(clicks, 2);
    // Two taps of Space a second apart: two clicks.
    for (int i = 0; i < 2; ++i) {
        key(QEvent::KeyPress, Qt::Key_Space);
        time.Advance(80);
        key(QEvent::KeyRelease, Qt::Key_Space);
        time.Advance(1000);
    }
    EXPECT_EQ(clicks, 4);
}

// The window system stamps a repeat's release and press with one time: a held key with stamped
// repeats still clicks once, and a key struck twice in quick turn (a double tap, the second press
// well inside the wait for a repeat) clicks twice, whether it is Space or Return.
TEST(OneActionPerHeldKey, AQuickDoubleTapIsTwoActions) {
    vg::ui::test::App();
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(k == Qt::Key_Space ? "Space" : "Return");
        HandTime time;
        bool down = false;
        QDialog window;
        auto* button = new QPushButton("move", &window);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        vg::ui::OneActionPerHeldKey::InstallIn(
            &window, [&] { return std::make_unique<HandClock>(time); },
            [&](quint32) { return std::optional<bool>(down); });
        const auto key = [&](QEvent::Type type, quint64 stamp, bool repeat = false) {
            QKeyEvent e(type, k, Qt::NoModifier, kCode, 0, 0, QString(), repeat);
            e.setTimestamp(stamp);
            QCoreApplication::sendEvent(button, &e);
        };
        // A hold: repeats unmarked, each pair with one time.
        down = true;
        key(QEvent::KeyPress, 1000);
        time.Advance(660);
        for (quint64 t = 1660; t < 2400; t += 40) {
            key(QEvent::KeyRelease, t);
            key(QEvent::KeyPress, t);
            time.Advance(40);
        }
        down = false;
        key(QEvent::KeyRelease, 2420);
        time.Advance(3000);
        EXPECT_EQ(clicks, 1);
        // Two taps: 60 ms down, 70 ms up between them.
        for (quint64 t : {10000, 10130}) {
            down = true;
            key(QEvent::KeyPress, t);
            time.Advance(60);
            down = false;
            key(QEvent::KeyRelease, t + 60);
            time.Advance(70);
        }
        time.Advance(3000);
        EXPECT_EQ(clicks, 3);
        EXPECT_FALSE(button->isDown());
    }
}
