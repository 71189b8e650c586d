#include "platform/key_states.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "platform/x_server.h"

namespace vorlix {
namespace {

// Written by tests before the key handlers run; read by platform_read_key_states.
std::atomic<platform_key_state_hook> key_state_hook{nullptr};
// Scroll Lock toggle: flipped by the keyboard handler (window thread, first thread at start),
// read by sync_lock_states (display thread).
std::atomic<uint8_t> scroll_lock_toggle{0};

enum held_key { scroll_lock, left_shift, right_shift, left_ctrl, right_ctrl, left_alt, right_alt };
constexpr int held_key_count = 7;

// One thread's connection to the X server, opened on its first query and kept open because
// opening costs far more than a query.
struct x_key_connection {
    Display* display            = nullptr;
    bool tried                  = false; // opening was attempted on this thread
    bool have_xkb               = false;
    unsigned caps_mask          = 0; // indicator bits of Caps Lock and Num Lock (0 = none bound)
    unsigned num_mask           = 0;
    int xkb_event               = 0;     // event code of XKB events on this connection
    bool watch_tried            = false; // the indicator reports were asked for
    bool watching               = false; // indicator changes arrive as events (watched reads)
    unsigned watched_indicators = 0;     // the indicator bits as last reported
    bool have_keycodes          = false; // keycode_bits is filled
    uint8_t keycode_bits[held_key_count][32] = {}; // per key: the keycodes that carry it
};
thread_local x_key_connection connection;

// Closes a thread's connection when that thread ends. A thread-specific key's destructor runs
// only then, whereas a thread-local destructor also runs inside exit() on the exiting thread,
// where the connection may be dead and closing it would raise the lost-server end inside exit.
pthread_key_t closer_key;
pthread_once_t closer_once = PTHREAD_ONCE_INIT;
void close_at_thread_end(void* display) {
    XCloseDisplay(static_cast<Display*>(display));
}

unsigned indicator_mask(Display* display, const char* name) {
    Atom atom = XInternAtom(display, name, False);
    int index = -1;
    if (atom == None || !XkbGetNamedIndicator(display, atom, &index, nullptr, nullptr, nullptr))
        return 0;
    return index >= 0 && index < 32 ? 1u << index : 0;
}

Display* open_connection() {
    x_key_connection& c = connection;
    if (c.tried) return c.display;
    c.tried   = true;
    c.display = XOpenDisplay(nullptr);
    if (c.display == nullptr) return nullptr;
    platform_watch_x_connection(c.display);
    pthread_once(&closer_once, [] { pthread_key_create(&closer_key, close_at_thread_end); });
    pthread_setspecific(closer_key, c.display);
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    c.have_xkb  = XkbQueryExtension(c.display, &opcode, &event, &error, &major, &minor);
    c.xkb_event = event;
    if (c.have_xkb) {
        c.caps_mask = indicator_mask(c.display, "Caps Lock");
        c.num_mask  = indicator_mask(c.display, "Num Lock");
    }
    return c.display;
}

// Every keycode whose first keysym is one of the key's names (a layout may give a key to
// several keycodes, and the right Alt key is AltGr on many layouts).
void find_keycodes(x_key_connection& c) {
    c.have_keycodes = true;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(c.display, &min_code, &max_code);
    for (int code = min_code; code <= max_code && code < 256; ++code) {
        KeySym sym = XkbKeycodeToKeysym(c.display, static_cast<KeyCode>(code), 0, 0);
        int key    = -1;
        switch (sym) {
        case XK_Scroll_Lock:
            key = scroll_lock;
            break;
        case XK_Shift_L:
            key = left_shift;
            break;
        case XK_Shift_R:
            key = right_shift;
            break;
        case XK_Control_L:
            key = left_ctrl;
            break;
        case XK_Control_R:
            key = right_ctrl;
            break;
        case XK_Alt_L:
            key = left_alt;
            break;
        case XK_Alt_R:
        case XK_ISO_Level3_Shift:
            key = right_alt;
            break;
        default:
            break;
        }
        if (key >= 0) c.keycode_bits[key][code / 8] |= static_cast<uint8_t>(1u << (code % 8));
    }
}

bool held(const x_key_connection& c, const char keys[32], held_key key) {
    for (int i = 0; i < 32; ++i) {
        if (static_cast<uint8_t>(keys[i]) & c.keycode_bits[key][i]) return true;
    }
    return false;
}

} // namespace

platform_key_states platform_read_key_states(bool with_held) {
    if (platform_key_state_hook hook = key_state_hook.load()) return hook(with_held);
    platform_key_states states{};
    Display* display = open_connection();
    if (display == nullptr) return states;
    x_key_connection& c = connection;
    unsigned indicators = 0;
    if (c.have_xkb && XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) == Success) {
        states.caps_lock_on = (indicators & c.caps_mask) != 0;
        states.num_lock_on  = (indicators & c.num_mask) != 0;
    }
    if (with_held) {
        if (!c.have_keycodes) find_keycodes(c);
        char keys[32] = {};
        XQueryKeymap(display, keys);
        states.scroll_lock_held = held(c, keys, scroll_lock);
        states.left_shift_held  = held(c, keys, left_shift);
        states.right_shift_held = held(c, keys, right_shift);
        states.left_ctrl_held   = held(c, keys, left_ctrl);
        states.right_ctrl_held  = held(c, keys, right_ctrl);
        states.left_alt_held    = held(c, keys, left_alt);
        states.right_alt_held   = held(c, keys, right_alt);
    }
    return states;
}

platform_key_states platform_read_lock_states_watched() {
    if (platform_key_state_hook hook = key_state_hook.load()) return hook(false);
    platform_key_states states{};
    Display* display = open_connection();
    if (display == nullptr) return states;
    x_key_connection& c = connection;
    if (!c.have_xkb) return states;
    if (!c.watch_tried) {
        // Reports are asked for before the state, so no change falls between the two.
        c.watch_tried = true;
        c.watching    = XkbSelectEventDetails(display, XkbUseCoreKbd, XkbIndicatorStateNotify,
                                              XkbAllIndicatorsMask, XkbAllIndicatorsMask);
        XkbGetIndicatorState(display, XkbUseCoreKbd, &c.watched_indicators);
    } else if (!c.watching) {
        XkbGetIndicatorState(display, XkbUseCoreKbd, &c.watched_indicators);
    }
    // Reads what the server has sent, without asking it anything.
    while (c.watching && XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (event.type == c.xkb_event && xkb.any.xkb_type == XkbIndicatorStateNotify) {
            c.watched_indicators = xkb.indicators.state;
        }
    }
    states.caps_lock_on = (c.watched_indicators & c.caps_mask) != 0;
    states.num_lock_on  = (c.watched_indicators & c.num_mask) != 0;
    return states;
}

bool platform_scroll_lock_on() {
    return scroll_lock_toggle.load() != 0;
}
void platform_scroll_lock_pressed() {
    scroll_lock_toggle.fetch_xor(1);
}

void platform_set_key_state_hook(platform_key_state_hook hook) {
    key_state_hook.store(hook);
}

} // namespace vorlix
