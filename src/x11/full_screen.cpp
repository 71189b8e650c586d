// Full screen on an X desktop that changes under the program: a window manager may come or go
// while the window is full screen, and the screen may change its size (RandR).
//
// freeglut decides once, at glutInit, whether a window manager is there and uses that answer
// for ever: without one it sizes the window to the screen size it read then, with one it only
// asks the manager. So the window host makes the window full screen itself, deciding each time
// by whether a window manager keeps the window now, read afresh from the server:
// - kept: the window manager's full-screen state (_NET_WM_STATE_FULLSCREEN), asked again when
//   a manager takes the window over;
// - not kept: the window covers the root window, and is moved and sized again whenever the
//   screen changes its size. Its _NET_WM_STATE property then says full screen, so a manager
//   that arrives takes it over as a full-screen window, without a frame. A manager that is
//   ending may still get the request, and answer nothing: it lets the window go first and ends
//   a moment later. So the window's real geometry is read again at every redisplay tick until
//   the window covers the screen.
//
// The event hooks run while Xlib reads events with the display lock held: they make no Xlib
// call, only note what happened for x11_follow_screen, which the redisplay timer calls
// on the window thread.
#include "x11/full_screen.h"

#include <atomic>

#include "x11/window_system.h"

#include <X11/Xatom.h>
// Xlibint.h (for XESetWireToEvent) defines min and max as macros: it comes last.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vorlix {

namespace {

using wire_to_event = Bool (*)(Display*, XEvent*, xEvent*);

// What the hooks saw since x11_follow_screen last looked.
enum screen_news_bits : uint32_t {
    news_screen_resized = 1u, // the root window changed its size
    news_reparented     = 2u, // a window manager framed the window or let it go
    news_manager_check  = 4u, // _NET_SUPPORTING_WM_CHECK on the root was set or deleted
};

// Set by the event hooks (window thread, inside Xlib), taken by x11_follow_screen
// (window thread). Atomic because a hook runs on whichever thread reads the connection.
std::atomic<uint32_t> screen_news{0};
// 1 once the window was handed back to the root window by a manager that went away (or was
// killed, when the server hands it back), 0 again once a manager frames it or announces itself.
// Written by the hooks; read by x11_follow_screen and the full-screen calls (window
// thread).
std::atomic<int32_t> released_by_manager{0};
// The window's parent window: the root, or a manager's frame. Written by the reparent hook and
// at install; read on the window thread.
std::atomic<Window> window_parent{0};

// Window thread, from x11_install_screen_follower on. The hooks read window and root, which are
// set before the hooks go in (XESetWireToEvent takes the display lock the hooks run under).
Display* display            = nullptr;
Window window               = 0;
Window root                 = 0;
Atom wm_state_atom          = 0;     // _NET_WM_STATE
Atom fullscreen_atom        = 0;     // _NET_WM_STATE_FULLSCREEN
Atom manager_check_atom     = 0;     // _NET_SUPPORTING_WM_CHECK
bool full_screen            = false; // the window host has made the window full screen
bool settling               = false; // full screen is not known to hold since the last news
int32_t looks_left          = 0;     // while settling: redisplay ticks before giving up
bool managed_when_last_seen = false; // a window manager kept the window at the last look

wire_to_event previous_configure = nullptr;
wire_to_event previous_reparent  = nullptr;
wire_to_event previous_property  = nullptr;

Bool configure_hook(Display* d, XEvent* out, xEvent* wire) {
    const Bool keep = previous_configure(d, out, wire);
    if (keep && out->xconfigure.window == root) screen_news.fetch_or(news_screen_resized);
    // A size that another client sent (any client may send any window this event) is not the
    // window's: freeglut would hand it to the reshape callback as the size to draw for. Only
    // the server's own reports are kept; a manager's sent ones only repeat the size and tell
    // the position, which nothing here uses.
    if (keep && out->xconfigure.window == window && out->xconfigure.send_event) return False;
    return keep;
}

Bool reparent_hook(Display* d, XEvent* out, xEvent* wire) {
    const Bool keep = previous_reparent(d, out, wire);
    if (keep && out->xreparent.window == window) {
        window_parent.store(out->xreparent.parent);
        released_by_manager.store(out->xreparent.parent == root ? 1 : 0);
        screen_news.fetch_or(news_reparented);
    }
    return keep;
}

Bool property_hook(Display* d, XEvent* out, xEvent* wire) {
    const Bool keep = previous_property(d, out, wire);
    if (keep && out->xproperty.window == root && out->xproperty.atom == manager_check_atom) {
        if (out->xproperty.state == PropertyNewValue) released_by_manager.store(0);
        screen_news.fetch_or(news_manager_check);
    }
    return keep;
}

// About ten seconds of redisplay ticks: long enough for a manager to end, short enough that a
// manager which keeps the window off the screen's corner (without announcing itself) does not
// have it asked again for ever.
constexpr int32_t settle_looks = 600;

// The window that the root's _NET_SUPPORTING_WM_CHECK names, if it is still there (a manager
// that was killed leaves the property behind); 0 otherwise.
Window announcing_window() {
    Atom type           = None;
    int format          = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named        = 0;
    if (XGetWindowProperty(display, root, manager_check_atom, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
        named = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    if (named == 0) return 0;
    // Among the root's children: asked of a window that is gone, the server would answer with
    // an error.
    Window tree_root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    bool there     = false;
    if (XQueryTree(display, root, &tree_root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !there; ++i) there = children[i] == named;
        if (children != nullptr) XFree(children);
    }
    return there ? named : 0;
}

// A window manager keeps the window now: one announces itself, and it has not let the window
// go (a manager does so before it ends).
bool manager_keeps_window() {
    return released_by_manager.load() == 0 && announcing_window() != 0;
}

void ask_window_manager(bool full) {
    XEvent e{};
    e.xclient.type         = ClientMessage;
    e.xclient.window       = window;
    e.xclient.message_type = wm_state_atom;
    e.xclient.format       = 32;
    e.xclient.data.l[0]    = full ? 1 : 0; // add or remove, never toggle
    e.xclient.data.l[1]    = static_cast<long>(fullscreen_atom);
    e.xclient.data.l[3]    = 1; // asked by an ordinary application
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
}

// What a window manager reads when it takes the window over.
void write_state_property(bool full) {
    if (full) {
        const unsigned long state = fullscreen_atom;
        XChangeProperty(display, window, wm_state_atom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&state), 1);
    } else {
        XDeleteProperty(display, window, wm_state_atom);
    }
}

// Moves and sizes the unmanaged window over the whole screen, at its size now; true when it
// covered the screen already. (The window's own size is read with XGetWindowAttributes: a read
// of it with XGetGeometry on this connection is taken for the GL driver's, x11/gl_backend.cpp.)
bool cover_screen() {
    Window ignored_root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int screen_w = 0, screen_h = 0, border = 0, depth = 0;
    XWindowAttributes own{};
    if (!XGetGeometry(display, root, &ignored_root, &x, &y, &screen_w, &screen_h, &border,
                      &depth) ||
        !XGetWindowAttributes(display, window, &own) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
        return false;
    }
    const bool covering = x == 0 && y == 0 && own.width == static_cast<int>(screen_w) &&
                          own.height == static_cast<int>(screen_h);
    if (!covering) XMoveResizeWindow(display, window, 0, 0, screen_w, screen_h);
    write_state_property(true);
    XFlush(display);
    return covering;
}

// One look while full screen; true once full screen holds as the desk is now. A manager that
// has just taken the window over (framed it anew) is told what the window is.
bool settle_full_screen(bool reframed) {
    if (!manager_keeps_window()) {
        managed_when_last_seen = false;
        return cover_screen();
    }
    if (!managed_when_last_seen || reframed) {
        // A manager that has not framed the window yet reads the property when it does.
        if (window_parent.load() == root) write_state_property(true);
        ask_window_manager(true);
    }
    managed_when_last_seen = true;
    return true; // the manager follows the screen itself
}

void start_settling(bool reframed) {
    settling   = !settle_full_screen(reframed);
    looks_left = settle_looks;
}

} // namespace

void x11_install_screen_follower(Display* d, Window w) {
    if (d == nullptr || w == 0) return;
    display            = d;
    window             = w;
    root               = DefaultRootWindow(d);
    wm_state_atom      = XInternAtom(d, "_NET_WM_STATE", False);
    fullscreen_atom    = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    manager_check_atom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);

