#include "common/ui/ModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QPixmap>
#include <QPointer>
#include <QWindow>
#include <mutex>
#include <optional>

#include "common/ui/HeldKeyShield.h"
#include "common/ui/UiProcessState.h"
#include "common/ui/WindowSystemState.h"

namespace vg::ui {

namespace {
// A dialog whose owner is not on the screen yet (a password prompt before the main window
// shows) would open over the owner's unshown corner: it opens in the middle of the screen,
// where the user looks, instead.
void CentreWhileOwnerHidden(QDialog& dialog) {
    QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if ((owner && owner->isVisible()) || dialog.testAttribute(Qt::WA_Moved)) return;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    if (!dialog.testAttribute(Qt::WA_Resized)) dialog.adjustSize();
    QRect frame(QPoint(0, 0), dialog.size());
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
}

bool Showing(const QWidget* window) { return window && window->isVisible() && !window->isMinimized(); }

// Makes a window transient for another one when it is shown: the show event comes just before
// its window is mapped, after Qt has taken a transient parent from the window's parent widget.
class InFrontOf : public QObject {
public:
    InFrontOf(QWidget& window, QWidget* front) : window_(window), front_(front) { window_.installEventFilter(this); }
    ~InFrontOf() override { window_.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == &window_ && e->type() == QEvent::Show && front_ && front_ != &window_)
            if (QWindow* window = window_.windowHandle()) window->setTransientParent(front_->windowHandle());
        return false;
    }

private:
    QWidget& window_;
    QPointer<QWidget> front_;
};

// A window that is not modal but opens at the operator's key and closes at it (the browse
// window: Return on Browse, Escape in it) is a turn of the held-key shield as it shows and as it
// hides, as a modal dialog is in RunModal: the key's repeats act neither in it nor, once it
// closed, in the window under it (Escape held would ask the main window's exit question).
class KeyTurnsAtShowAndHide : public QObject {
public:
    explicit KeyTurnsAtShowAndHide(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent() && (e->type() == QEvent::Show || e->type() == QEvent::Hide)) ShieldKeysHeldNow();
        return false;
    }
};

// Whether the program holds the keyboard, as the window system says now. Where it names nobody
// (right after a box closed, until the window manager or our own hand-back gives the keyboard
// on; but also while a program the X server does not see has it, a native Wayland program
// beside this one on XWayland) or cannot say, Qt's state decides: nobody is not taken as ours,
// which would take the keyboard from such a program.
bool ProgramHasKeyboard() {
    switch (KeyboardHolderNow()) {
        case KeyboardHolder::Program:
            return true;
        case KeyboardHolder::AnotherProgram:
            return false;
        case KeyboardHolder::Nobody:
        case KeyboardHolder::Unknown:
            break;
    }
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Takes, at the moment the dialog's window starts to go (before it is unmapped), whether the
// program has the keyboard. After the close the X server no longer names the closed window (the
// keyboard is with nobody or with the window manager's choice), and Qt's own state may still
// say active long after the operator turned to another program: a dialog that closes by itself
// at the end of work that kept the window thread busy closes before the focus events of that
// turn are read.
class KeyboardAtClose : public QObject {
public:
    explicit KeyboardAtClose(QDialog& dialog) : dialog_(dialog) { dialog_.installEventFilter(this); }
    ~KeyboardAtClose() override { dialog_.removeEventFilter(this); }
    // The answer taken when the window went, or asked now when it never showed on the screen.
    bool ProgramHadIt() const { return taken_ ? *taken_ : ProgramHasKeyboard(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != &dialog_ || e->type() != QEvent::Show) return false;
        QWindow* window = dialog_.windowHandle();
        if (!window || window == watched_) return false;
        watched_ = window;
        // visibleChanged comes before the platform window is hidden.
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) taken_ = ProgramHasKeyboard();
        });
        return false;
    }

private:
    QDialog& dialog_;
    QPointer<QWindow> watched_;
    std::optional<bool> taken_;
};

