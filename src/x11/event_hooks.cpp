// The window behaviours freeglut lacks: a close request that only asks the program to end,
// Pause, Break, Scroll Lock and Shift+Tab, the physical key behind a character, dead keys and
// the Compose key (key_lookup), stale modifiers, and a wake-up from the display thread; and
// what the screen reader support needs of the window: its keys, its focus, where it is.
//
// Close requests and wake-ups are caught by Xlib wire-to-event hooks, which run while Xlib
// reads events off the connection with the display lock held: they make no Xlib call.
// Key events are caught where freeglut looks each one up (XLookupString, wrapped below): that
// happens once per event, in order, just before freeglut's key callback, whereas the wire hooks
// run for a whole batch of events at once.
#include "x11/event_hooks.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <string>

#include "access/access.h"
#include "core/shared_flags.h"
#include "input/keyboard.h"
#include "platform/x_server.h"
#include "render/renderer.h"

#include "x11/key_lookup.h"
#include "x11/window_system.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>
// Xlibint.h (for XESetWireToEvent) defines min and max as macros: it comes last.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vorlix {

namespace {

using wire_to_event = Bool (*)(Display*, XEvent*, xEvent*);

// Written once by the window thread before the hooks go in; the XLookupString wrapper may in
// principle run on any thread, so the window is published atomically.
std::atomic<Window> main_window{0};
std::atomic<bool> wake_ready{false}; // display_name and the window are known (release)
Display* main_display = nullptr;
std::string display_name; // the window's display, for the display thread's own connection

KeyCode pause_keycode       = 0;
KeyCode scroll_lock_keycode = 0;
KeyCode control_keycodes[4] = {}; // Return, KP_Enter, BackSpace, Tab
Atom wm_protocols           = 0;
Atom wm_delete_window       = 0;
Atom frame_wake             = 0;

wire_to_event previous_client_message = nullptr;
wire_to_event previous_expose         = nullptr;
wire_to_event previous_focus_in       = nullptr;
wire_to_event previous_focus_out      = nullptr;

// The key event freeglut is handling (window thread).
int32_t event_modifiers     = 0;
bool event_from_control_key = false;
int32_t pause_code_pressed  = key_code_pause; // Pause or Break, so the release matches

int32_t glut_modifiers_of(unsigned int state) {
    int32_t m = 0;
    if (state & ShiftMask) m |= glut_modifier_shift;
    if (state & ControlMask) m |= glut_modifier_ctrl;
    if (state & Mod1Mask) m |= glut_modifier_alt;
    return m;
}

Bool client_message_hook(Display* display, XEvent* out, xEvent* wire) {
    Bool keep = previous_client_message(display, out, wire);
    if (!keep || out->xclient.window != main_window.load(std::memory_order_relaxed)) return keep;
    if (out->xclient.message_type == wm_protocols &&
        static_cast<Atom>(out->xclient.data.l[0]) == wm_delete_window) {
        // Dropped here, so freeglut never destroys the window; the display thread shuts down.
        exit_request_bits.fetch_or(1);
        return False;
    }
    if (out->xclient.message_type == frame_wake) glutPostRedisplay();
    return keep;
}

Bool expose_hook(Display* display, XEvent* out, xEvent* wire) {
    Bool keep = previous_expose(display, out, wire);
    // Unchanged frames are not drawn again, so damage to the window must ask for a draw.
    if (keep && out->xexpose.window == main_window.load(std::memory_order_relaxed)) {
        renderer_force_redraw();
    }
    return keep;
}

// The window's keyboard focus for the screen reader support; a grab by the window manager
// (while it cycles windows, say) and a move between the window's own parts change nothing.
Bool focus_hook(Display* display, XEvent* out, xEvent* wire) {
    const bool in = wire->u.u.type == FocusIn;
    Bool keep     = (in ? previous_focus_in : previous_focus_out)(display, out, wire);
    if (keep && out->xfocus.window == main_window.load(std::memory_order_relaxed) &&
        out->xfocus.mode == NotifyNormal && out->xfocus.detail != NotifyInferior &&
        out->xfocus.detail != NotifyPointer) {
        access_window_focus(in);
    }
    return keep;
}

// A key event as the screen reader's key listeners get it: the character it types when it
// types a visible one, else the keysym's name ("Return", "space", "Shift_L").
void hand_key_to_access(const XKeyEvent& event, KeySym keysym) {
    access_key key;
    key.pressed              = event.type == KeyPress;
    key.keysym               = static_cast<uint32_t>(keysym);
    key.keycode              = event.keycode;
    key.state                = event.state;
    key.time_ms              = static_cast<uint32_t>(event.time);
    const char32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
    if (character > U' ' && character != 0x7F && !(character >= 0x80 && character < 0xA0)) {
        xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), key.text, sizeof key.text);
    } else if (const char* name = XKeysymToString(keysym)) {
        std::snprintf(key.text, sizeof key.text, "%s", name);
    }
    access_key_event(key);
}

