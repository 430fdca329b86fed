// A key held when a box or dialog opens acts in it only once struck again, and one held when a
// dialog closes does not act in the window under it, however the window system delivers the
// hold: a repeat is a release and a press with one time, marked as a repeat or not; a box opened
// on a loaded machine may get the whole of a hold that ended before it showed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QShortcut>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <string>
#include <vector>

#include "common/ui/ModalDialogs.h"
#include "common/ui/tests/UiTestApp.h"

namespace {

// The keyboard as the window system delivers it: spontaneous events with the window system's
// time, handed to the widget with the keyboard (and on to its parents, as Qt does).
struct Keyboard {
    bool stamped = true;  // the window system gives times
    bool marked = false;  // repeats carry the repeat mark
    quint64 now = 1000;
    static constexpr quint32 kCode = 36;  // an X key code

    void Send(QWidget& to, QEvent::Type type, Qt::Key key, quint64 time, bool repeat) {
        QKeyEvent e(type, key, Qt::NoModifier, kCode + quint32(key & 0xff), 0, 0,
                    key == Qt::Key_X ? QStringLiteral("x") : QString(), repeat);
        e.setTimestamp(stamped ? time : 0);
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(&to, &e);
    }
    static QWidget& Focus(QWidget& window) { return window.focusWidget() ? *window.focusWidget() : window; }
    void Press(QWidget& window, Qt::Key key) { Send(Focus(window), QEvent::KeyPress, key, now += 50, false); }
    void Release(QWidget& window, Qt::Key key) { Send(Focus(window), QEvent::KeyRelease, key, now += 50, false); }
    // n repeats of a held key: each a release and a press with one time.
    void Repeats(QWidget& window, Qt::Key key, int n) {
        for (int i = 0; i < n; ++i) {
            now += 40;
            Send(Focus(window), QEvent::KeyRelease, key, now, marked);
            Send(Focus(window), QEvent::KeyPress, key, now, marked);
        }
    }
};

struct Delivery {
    const char* what;
    bool stamped;
    bool marked;
};

const Delivery kDeliveries[] = {
    {"repeats unmarked, with times (X under load)", true, false},
    {"repeats marked, with times", true, true},
    {"repeats marked, without times", false, true},
};

// Each dialog that opens through the seam is shown and worked by the next step; what a step
// leaves open is noted and rejected.
class Steps {
public:
    Steps() { previous_ = vg::ui::SetModalHandler([this](QDialog& d) { return Run(d); }); }
    ~Steps() { vg::ui::SetModalHandler(std::move(previous_)); }
    void Then(std::function<void(QDialog&)> step) { steps_.push_back(std::move(step)); }
    int opened = 0;
    int leftOpen = 0;

private:
    int Run(QDialog& d) {
        ++opened;
        d.setResult(QDialog::Rejected);
        d.show();
        if (steps_.empty()) {
            ++leftOpen;
            return QDialog::Rejected;
        }
        auto step = std::move(steps_.front());
        steps_.erase(steps_.begin());
        step(d);
        if (d.isVisible()) {
            ++leftOpen;
            d.hide();
        }
        return d.result();
    }
    std::vector<std::function<void(QDialog&)>> steps_;
    vg::ui::ModalHandler previous_;
};

// A window whose exit button (Return clicks it) and Escape both ask the exit question.
struct AskingWindow : QDialog {
    std::vector<QMessageBox::StandardButton> answers;
    QPushButton* exit = nullptr;
    AskingWindow() {
        auto* layout = new QVBoxLayout(this);
        exit = new QPushButton("Exit", this);
        layout->addWidget(exit);
        connect(exit, &QPushButton::clicked, this, [this] { Ask(); });
        exit->setFocus();
    }
    void reject() override { Ask(); }
    void Ask() {
        QMessageBox box(QMessageBox::Question, "Recorder", "Close?", QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        const int answer = vg::ui::RunModal(box);
        answers.push_back(QMessageBox::StandardButton(answer));
    }
};

}  // namespace

TEST(HeldKeyShield, AKeyHeldAsAQuestionOpensNeverAnswersIt) {
    vg::ui::test::App();
    for (const Delivery& d : kDeliveries) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            const std::string what = std::string(d.what) + (key == Qt::Key_Return ? ", Return on the exit button"
                                                                                    : ", Escape on the window");
            SCOPED_TRACE(what);
            Keyboard keys{d.stamped, d.marked};
            AskingWindow window;
            window.show();
            window.exit->setFocus();
            Steps steps;
            bool openAfterHold = false;
            steps.Then([&](QDialog& box) {
                box.setFocus();
                static_cast<QMessageBox&>(box).defaultButton()->setFocus();
                // The rest of the hold, then its release: nothing answers.
                keys.Repeats(box, key, 20);
                keys.Release(box, key);
                openAfterHold = box.isVisible();
                // Struck again: it answers.
                keys.Press(box, key);
            });
            keys.Press(window, key);
            // Held on, the key that answered does not reach the window under the box.
            keys.Repeats(window, key, 20);
            keys.Release(window, key);
            EXPECT_TRUE(openAfterHold);
            EXPECT_EQ(steps.opened, 1);
            EXPECT_EQ(steps.leftOpen, 0);
            const auto expected = key == Qt::Key_Return ? QMessageBox::Yes : QMessageBox::No;
            EXPECT_EQ(window.answers, std::vector<QMessageBox::StandardButton>{expected});
            EXPECT_TRUE(window.isVisible());

            // The key acts again once struck again, and the next question is a question of
            // its own, answered by its key struck again.
            steps.Then([&](QDialog& box) {
                static_cast<QMessageBox&>(box).defaultButton()->setFocus();
                keys.Release(box, key);
                keys.Press(box, key);
            });
            keys.Press(window, key);
            keys.Release(window, key);
            EXPECT_EQ(steps.opened, 2);
            EXPECT_EQ(window.answers.size(), 2u);
        }
    }
}

