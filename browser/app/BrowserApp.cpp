#include "browser/app/BrowserApp.h"

#include <QMessageBox>
#include <cstdlib>

#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "platform/DynamicLibrary.h"

namespace {

// Message boxes of the browse window (the recorder's unattended runs and the tests record them
// instead: VIRERED_MESSAGE_LOG and VIRERED_MESSAGE_ANSWER, as for the recorder's own).
class QtPresenter : public vg::MessagePresenter {
public:
    vg::MessageAnswer Present(unsigned, const std::string& text, vg::MessageButtons buttons) override {
        const QString title = QStringLiteral("Doduduv");
        if (buttons == vg::MessageButtons::YesNo)
            return QMessageBox::question(nullptr, title, QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No) ==
                           QMessageBox::Yes
                       ? vg::MessageAnswer::Yes
                       : vg::MessageAnswer::No;
        QMessageBox::information(nullptr, title, QString::fromStdString(text));
        return vg::MessageAnswer::Ok;
    }
};

}  // namespace

CBrowserApp& CBrowserApp::Instance() {
    static CBrowserApp app;
    return app;
}

CBrowserApp::~CBrowserApp() {
    DeleteClosed();
    delete window_;
    vg::SetMessagePresenter(nullptr);
}

bool CBrowserApp::InitInstance() {
    if (state_ != 0) return state_ > 0;
    if (const char* log = std::getenv("VIRERED_MESSAGE_LOG"); log && *log) {
        const char* answer = std::getenv("VIRERED_MESSAGE_ANSWER");
        const bool no = answer && std::string(answer) == "no";
        presenter_ = std::make_unique<vg::RecordingPresenter>(no ? vg::MessageAnswer::No : vg::MessageAnswer::Yes, log);
    } else {
        presenter_ = std::make_unique<QtPresenter>();
    }
    vg::SetMessagePresenter(presenter_.get());
    programFolder_ = vg::ModuleFolder(reinterpret_cast<const void*>(&CBrowserApp::Instance));
    if (!programFolder_.empty() && programFolder_.back() != '/') programFolder_ += '/';
    if (!language_.Load(programFolder_ + vg::browser::kLanguageLibraryFile)) {
        vg::ShowBuiltInMessage("Error loading Browserl.dll");
        state_ = -1;
        return false;
    }
    vg::LanguageLibrary::SetCurrent(&language_);
    state_ = 1;
    return true;
}

CBrowserDlg* CBrowserApp::CreateWindow(CBrowserDlg* dialog) {
    window_ = dialog;
    dialog->onDestroyed = [this](CBrowserDlg* closing) {
        if (window_ == closing) window_ = nullptr;
        DeleteClosed();
        closed_ = closing;
        // Deleted once control is back in the event loop, or by the next export.
        closing->deleteLater();
    };
    if (!dialog->Create()) {
        window_ = nullptr;
        delete dialog;
        return nullptr;
    }
    return dialog;
}

void CBrowserApp::DeleteClosed() {
    if (!closed_) return;
    // A pending deleteLater of an object that is deleted now is dropped by Qt.
    CBrowserDlg* closed = closed_;
    closed_ = nullptr;
    closed->onDestroyed = nullptr;
    delete closed;
}
