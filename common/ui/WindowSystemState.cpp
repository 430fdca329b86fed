#include "common/ui/WindowSystemState.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <set>
#include <xcb/xcb.h>

namespace vg::ui {

namespace {

KeyboardHolderProbe& Probe() {
    static KeyboardHolderProbe probe;
    return probe;
}

xcb_connection_t* Connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The reply to a request, null when the server refused it. A refusal comes back here instead of
// going to Qt's event queue, which would log it as an error of the program: asking about a
// window that went meanwhile (a box just closed) is expected.
template <class T, class Cookie>
Reply<T> Ask(xcb_connection_t* c, Cookie cookie, T* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> answer(reply(c, cookie, &error), &std::free);
    std::free(error);
    return answer;
}

xcb_window_t Parent(xcb_connection_t* c, xcb_window_t window) {
    auto tree = Ask(c, xcb_query_tree(c, window), &xcb_query_tree_reply);
    return tree ? tree->parent : XCB_NONE;
}

// The client the window manager names as active (EWMH _NET_ACTIVE_WINDOW on the root); nullopt
// when no window manager keeps that property (a bare server).
std::optional<xcb_window_t> ActiveClient(xcb_connection_t* c, xcb_window_t root) {
    static const char kName[] = "_NET_ACTIVE_WINDOW";
    auto atom = Ask(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), &xcb_intern_atom_reply);
    if (!atom || atom->atom == XCB_NONE) return std::nullopt;
    auto property = Ask(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), &xcb_get_property_reply);
    if (!property || property->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(property.get()) < 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
}

bool Viewable(xcb_connection_t* c, xcb_window_t window) {
    auto attributes = Ask(c, xcb_get_window_attributes(c, window), &xcb_get_window_attributes_reply);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

KeyboardHolderProbe SetKeyboardHolderProbe(KeyboardHolderProbe probe) {
    std::swap(Probe(), probe);
    return probe;
}

KeyboardHolder KeyboardHolderNow() {
    if (Probe()) return Probe()();
    xcb_connection_t* c = Connection();
    if (!c || xcb_connection_has_error(c)) return KeyboardHolder::Unknown;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto focus = Ask(c, xcb_get_input_focus(c), &xcb_get_input_focus_reply);
    if (!screen || !focus) return KeyboardHolder::Unknown;
    const xcb_window_t root = screen->root;
    if (focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
        return KeyboardHolder::Nobody;
    std::set<xcb_window_t> ours;
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle()) ours.insert(xcb_window_t(window->winId()));
    // The focus may sit in a window inside one of ours; a window manager's frame holds ours.
    for (xcb_window_t w = focus->focus; w != XCB_NONE && w != root; w = Parent(c, w))
        if (ours.count(w)) return KeyboardHolder::Program;
    // Not in our windows: another program's, or the window manager's own (its frame of a window
    // that is going, the window it gives the keyboard to when no client has it). A window
    // manager names the client it made active; a bare server has no window of its own.
    const std::optional<xcb_window_t> active = ActiveClient(c, root);
    if (!active) return KeyboardHolder::AnotherProgram;
    if (ours.count(*active)) {
        // The window manager's word holds only while the keyboard is in the frame around that
        // window: it takes in a focus change some time after the server made it, and never one
        // that a program made by itself, so the keyboard may already be with another program.
        const auto topLevel = [&](xcb_window_t w) {
            for (xcb_window_t up = Parent(c, w); up != XCB_NONE && up != root; up = Parent(c, up)) w = up;
            return w;
        };
        const xcb_window_t focusTop = topLevel(focus->focus);
        if (focusTop == topLevel(*active)) return KeyboardHolder::Program;
        return Viewable(c, focusTop) ? KeyboardHolder::AnotherProgram : KeyboardHolder::Nobody;
    }
    // The window manager may not have taken in a close yet: it still names a box of ours that
    // is gone (or going) while the keyboard is with the box's frame.
    return *active != XCB_NONE && Viewable(c, *active) ? KeyboardHolder::AnotherProgram : KeyboardHolder::Nobody;
}

std::optional<bool> KeyDownNow(quint32 nativeScanCode) {
    xcb_connection_t* c = Connection();
    if (!c || xcb_connection_has_error(c) || nativeScanCode == 0 || nativeScanCode > 255) return std::nullopt;
    auto keymap = Ask(c, xcb_query_keymap(c), &xcb_query_keymap_reply);
    if (!keymap) return std::nullopt;
    return (keymap->keys[nativeScanCode / 8] >> (nativeScanCode % 8)) & 1;
}

}  // namespace vg::ui
