#pragma once
// Pieces of the device, layout and network tests: Steward's texts, waiting for work that runs
// off the window thread, and a recording stand-in for the "ip" program.
#include <sys/stat.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/LanguageLibrary.h"
#include "platform/tests/TempFolder.h"
#include "steward/core/tests/StewardTestSupport.h"

namespace steward::test {

using stest::App;

// "Stewardl.dll" as the current language library for the life of the object.
class StewardTexts {
public:
    StewardTexts() {
        language_.Load(std::string(VIGIL_PROGRAM_DIR) + "/Stewardl.dll");
        vg::LanguageLibrary::SetCurrent(&language_);
    }
    ~StewardTexts() { vg::LanguageLibrary::SetCurrent(nullptr); }
    bool Loaded() const { return language_.IsLoaded(); }

private:
    vg::LanguageLibrary language_;
};

// Runs the window thread's events until done() holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using stest::ShotFolder;

// A stand-in for "ip": appends its arguments to a log, then runs body (exit status, sleep...).
class StandIn {
public:
    explicit StandIn(const std::string& body) {
        log_ = folder_ / "calls.log";
        program_ = folder_ / "ip";
        std::ofstream(program_) << "#!/bin/sh\necho \"$*\" >> '" << log_ << "'\n" << body << "\n";
        ::chmod(program_.c_str(), 0755);
    }
    const std::string& Program() const { return program_; }
    std::string Calls() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Note(const std::string& line) const { std::ofstream(log_, std::ios::app) << line << "\n"; }

private:
    vg::test::TempFolder folder_;
    std::string log_, program_;
};

}  // namespace steward::test