// One key event of the window: the keys freeglut never reports are sent from here, and the
// rest is rewritten to what freeglut's callbacks are to get. Returns XLookupString's result.
int key_event_seen(const XKeyEvent& event, char* buffer, int bytes, KeySym& keysym,
                   int characters) {
    const bool pressed = event.type == KeyPress;
    hand_key_to_access(event, keysym);
    event_modifiers = glut_modifiers_of(event.state);
    release_stale_modifiers(event_modifiers);
    event_from_control_key = false;
    for (KeyCode code : control_keycodes) {
        if (code != 0 && event.keycode == code) event_from_control_key = true;
    }
    if (pause_keycode != 0 && event.keycode == pause_keycode) {
        if (pressed) {
            pause_code_pressed = (event.state & ControlMask) ? key_code_break : key_code_pause;
            key_down(pause_code_pressed);
        } else {
            key_up(pause_code_pressed);
        }
        return characters;
    }
    if (scroll_lock_keycode != 0 && event.keycode == scroll_lock_keycode) {
        if (pressed) {
            key_down(key_code_scroll_lock);
        } else {
            key_up(key_code_scroll_lock);
        }
        return characters;
    }
    looked_up_key key{.pressed     = pressed,
                      .keycode     = static_cast<uint8_t>(event.keycode),
                      .keysym      = static_cast<uint32_t>(keysym),
                      .characters  = characters,
                      .character   = characters > 0 ? static_cast<uint8_t>(buffer[0]) : uint8_t{0},
                      .modifiers   = event_modifiers,
                      .control_key = event_from_control_key};
    // freeglut has no callback for ISO_Left_Tab: it arrives as Tab with Shift down.
    if (characters == 0 && keysym == XK_ISO_Left_Tab) {
        key.characters = 1;
        key.character  = 9;
    }
    const looked_up_key told = key_lookup(key);
    event_modifiers          = told.modifiers;
    if (told.characters == 0 || bytes < 1) {
        keysym = told.keysym;
        return 0;
    }
    buffer[0] = static_cast<char>(told.character);
    if (bytes > 1) buffer[1] = '\0';
    return 1;
}

} // namespace

int32_t x11_event_modifiers() {
    return event_modifiers;
}
bool x11_event_from_control_key() {
    return event_from_control_key;
}

void x11_install_window_hooks(Display* display, Window window) {
    if (display == nullptr || window == 0) return;
    main_display                 = display;
    pause_keycode                = XKeysymToKeycode(display, XK_Pause);
    scroll_lock_keycode          = XKeysymToKeycode(display, XK_Scroll_Lock);
    const KeySym control_keys[4] = {XK_Return, XK_KP_Enter, XK_BackSpace, XK_Tab};
    for (int i = 0; i < 4; i++) control_keycodes[i] = XKeysymToKeycode(display, control_keys[i]);
    wm_protocols     = XInternAtom(display, "WM_PROTOCOLS", False);
    wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    frame_wake       = XInternAtom(display, "VORLIX_FRAME_READY", False);
    Bool supported   = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);

    main_window.store(window);
    previous_client_message = XESetWireToEvent(display, ClientMessage, client_message_hook);
    previous_expose         = XESetWireToEvent(display, Expose, expose_hook);
    previous_focus_in       = XESetWireToEvent(display, FocusIn, focus_hook);
    previous_focus_out      = XESetWireToEvent(display, FocusOut, focus_hook);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        XSelectInput(display, window, attributes.your_event_mask | FocusChangeMask);
    }

    const char* name = DisplayString(display);
    display_name     = name ? name : "";
    wake_ready.store(true, std::memory_order_release);
    access_set_window_locator(x11_window_place);
}

bool x11_window_place(access_window_place& place) {
    static Display* own     = nullptr; // the accessibility thread's connection
    static bool unavailable = false;
    if (unavailable || !wake_ready.load(std::memory_order_acquire)) return false;
    if (own == nullptr) {
        own = XOpenDisplay(display_name.c_str());
        if (own == nullptr) {
            unavailable = true;
            return false;
        }
        platform_watch_x_connection(own);
    }
    const Window window = main_window.load();
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes(own, window, &attributes) == 0 ||
        !XTranslateCoordinates(own, window, attributes.root, 0, 0, &x, &y, &child)) {
        return false;
    }
    // The scale is set once before the window exists, so before wake_ready was set.
    place = {x, y, attributes.width, attributes.height, renderer().window_scale};
    return true;
}

void x11_send_frame_wake() {
    static Display* own        = nullptr; // the display thread's connection
    static bool unavailable    = false;
    static Atom own_frame_wake = 0;
    if (unavailable || !wake_ready.load(std::memory_order_acquire)) return;
    if (own == nullptr) {
        own = XOpenDisplay(display_name.c_str());
        if (own == nullptr) {
            unavailable = true;
            return;
        }
        platform_watch_x_connection(own);
        own_frame_wake = XInternAtom(own, "VORLIX_FRAME_READY", False);
    }
    XEvent event{};
    event.xclient.type         = ClientMessage;
    event.xclient.window       = main_window.load();
    event.xclient.message_type = own_frame_wake;
    event.xclient.format       = 32;
    XSendEvent(own, event.xclient.window, False, NoEventMask, &event);
    XFlush(own);
}

} // namespace vorlix

// freeglut calls this for every key event just before its key callbacks.
extern "C" int XLookupString(XKeyEvent* event, char* buffer, int bytes, KeySym* keysym,
                             XComposeStatus* status) {
    using lookup             = int (*)(XKeyEvent*, char*, int, KeySym*, XComposeStatus*);
    static const lookup real = reinterpret_cast<lookup>(dlsym(RTLD_NEXT, "XLookupString"));
    KeySym own_keysym        = NoSymbol;
    if (keysym == nullptr) keysym = &own_keysym;
    const int characters = real(event, buffer, bytes, keysym, status);
    const Window window  = vorlix::main_window.load(std::memory_order_relaxed);
    if (event != nullptr && buffer != nullptr && window != 0 && event->window == window &&
        (event->type == KeyPress || event->type == KeyRelease)) {
        return vorlix::key_event_seen(*event, buffer, bytes, *keysym, characters);
    }
    return characters;
}
