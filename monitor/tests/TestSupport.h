#pragma once
// Shared pieces of the recorder tests: one QApplication, temporary folders, fixtures.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/TempFolder.h"

namespace rtest {

// Made once and never destroyed: tearing Qt down during static destruction is not safe.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "recorder_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

using TempFolder = vg::test::TempFolder;
using ScopedEnv = vg::test::ScopedEnv;

inline std::string Fixture(const std::string& name) { return std::string(VIGIL_SOURCE_DIR) + "/monitor/tests/fixtures/" + name; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace rtest
