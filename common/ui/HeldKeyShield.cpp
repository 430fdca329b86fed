#include "common/ui/HeldKeyShield.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "common/ui/UiProcessState.h"
#include "platform/DynamicLibrary.h"

namespace vg::ui {

namespace {

// A key by the window system's code for it; an event without one by Qt's key.
quint64 KeyId(const QKeyEvent& e) {
    return e.nativeScanCode() != 0 ? quint64(e.nativeScanCode()) : (quint64(1) << 32) | quint32(e.key());
}

}  // namespace

void ShieldKeysHeldNow() {
    if (QCoreApplication::instance()) HeldKeyShield::Get().NewTurn();
}

HeldKeyShield& HeldKeyShield::Get() {
    // One per process: every copy of common/ui (the program's, the playback library's, a
    // driver's) turns the same shield, so one filter sees each key event once. The copy that
    // makes it stays mapped, as the application calls its filter and deletes it at the end,
    // whichever library is unloaded meanwhile.
    QObject*& shield = UiProcessState::Get().heldKeyShield;
    if (!shield) {
        KeepModuleLoaded(reinterpret_cast<const void*>(&ShieldKeysHeldNow));
        shield = new HeldKeyShield(QCoreApplication::instance());
    }
    return *static_cast<HeldKeyShield*>(shield);
}

HeldKeyShield::HeldKeyShield(QObject* parent) : QObject(parent) { parent->installEventFilter(this); }

HeldKeyShield::~HeldKeyShield() {
    QObject*& shield = UiProcessState::Get().heldKeyShield;
    if (shield == this) shield = nullptr;
}

void HeldKeyShield::NewTurn() {
    // The keys struck so far are from before now; one that still sends (or whose events are
    // still on their way) shows itself by a release or a repeat before it is struck again. The
    // event being handed on as the turn comes (the press that opened a box) keeps its answer.
    for (auto& [id, key] : keys_) key.struck = false;
}

bool HeldKeyShield::Repeat(const QKeyEvent& press, const Key& key) const {
    return press.isAutoRepeat() ||
           (key.lastWasRelease && key.releasedAt != 0 && press.timestamp() == key.releasedAt);
}

bool HeldKeyShield::Passes(const QKeyEvent& e, Key& key) {
    if (e.type() == QEvent::KeyRelease) {
        // A release of a key not struck since the turn: the key was down before it.
        if (!key.struck) key.shielded = true;
        key.lastWasRelease = true;
        key.releasedAt = e.timestamp();
    } else if (!Repeat(e, key)) {
        key.shielded = false;  // struck (again): the key's own from here
        key.struck = true;
    } else if (!key.struck) {
        key.shielded = true;   // a hold that began before the turn
    }
    // The override comes first and its press may never follow (a short-cut takes it): it
    // decides as the press does, and the press finds the same. Only the press ends the pairing
    // of a repeat with its release.
    if (e.type() == QEvent::KeyPress) key.lastWasRelease = false;
    return !key.shielded;
}

bool HeldKeyShield::eventFilter(QObject*, QEvent* e) {
    const QEvent::Type type = e->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    // Events the program makes itself (a release handed on by OneActionPerHeldKey, a test's
    // sendEvent) are not the keyboard's. Qt asks the override of a key press from the window
    // system with an event of its own making.
    if (!e->spontaneous() && type != QEvent::ShortcutOverride) return false;
    const auto& key = *static_cast<const QKeyEvent*>(e);
    const quint64 id = KeyId(key);
    bool passes;
    if (e == decided_ && type == decidedType_ && key.timestamp() == decidedTime_ && id == decidedKey_) {
        passes = decidedPasses_;
    } else {
        passes = Passes(key, keys_[id]);
        decided_ = e;
        decidedType_ = type;
        decidedTime_ = key.timestamp();
        decidedKey_ = id;
        decidedPasses_ = passes;
    }
    if (passes) return false;
    // Kept back. An override taken means no short-cut acts on the press, which then comes as a
    // key press and is kept back in turn.
    e->accept();
    return true;
}

}  // namespace vg::ui
