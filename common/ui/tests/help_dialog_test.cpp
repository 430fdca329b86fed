/*
 * Tests the help requests that HelpDialog and CPvHelpPropPage send for F1, menu help, hit tests,
 * right clicks and the "?" context help mode. SetUp installs a help handler that records each
 * HelpRequest and returns 7, and each test drives one of these paths and then checks the recorded
 * context, control id, command and help file. TearDown removes the handler before the next test
 * runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <vector>

#include "common/ui/tests/UiTestApp.h"
#include "common/ui/ContextHelpMode.h"
#include "common/ui/HelpDialog.h"

using namespace vg::ui;

namespace {

using vg::ui::test::App;

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        requests.clear();
        SetHelpFile("/opt/vigilor/Vigilor.hlp");
        // The 7 comes back out of OnContextMenu, so the right-click test can tell that the
        // handler's answer was passed through.
        SetHelpHandler([this](const HelpRequest& r) {
            requests.push_back(r);
            return 7;
        });
    }
    // The handler captures this, so it must go before the fixture does; otherwise a later help
    // call would push into a destroyed vector.
    void TearDown() override { SetHelpHandler(nullptr); }
    std::vector<HelpRequest> requests;
};

// The object name carries the control id as a number, and the requests report it as controlId, so
// 1005 here shows up as controlId 1005.
QCheckBox* AddControl(QWidget* parent, int id, QRect geometry) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::number(id));
    box->setGeometry(geometry);
    return box;
}

TEST_F(HelpTest, F1OnAControlAsksForControlShiftedPlusTemplate) {
    HelpDialog dialog(146, nullptr);
    QCheckBox* box = AddControl(&dialog, 1005, {10, 10, 80, 20});
    ASSERT_TRUE(dialog.OnHelpInfo({HelpInfo::Window, box}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].context, 65863826u);  // (1005 << 16) + 146
    EXPECT_EQ(requests[0].controlId, 1005);
    EXPECT_EQ(requests[0].command, HelpCommand::WmHelp);
    EXPECT_EQ(requests[0].helpFile, "/opt/vigilor/Vigilor.hlp");

    // The F1 key on the focused control takes the same road.
    dialog.show();
    // The dialog must be shown and the box focused, since F1 asks for the focused control: the
    // same 65863826 is expected again.
    box->setFocus();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &f1);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].context, 65863826u);
}

TEST_F(HelpTest, MenuHelpGoesToTheFrameworkInADialogAndIsSwallowedInAPage) {
    HelpDialog dialog(146, nullptr);
    CPvHelpPropPage page(146, 0);
    // Neither path calls the handler: the dialog answers false and leaves menu help to the
    // framework, while the page answers true and swallows it.
    EXPECT_FALSE(dialog.OnHelpInfo({HelpInfo::MenuItem, nullptr}));
    EXPECT_TRUE(page.OnHelpInfo({HelpInfo::MenuItem, nullptr}));
    EXPECT_TRUE(requests.empty());
}

TEST_F(HelpTest, HitTestAsksForTheChildsOwnContextOrNothingWithoutHelpId) {
    HelpDialog dialog(146, nullptr);
    dialog.resize(200, 100);
    QCheckBox* box = AddControl(&dialog, 1005, {10, 10, 80, 20});
    // An id set on the child replaces the shifted formula: the hit test asks for 4242 and returns
    // -2.
    SetWindowContextHelpId(box, 4242);
    EXPECT_EQ(dialog.OnHelpHitTest({20, 15}), -2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].context, 4242u);
    EXPECT_EQ(requests[0].controlId, 1005);

    // Built without a template id, the dialog asks nothing for the same child and its hit test
    // returns 0.
    HelpDialog noHelp(nullptr);
    noHelp.resize(200, 100);
    AddControl(&noHelp, 1005, {10, 10, 80, 20});
    EXPECT_EQ(noHelp.OnHelpHitTest({20, 15}), 0);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(HelpTest, RightClickOnAPageAsksForTheBareControlIdEvenOfHiddenControls) {
    CPvHelpPropPage page(146, 0);
    page.resize(200, 100);
    page.show();
    QCheckBox* box = AddControl(&page, 1005, {10, 10, 80, 20});
    // Hidden on purpose: the page still finds the control under (20, 15) and asks for its bare id,
    // 1005.
    box->hide();
    EXPECT_EQ(page.OnContextMenu(&page, page.mapToGlobal(QPoint(20, 15))), 7);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, HelpCommand::ContextMenu);
    EXPECT_EQ(requests[0].context, 1005u);

    // Clicked on a control directly.
    auto* button = new QPushButton(&page);
    button->setObjectName("1010");
    button->setGeometry(100, 10, 50, 20);
    page.OnContextMenu(button, page.mapToGlobal(QPoint(110, 15)));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].context, 1010u);

    // Outside the client area: default handling, no help.
    EXPECT_EQ(page.OnContextMenu(&page, page.mapToGlobal(QPoint(-5, 15))), 0);
    EXPECT_EQ(requests.size(), 2u);
}

}  // namespace

namespace {
void ClickAt(QWidget* w, QPoint at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Only the press holds the left button, as a real mouse does, so QPushButton sees a full
        // click and emits clicked.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}
}  // namespace

// The "?" button: the next click asks for the clicked control's help and still works the control;
// Escape leaves the mode without asking; either way the click after is an ordinary one.
TEST_F(HelpTest, ContextHelpModeAsksForTheClickedControlAndLeavesTheClickAlone) {
    HelpDialog dialog(102, nullptr);
    auto* browse = new QPushButton("Browse", &dialog);
    browse->setObjectName("1007");
    browse->setGeometry(10, 10, 80, 24);
    SetWindowContextHelpId(browse, 4711);
    int clicks = 0;
    QObject::connect(browse, &QPushButton::clicked, [&] { ++clicks; });
    dialog.show();

    EnterContextHelpMode();
    EXPECT_TRUE(InContextHelpMode());
    // This click ends the mode, asks for 4711 with control 1007, and still counts as a click.
    ClickAt(browse, {40, 12});
    EXPECT_FALSE(InContextHelpMode());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].controlId, 1007);
    EXPECT_EQ(requests[0].context, 4711u);
    EXPECT_EQ(clicks, 1);
    ClickAt(browse, {40, 12});
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(clicks, 2);

    EnterContextHelpMode();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes to the button rather than the dialog and leaves the mode with no request, so the
    // next click only raises the count to 3.
    QApplication::sendEvent(browse, &escape);
    EXPECT_FALSE(InContextHelpMode());
    ClickAt(browse, {40, 12});
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(clicks, 3);
}