// When a box or dialog closes, a window manager hands the keyboard to a window of its own choice
// (openbox takes the last one it focused, often the recorder's main window, and stacks it over
// the full-screen browse window). The window the dialog was opened in front of gets it back, in
// front; when that closed meanwhile, the window now in front. A modal dialog still open takes
// every input, so it is the one to have the keyboard. A dialog that closes itself right after
// its box gives the keyboard on in turn, to its own front window. Only when the program had the
// keyboard as the dialog went: a dialog that closes while the operator works in another program
// (closed from a taskbar, or by itself) leaves the keyboard there.
void GiveKeyboardBack(QWidget* front, const QDialog& closed, bool programHadKeyboard) {
    if (!programHadKeyboard) return;
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* target = modal != &closed && Showing(modal) ? modal : front;
    if (!Showing(target) || target == &closed) target = FrontWindow(&closed);
    if (!target) return;
    target->raise();
    target->activateWindow();
}
}  // namespace

QWidget* FrontWindow(const QWidget* except) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != except && Showing(modal)) return modal;
    QWidget* active = QApplication::activeWindow();
    if (active != except && Showing(active)) return active;
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w == except || !Showing(w) || (type != Qt::Window && type != Qt::Dialog)) continue;
        if (w->isFullScreen()) return w;  // it covers every other window
        if (!shown) shown = w;
    }
    return shown;
}

void OpenInFrontOf(QWidget& window, QWidget* front) {
    if (!front) front = FrontWindow(&window);
    if (front) (new InFrontOf(window, front->window()))->setParent(&window);  // it goes with the window
    new KeyTurnsAtShowAndHide(window);
}

int RunModal(QDialog& dialog, QWidget* owner) {
    // An open modal dialog takes every input: a box opened meanwhile (a queued result, a box
    // from a box) goes in front of it whatever owner it was given.
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* front = modal != &dialog && Showing(modal) ? modal : owner ? owner->window() : nullptr;
    if (!Showing(front)) {
        QWidget* parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
        front = Showing(parent) ? parent : FrontWindow(&dialog);
    }
    InFrontOf inFront(dialog, front);
    KeyboardAtClose keyboard(dialog);
    CentreWhileOwnerHidden(dialog);
    ModalHandler handler;
    {
        auto& state = UiProcessState::Get();
        std::lock_guard lock(state.modalMutex);
        handler = state.modalHandler;  // a copy: the handler may open nested dialogs
    }
    QPointer<QWidget> gaveKeyboard = front;
    // A key held as the dialog opens (the press that opened it) acts in it only once struck
    // again; one held as it closes (the key that closed it) does not act in the window under it.
    ShieldKeysHeldNow();
    const int result = handler ? handler(dialog) : dialog.exec();
    ShieldKeysHeldNow();
    GiveKeyboardBack(gaveKeyboard, dialog, keyboard.ProgramHadIt());
    return result;
}

ModalHandler SetModalHandler(ModalHandler handler) {
    auto& state = UiProcessState::Get();
    std::lock_guard lock(state.modalMutex);
    std::swap(state.modalHandler, handler);
    return handler;
}

bool SaveShot(QWidget& widget, const std::string& folder, const std::string& name) {
    if (folder.empty()) return false;
    QDir().mkpath(QString::fromStdString(folder));
    QApplication::processEvents();
    return widget.grab().save(QString::fromStdString(folder + "/" + name + ".png"), "PNG");
}

ModalScript::ModalScript(std::string shotFolder) : shotFolder_(std::move(shotFolder)) {
    previous_ = SetModalHandler([this](QDialog& d) { return Run(d); });
}

ModalScript::~ModalScript() { SetModalHandler(std::move(previous_)); }

ModalScript& ModalScript::Then(const std::string& objectName, Step step) {
    steps_.emplace_back(objectName, std::move(step));
    return *this;
}

int ModalScript::Run(QDialog& dialog) {
    const std::string name = dialog.objectName().toStdString();
    opened_.push_back(name);
    dialog.setResult(QDialog::Rejected);
    if (steps_.empty()) {
        problems_.push_back("unexpected dialog " + name);
        return QDialog::Rejected;
    }
    auto [expected, step] = std::move(steps_.front());
    steps_.pop_front();
    if (expected != name) {
        problems_.push_back("dialog " + name + " opened where " + expected + " was expected");
        return QDialog::Rejected;
    }
    dialog.setModal(true);
    dialog.show();
    QApplication::processEvents();
    if (!shotFolder_.empty()) SaveShot(dialog, shotFolder_, name);
    step(dialog);
    QApplication::processEvents();
    if (dialog.isVisible()) {
        problems_.push_back("dialog " + name + " was left open");
        dialog.reject();
    }
    return dialog.result();
}

bool ClickControl(QWidget& parent, int controlId) {
    auto* button = Control<QAbstractButton>(parent, controlId);
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
}

}  // namespace vg::ui