// Two presses in quick turn are two actions, also on a button that asks: the second answers.
TEST(HeldKeyShield, AQuickSecondPressAnswers) {
    vg::ui::test::App();
    Keyboard keys;
    AskingWindow window;
    window.show();
    window.exit->setFocus();
    Steps steps;
    steps.Then([&](QDialog& box) {
        static_cast<QMessageBox&>(box).defaultButton()->setFocus();
        keys.Release(box, Qt::Key_Return);  // 50 ms after the first press
        keys.Press(box, Qt::Key_Return);    // 50 ms later
        keys.Release(box, Qt::Key_Return);
    });
    keys.Press(window, Qt::Key_Return);
    EXPECT_EQ(window.answers, std::vector<QMessageBox::StandardButton>{QMessageBox::Yes});
}

// Escape held in a dialog opened from another one closes only that dialog: its repeats do not
// reach the dialog under it, which Escape struck again closes.
TEST(HeldKeyShield, AKeyHeldAsADialogClosesDoesNotActUnderIt) {
    vg::ui::test::App();
    for (const Delivery& d : kDeliveries) {
        SCOPED_TRACE(d.what);
        Keyboard keys{d.stamped, d.marked};
        Steps steps;
        bool outerOpenAfterHold = false;
        int innerResult = -1;
        steps.Then([&](QDialog& outer) {
            auto* open = outer.findChild<QPushButton*>();
            open->setFocus();
            open->click();
            EXPECT_EQ(innerResult, QDialog::Rejected);
            keys.Repeats(outer, Qt::Key_Escape, 20);
            keys.Release(outer, Qt::Key_Escape);
            outerOpenAfterHold = outer.isVisible();
            keys.Press(outer, Qt::Key_Escape);
            keys.Release(outer, Qt::Key_Escape);
        });
        steps.Then([&](QDialog& inner) { keys.Press(inner, Qt::Key_Escape); });
        QDialog outer;
        auto* layout = new QVBoxLayout(&outer);
        auto* open = new QPushButton("Pan/Tilt/Zoom...", &outer);
        layout->addWidget(open);
        QObject::connect(open, &QPushButton::clicked, &outer, [&] {
            QDialog inner(&outer);
            new QVBoxLayout(&inner);
            innerResult = vg::ui::RunModal(inner);
        });
        EXPECT_EQ(vg::ui::RunModal(outer), QDialog::Rejected);
        EXPECT_TRUE(outerOpenAfterHold);
        EXPECT_EQ(steps.opened, 2);
        EXPECT_EQ(steps.leftOpen, 0);
    }
}

