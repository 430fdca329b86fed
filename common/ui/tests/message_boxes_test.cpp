#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "common/ui/tests/UiTestApp.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "common/ui/QtMessagePresenter.h"
#include "common/ui/WindowSystemState.h"
#include "platform/DynamicLibrary.h"

using namespace vg;

namespace {

using vg::ui::test::App;

// A dialog whose button opens a nested dialog through the seam, as real windows do.
struct OuterDialog : QDialog {
    int nestedResult = -1;
    OuterDialog() {
        setObjectName("100");
        auto* layout = new QVBoxLayout(this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName("1001");
        layout->addWidget(edit);
        auto* open = new QPushButton("Open", this);
        open->setObjectName("1002");
        layout->addWidget(open);
        connect(open, &QPushButton::clicked, this, [this] {
            QDialog inner(this);
            inner.setObjectName("200");
            nestedResult = ui::RunModal(inner);
        });
        auto* ok = new QPushButton("OK", this);
        ok->setObjectName("1");
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
};

// The recorder's main window and the full-screen browse window over it, which has the keyboard.
struct MainAndBrowseWindows {
    QApplication& app = App();  // before the windows: a widget needs the application
    QWidget main, browse;
    MainAndBrowseWindows() {
        main.setObjectName("main");
        main.setGeometry(0, 0, 300, 200);
        main.show();
        browse.setObjectName("browse");
        browse.showFullScreen();
        browse.activateWindow();
        for (int i = 0; i < 100 && !browse.isActiveWindow(); ++i) {
            QApplication::processEvents();
            usleep(10000);
        }
    }
};

}  // namespace

TEST(MessageBoxes, RecordsIdsAndAnswersPerId) {
    RecordingPresenter messages(MessageAnswer::Yes);
    messages.AnswerFor(151, MessageAnswer::No);
    ScopedMessagePresenter scope(&messages);
    EXPECT_EQ(ShowMessageId(150, MessageButtons::YesNo), MessageAnswer::Yes);
    EXPECT_EQ(ShowMessageId(151, MessageButtons::YesNo, "x"), MessageAnswer::No);
    EXPECT_EQ(ShowMessageId(152), MessageAnswer::Ok);
    EXPECT_EQ(ShowBuiltInMessage("Error loading X.dll"), MessageAnswer::Ok);
    EXPECT_EQ(messages.Ids(), (std::vector<unsigned>{150, 151, 152, 0}));
    EXPECT_EQ(messages.Entries()[3].text, "Error loading X.dll");
    EXPECT_EQ(FormatText("Delete %s?", "Door"), "Delete Door?");
    EXPECT_EQ(FormatText("100%% of %d", "4"), "100%% of 4");
    // Two arguments: a placeholder inside the first (a path may hold "%s") is not filled.
    EXPECT_EQ(FormatText("%s failed (%s).", "/x/%s", "No space"), "/x/%s failed (No space).");
    EXPECT_EQ(FormatText("%d of %d", "3", "4"), "3 of 4");
    EXPECT_EQ(FormatText("Only %s.", "one", "unused"), "Only one.");
}

TEST(MessageBoxes, OkCancelAnswersComeAsTheButtonsShownCanGiveThem) {
    RecordingPresenter messages(MessageAnswer::Yes);
    messages.AnswerFor(161, MessageAnswer::No);
    messages.AnswerFor(162, MessageAnswer::Cancel);
    messages.AnswerFor(163, MessageAnswer::Cancel);
    ScopedMessagePresenter scope(&messages);
    EXPECT_EQ(ShowMessageId(160, MessageButtons::OkCancel), MessageAnswer::Ok);
    EXPECT_EQ(ShowMessageId(161, MessageButtons::OkCancel), MessageAnswer::Cancel);
    EXPECT_EQ(ShowMessageId(162, MessageButtons::OkCancel), MessageAnswer::Cancel);
    EXPECT_EQ(ShowMessageId(163, MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(ShowMessageId(163), MessageAnswer::Ok);
}

TEST(MessageBoxes, TypedTextsTheFilesCannotCarryAreRefused) {
    RecordingPresenter messages;
    ScopedMessagePresenter scope(&messages);
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {{"Front door", true}, {"", true}, {"Gate 'A' / 2", true}, {"a\rb", false},
                 {"a\nb", false},      {"say \"hi\"", false}, {std::string("a\0b", 3), false}};
    for (const auto& c : cases) {
        messages.Clear();
        EXPECT_EQ(CheckTypedText(c.text, 5001), c.accepted) << c.text;
        EXPECT_EQ(messages.Ids(), c.accepted ? std::vector<unsigned>{} : std::vector<unsigned>{5001});
        // With its own message for a zero byte, a NUL is named as what is wrong.
        messages.Clear();
        const bool nul = c.text.find('\0') != std::string::npos;
        EXPECT_EQ(CheckTypedText(c.text, 5001, 5007), c.accepted) << c.text;
        EXPECT_EQ(messages.Ids(), c.accepted ? std::vector<unsigned>{} : std::vector<unsigned>{nul ? 5007u : 5001u});
    }
}

TEST(MessageBoxes, EnvironmentPresenterAppendsToTheLogAndAnswersNo) {
    const std::string log = ::testing::TempDir() + "/messages_" + std::to_string(::getpid()) + ".txt";
    std::remove(log.c_str());
    ::setenv("VG_MESSAGE_LOG", log.c_str(), 1);
    ::setenv("VIRERED_MESSAGE_ANSWER", "no", 1);
    auto presenter = PresenterFromEnvironment();
    ::unsetenv("VG_MESSAGE_LOG");
    ::unsetenv("VIRERED_MESSAGE_ANSWER");
    ASSERT_TRUE(presenter);
    EXPECT_EQ(presenter->Present(147, "two\nlines", MessageButtons::YesNo), MessageAnswer::No);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "147\ttwo\\nlines\n");
    EXPECT_FALSE(PresenterFromEnvironment());
}

TEST(ModalDialogs, ScriptAnswersNestedDialogsWithoutBlocking) {
    App();
    ui::ModalScript script(VIGIL_BINARY_DIR "/shots/ui");
    script
        .Then("100",
              [](QDialog& d) {
                  ui::Control<QLineEdit>(d, 1001)->setText("typed");
                  EXPECT_TRUE(ui::ClickControl(d, 1002));
                  EXPECT_TRUE(ui::ClickControl(d, 1));
              })
        .Then("200", [](QDialog& d) { d.accept(); });
    OuterDialog outer;
    EXPECT_EQ(ui::RunModal(outer), QDialog::Accepted);
    EXPECT_EQ(outer.nestedResult, QDialog::Accepted);
    EXPECT_EQ(script.Opened(), (std::vector<std::string>{"100", "200"}));
    EXPECT_TRUE(script.Problems().empty());
    EXPECT_TRUE(script.Done());
}

// A dialog whose owner is not shown yet (a prompt at start) opens in the middle of the screen;
// one over a shown owner is left where the system puts it.
TEST(ModalDialogs, ADialogOfAnOwnerNotYetShownOpensInTheMiddleOfTheScreen) {
    App();
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    for (const bool ownerShown : {false, true}) {
        SCOPED_TRACE(ownerShown ? "owner shown" : "owner not shown");
        QWidget owner;
        owner.setGeometry(0, 0, 200, 150);
        if (ownerShown) owner.show();
        QDialog prompt(&owner);
        prompt.setObjectName("144");
        prompt.resize(240, 120);
        QPoint centre;
        ui::ModalScript script;
        script.Then("144", [&](QDialog& d) {
            centre = d.geometry().center();
            d.reject();
        });
        ui::RunModal(prompt);
        if (ownerShown) {
            EXPECT_GT((centre - middle).manhattanLength(), 100);
        } else {
            EXPECT_LE((centre - middle).manhattanLength(), 4) << centre.x() << "," << centre.y();
        }
    }
}

TEST(ModalDialogs, QtMessageBoxGoesThroughTheSeam) {
    App();
    ui::ModalScript script;
    script.Then("message148", [](QDialog& d) {
        auto buttons = d.findChildren<QPushButton*>();
        for (auto* b : buttons)
            if (b->text().contains("No")) b->click();
    });
    ui::QtMessagePresenter presenter("Test");
    EXPECT_EQ(presenter.Present(148, "Running", MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_TRUE(script.Problems().empty());
    // OK/Cancel: an exclamation icon and exactly those two buttons.
    for (const bool ok : {true, false}) {
        ui::ModalScript confirm;
        confirm.Then("message149", [ok](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(presenter.Present(149, "Replace?", MessageButtons::OkCancel),
                  ok ? MessageAnswer::Ok : MessageAnswer::Cancel);
        EXPECT_TRUE(confirm.Problems().empty());
    }
    // A failure: the error icon and one OK button.
    ui::ModalScript failure;
    failure.Then("message150", [](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(presenter.Present(150, "Could not be written", MessageButtons::Error), MessageAnswer::Ok);
    EXPECT_TRUE(failure.Problems().empty());
    // Plain information keeps its icon.
    ui::ModalScript info;
    info.Then("message151", [](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        d.accept();
    });
    presenter.Present(151, "Please choose a camera", MessageButtons::Ok);
}

// A box or dialog opens in front of the window the operator looks at, so that a window manager
// stacks it there and gives it the keyboard: the owner given, else its own parent's window, else
// the window in front (the open modal dialog, the active window). A hidden owner or parent (a
// main window not shown yet, a library's leader) counts as none.
TEST(ModalDialogs, BoxesAndDialogsOpenInFrontOfTheWindowShown) {
    MainAndBrowseWindows windows;
    QWidget &main = windows.main, &browse = windows.browse;
    QWidget hidden;
    hidden.setObjectName("hidden");
    OuterDialog outer;  // "100"
    // The window whose native window the shown dialog is transient for.
    auto inFrontOf = [&](QDialog& shown) -> std::string {
        const QWindow* parent = shown.windowHandle() ? shown.windowHandle()->transientParent() : nullptr;
        for (QWidget* w : std::initializer_list<QWidget*>{&main, &browse, &hidden, &outer})
            if (parent && w->windowHandle() == parent) return w->objectName().toStdString();
        return parent ? "another window" : "none";
    };
    struct Case {
        const char* what;
        QWidget* parent;
        QWidget* owner;
        const char* front;
    } cases[] = {
        {"no parent", nullptr, nullptr, "browse"},
        {"a hidden parent", &hidden, nullptr, "browse"},
        {"a shown parent behind", &main, nullptr, "main"},
        {"a shown owner", nullptr, &main, "main"},
        {"a hidden owner", nullptr, &hidden, "browse"},
    };
    for (const Case& c : cases) {
        QDialog dialog(c.parent);
        dialog.setObjectName("300");
        std::string front;
        ui::ModalScript script;
        script.Then("300", [&](QDialog& d) {
            front = inFrontOf(d);
            d.reject();
        });
        ui::RunModal(dialog, c.owner);
        EXPECT_EQ(front, c.front) << c.what;
    }
    // A box from inside a modal dialog opens in front of that dialog; a box given the browse
    // window as its owner opens in front of it, also when another window is active.
    ui::QtMessagePresenter presenter("Test");
    ScopedMessagePresenter scope(&presenter);
    std::string nested, nestedOwned;
    {
        ui::ModalScript script;
        script
            .Then("100",
                  [&](QDialog& d) {
                      ShowMessageId(152);
                      ShowMessageOver(&browse, 154);
                      d.accept();
                  })
            .Then("message152",
                  [&](QDialog& d) {
                      nested = inFrontOf(d);
                      d.accept();
                  })
            .Then("message154", [&](QDialog& d) {
                nestedOwned = inFrontOf(d);
                d.accept();
            });
        ui::RunModal(outer);
        EXPECT_TRUE(script.Problems().empty());
    }
    EXPECT_EQ(nested, "100");
    EXPECT_EQ(nestedOwned, "100") << "a box given a window behind an open modal dialog";
    main.activateWindow();
    std::string owned;
    {
        ui::ModalScript script;
        script.Then("message153", [&](QDialog& d) {
            owned = inFrontOf(d);
            d.accept();
        });
        ShowMessageOver(&browse, 153);
        EXPECT_TRUE(script.Problems().empty());
    }
    EXPECT_EQ(owned, "browse");
    EXPECT_EQ(CurrentMessageOwner(), nullptr);
}

namespace {

// A window manager's own choice of the window that gets the keyboard when one closes: the main
// window (openbox takes the last window it focused).
struct ManagerFocusesOnClose : QObject {
    QWidget& main;
    explicit ManagerFocusesOnClose(QWidget& m) : main(m) { qApp->installEventFilter(this); }
    ~ManagerFocusesOnClose() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Hide && qobject_cast<QDialog*>(watched)) main.activateWindow();
        return false;
    }
};

std::string ActiveName() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QWidget* active = QApplication::activeWindow();
    return active ? active->objectName().toStdString() : "none";
}

}  // namespace

// When a box or dialog closes, the window it was opened in front of gets the keyboard back,
// whatever the window manager picked: a box over the full-screen browse window gives it back to
// that window; a box over a dialog to the dialog, and a dialog that then closes by itself (an
// export that failed) to the browse window, not to the main window.
TEST(ModalDialogs, TheKeyboardGoesBackToTheWindowInFrontWhenABoxCloses) {
    MainAndBrowseWindows windows;
    QWidget &main = windows.main, &browse = windows.browse;
    ASSERT_EQ(ActiveName(), "browse");
    ui::QtMessagePresenter presenter("Test");
    ScopedMessagePresenter scope(&presenter);
    ManagerFocusesOnClose manager(main);
    {
        ui::ModalScript script;
        script.Then("message153", [](QDialog& d) { d.accept(); });
        ShowMessageOver(&browse, 153);
        EXPECT_TRUE(script.Problems().empty());
    }
    EXPECT_EQ(ActiveName(), "browse") << "after a box over the browse window";

    QDialog exportDialog(&browse);
    exportDialog.setObjectName("152");
    std::string afterBox;
    {
        ui::ModalScript script;
        script
            .Then("152",
                  [&](QDialog& d) {
                      ShowMessageOver(&d, 57374, MessageButtons::Error);
                      afterBox = ActiveName();
                      d.accept();
                  })
            .Then("message57374", [](QDialog& d) { d.accept(); });
        ui::RunModal(exportDialog);
        EXPECT_TRUE(script.Problems().empty());
    }
    EXPECT_EQ(afterBox, "152") << "after the box over the dialog";
    EXPECT_EQ(ActiveName(), "browse") << "after the dialog closed by itself";
}

// A dialog that closes by itself gives the keyboard back only when the program held it as the
// dialog went. Asked after the close, the answer is another: the window system has moved the
// keyboard off the closed window, and the program's own state lags behind (it still says
// active when the operator turned to another program while work kept the window thread busy).
// The window system's answer is played by a probe that changes at the close.
TEST(ModalDialogs, ADialogClosingByItselfLeavesTheKeyboardWhereTheOperatorPutIt) {
    MainAndBrowseWindows windows;
    struct Case {
        ui::KeyboardHolder whileOpen, afterClose;
        bool givenBack;
    } cases[] = {
        {ui::KeyboardHolder::AnotherProgram, ui::KeyboardHolder::Program, false},
        {ui::KeyboardHolder::Program, ui::KeyboardHolder::AnotherProgram, true},
        // Between a box that just closed and the window manager's choice nobody holds it.
        {ui::KeyboardHolder::Nobody, ui::KeyboardHolder::AnotherProgram, true},
    };
    for (const Case& c : cases) {
        windows.main.activateWindow();
        ASSERT_EQ(ActiveName(), "main");
        QDialog exportDialog(&windows.browse);
        exportDialog.setObjectName("152");
        const ui::KeyboardHolderProbe previous = ui::SetKeyboardHolderProbe(
            [&] { return exportDialog.isVisible() ? c.whileOpen : c.afterClose; });
        {
            ui::ModalScript script;
            script.Then("152", [](QDialog& d) { d.accept(); });
            ui::RunModal(exportDialog);
            EXPECT_TRUE(script.Problems().empty());
        }
        ui::SetKeyboardHolderProbe(previous);
        EXPECT_EQ(ActiveName() == "browse", c.givenBack) << int(c.whileOpen) << " " << ActiveName();
    }
}

TEST(ModalDialogs, LibrariesWithTheirOwnCopyUseTheProgramsPresenterAndHandler) {
    App();
    DynamicLibrary module;
    ASSERT_TRUE(module.Load(VG_UI_TEST_MODULE));
    auto show = reinterpret_cast<int (*)(unsigned)>(module.Symbol("VgTestShowMessage"));
    auto run = reinterpret_cast<int (*)()>(module.Symbol("VgTestRunDialog"));
    ASSERT_TRUE(show && run);
    RecordingPresenter messages(MessageAnswer::No);
    ScopedMessagePresenter scope(&messages);
    EXPECT_EQ(show(231), static_cast<int>(MessageAnswer::No));
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{231});
    ui::ModalScript script;
    script.Then("777", [](QDialog& d) { d.done(5); });
    EXPECT_EQ(run(), 5);
    EXPECT_TRUE(script.Problems().empty());
}

// A box naming a long path wraps it inside the box: its folder names of 150 letters with neither
// a blank nor a hyphen, and its archive folder of numbers, are all on screen, none cut at the
// box's right edge, and the text reads as given.
TEST(ModalDialogs, ALongPathInABoxWrapsInsideIt) {
    App();
    const std::string path = "/srv/" + std::string(150, 'n') + "/" + std::string(150, 'r') + "/" + std::string(150, 'g') +
                             "/Archives/00408C000001_1/2026-03-01-12-00/00408C000001_1.pqz";
    const std::string text = "The database " + path + " cannot be opened at this path: the path of its index file is " +
                             std::to_string(path.size()) + " bytes long.";
    ui::ModalScript script(VIGIL_BINARY_DIR "/shots/ui");
    script.Then("message57383", [&](QDialog& d) {
        auto* label = d.findChild<QLabel*>("qt_msgbox_label");
        ASSERT_TRUE(label);
        QString shown = label->text();
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown.toStdString(), text) << "the text reads as given";
        const QRect inBox = label->geometry();
        EXPECT_GE(inBox.left(), 0);
        EXPECT_LE(inBox.right(), d.width());
        // The lines the label draws at its width are no wider than it.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, inBox.width(), 100000),
                                                                 Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), inBox.width());
        EXPECT_LE(needed.height(), inBox.height()) << "every line of the text is inside the label";
        d.accept();
    });
    ui::QtMessagePresenter presenter("Test");
    presenter.Present(57383, text, MessageButtons::Error);
    EXPECT_TRUE(script.Done());
}

// The break points that let a long path wrap change nothing a person reads or copies: Ctrl+C
// copies the text as given (a path copied from a box opens that path), a text without blanks in
// Japanese or of composed emoji keeps every letter whole, and rich text keeps its tags.
TEST(ModalDialogs, BreakPointsInABoxLeaveItsTextAsGiven) {
    App();
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl
    const std::string accented = "e\xCC\x81";  // e and a combining acute accent
    std::string emoji, letters, japanese;
    for (int i = 0; i < 30; ++i) emoji += family + "\xE2\x9D\xA4\xEF\xB8\x8F";  // and a red heart with its selector
    for (int i = 0; i < 60; ++i) letters += accented;
    for (int i = 0; i < 30; ++i) japanese += "\xE3\x82\xA2\xE3\x83\xBC\xE3\x82\xAB\xE3\x82\xA4\xE3\x83\x96";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"path", "The file /srv/" + std::string(120, 'x') + "/2026-03-01/waveout.wav could not be written."},
        {"url", "See https://example.org/help/" + std::string(60, 'a') + "?q=1 for more."},
        {"japanese", japanese},
        {"emoji", emoji},
        {"accents", letters},
        {"rich", "<b>Bold</b> and <a href=\"https://example.org/a/b\">a link</a> " + std::string(80, 'z')},
    };
    auto graphemes = [](const QString& text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        int n = 0;
        while (finder.toNextBoundary() > 0) ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString given = QString::fromStdString(c.text);
        ui::ModalScript script;
        script.Then("message57372", [&](QDialog& d) {
            const QString shown = d.findChild<QLabel*>("qt_msgbox_label")->text();
            QString read = shown;
            read.remove(QChar(0x200B));
            EXPECT_EQ(read, given);
            EXPECT_EQ(graphemes(shown), graphemes(given) + shown.count(QChar(0x200B))) << "a letter split in two";
            if (std::string(c.name) == "rich") EXPECT_EQ(shown, given);
            if (std::string(c.name) == "path") EXPECT_GT(shown.count(QChar(0x200B)), 0) << "the path can wrap";
            // The whole text selected and copied, as a person does with the mouse and Ctrl+C.
            auto* label = d.findChild<QLabel*>("qt_msgbox_label");
            QGuiApplication::clipboard()->clear();
            label->setSelection(0, int(shown.size()));
            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
            QCoreApplication::sendEvent(label, &copy);
            const QString copied = QGuiApplication::clipboard()->text();
            EXPECT_EQ(copied, std::string(c.name) == "rich" ? label->selectedText() : given) << copied.toStdString();
            EXPECT_FALSE(copied.contains(QChar(0x200B)));
            d.accept();
        });
        ui::QtMessagePresenter presenter("Test");
        presenter.Present(57372, c.text, MessageButtons::Ok);
        EXPECT_TRUE(script.Done());
    }
}
