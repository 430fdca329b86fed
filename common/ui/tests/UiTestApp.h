#pragma once
// The one application object of the ui tests, whatever file a test is in.
#include <QApplication>

namespace vg::ui::test {

// Made once and never destroyed: tearing Qt down during static destruction is not safe.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace vg::ui::test