// A key struck after a dialog opened is its own: held, it repeats as always.
TEST(HeldKeyShield, AKeyStruckInADialogRepeats) {
    vg::ui::test::App();
    for (const Delivery& d : kDeliveries) {
        SCOPED_TRACE(d.what);
        Keyboard keys{d.stamped, d.marked};
        Steps steps;
        QString typed;
        steps.Then([&](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>();
            edit->setFocus();
            keys.Press(dialog, Qt::Key_X);
            keys.Repeats(dialog, Qt::Key_X, 4);
            keys.Release(dialog, Qt::Key_X);
            typed = edit->text();
        });
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLineEdit(&dialog));
        vg::ui::RunModal(dialog);
        EXPECT_EQ(typed.toStdString(), "xxxxx");
    }
}

// A key held as a dialog opens works none of its short-cuts either; struck again, it does.
TEST(HeldKeyShield, AKeyHeldAsADialogOpensWorksNoShortcut) {
    vg::ui::test::App();
    Steps steps;
    int worked = 0;
    steps.Then([&](QDialog& dialog) {
        dialog.activateWindow();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &dialog);
        // The window system's repeat of the key held before (Qt asks the focus whether it
        // takes the key before it tries the short-cuts).
        QTest::simulateEvent(&dialog, true, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"), true);
        EXPECT_EQ(worked, 0);
        QTest::simulateEvent(&dialog, false, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"), false);
        QTest::simulateEvent(&dialog, true, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"), false);
        EXPECT_EQ(worked, 1);
        // Held on now, it is the key's own hold: its repeats work the short-cut as always.
        QTest::simulateEvent(&dialog, true, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"), true);
        EXPECT_EQ(worked, 2);
        dialog.reject();
    });
    QDialog dialog;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Y), &dialog);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++worked; });
    dialog.show();
    vg::ui::RunModal(dialog);
}

// A window that is not modal, opened and closed by a key (the browse window: Return on Browse,
// Escape in it): the key held as it opens does not work its buttons, and held as it closes it
// does not reach the window under it, which would ask its exit question.
TEST(HeldKeyShield, AKeyHeldOverAWindowOpenedInFrontActsNeitherInItNorUnderIt) {
    vg::ui::test::App();
    for (const Delivery& d : kDeliveries) {
        SCOPED_TRACE(d.what);
        Keyboard keys{d.stamped, d.marked};
        Steps steps;
        AskingWindow window;
        QDialog browse(&window, Qt::Window);
        auto* first = new QPushButton("|<", &browse);
        first->setDefault(true);
        int firstClicks = 0;
        QObject::connect(first, &QPushButton::clicked, [&] { ++firstClicks; });
        auto* open = new QPushButton("Browse", &window);
        window.layout()->addWidget(open);
        QObject::connect(open, &QPushButton::clicked, [&] {
            vg::ui::OpenInFrontOf(browse, &window);
            browse.show();
            first->setFocus();
        });
        window.show();
        open->setFocus();

        keys.Press(window, Qt::Key_Return);
        ASSERT_TRUE(browse.isVisible());
        keys.Repeats(browse, Qt::Key_Return, 20);
        keys.Release(browse, Qt::Key_Return);
        EXPECT_EQ(firstClicks, 0);

        keys.Press(browse, Qt::Key_Escape);
        ASSERT_FALSE(browse.isVisible());
        keys.Repeats(window, Qt::Key_Escape, 20);
        keys.Release(window, Qt::Key_Escape);
        EXPECT_EQ(steps.opened, 0);
        EXPECT_TRUE(window.answers.empty());
        // Struck again, Escape is the window's own: its question.
        keys.Press(window, Qt::Key_Escape);
        EXPECT_EQ(steps.opened, 1);
    }
}