    Window tree_root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &tree_root, &parent, &children, &count)) {
        window_parent.store(parent);
        if (children) XFree(children);
    }

    previous_configure = XESetWireToEvent(d, ConfigureNotify, configure_hook);
    previous_reparent  = XESetWireToEvent(d, ReparentNotify, reparent_hook);
    previous_property  = XESetWireToEvent(d, PropertyNotify, property_hook);
    // The root's size changes and a manager's arrival; the reparenting of the window. Added to
    // whatever this connection already asked for.
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    XSelectInput(d, root, a.your_event_mask | StructureNotifyMask | PropertyChangeMask);
    XGetWindowAttributes(d, w, &a);
    XSelectInput(d, w, a.your_event_mask | StructureNotifyMask);
}

void x11_enter_full_screen() {
    if (display == nullptr) return;
    full_screen            = true;
    managed_when_last_seen = false;
    start_settling(false);
}

void x11_leave_full_screen() {
    if (display == nullptr) return;
    full_screen = false;
    settling    = false;
    if (manager_keeps_window()) {
        ask_window_manager(false);
    } else {
        write_state_property(false);
        XFlush(display);
    }
}

bool x11_full_screen() {
    return full_screen;
}

void x11_follow_screen() {
    if (display == nullptr) return;
    const uint32_t news = screen_news.exchange(0);
    if (!full_screen) return;
    if (news != 0) {
        start_settling((news & news_reparented) != 0);
    } else if (settling) {
        settling = !settle_full_screen(false) && --looks_left > 0;
    }
}

} // namespace vorlix
