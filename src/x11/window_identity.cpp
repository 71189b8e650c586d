// What the desktop knows the window by: its class, which the desktop entry's StartupWMClass
// names, its icon, which task bars and window switchers show, its name and its process. A
// window manager reads them when the window asks to be mapped, which freeglut does inside
// glutCreateWindow: they are set at that map, through the XMapWindow below.
#include "x11/window_identity.h"

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/message_box.h"
#include "screen/code_page.h"
#include "strings/utf8_text.h"
#include "x11/window_icon.h"

#include "x11/window_system.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace vorlix {

namespace {

// Window thread: set from x11_prepare_window_identity until the window has its identity.
thread_local bool identity_waiting = false;
thread_local std::string creation_title;

void set_cardinals(Display* display, Window window, const char* property,
                   const std::vector<unsigned long>& words) {
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(words.data()),
                    static_cast<int>(words.size()));
}

void set_identity(Display* display, Window window) {
    identity_waiting     = false;
    char instance_name[] = "vorlix";
    char class_name[]    = "Vorlix";
    XClassHint class_hint{instance_name, class_name};
    XSetClassHint(display, window, &class_hint);
    // Xlib takes the words of a 32-bit property as longs.
    const std::vector<uint32_t> icon = window_icon_cardinals();
    set_cardinals(display, window, "_NET_WM_ICON", {icon.begin(), icon.end()});
    set_cardinals(display, window, "_NET_WM_PID", {static_cast<unsigned long>(getpid())});
    x11_set_window_name(display, window, creation_title);

    // freeglut asks for the position it was given (0, 0, where the window goes when no manager
    // runs); a manager places the window itself.
    XSizeHints* hints = XAllocSizeHints();
    long supplied     = 0;
    if (hints != nullptr && XGetWMNormalHints(display, window, hints, &supplied)) {
        hints->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(display, window, hints);
    }
    if (hints != nullptr) XFree(hints);
}

} // namespace

void x11_prepare_window_identity(const std::string& title) {
    creation_title   = title;
    identity_waiting = true;
}

void x11_finish_window_identity(Display* display, Window window) {
    if (identity_waiting && display != nullptr && window != 0) set_identity(display, window);
    platform_set_message_box_owner(window);
}

void x11_set_window_name(Display* display, Window window, const std::string& title) {
    // The title is text of the program, in the screen's code page.
    std::u32string characters;
    for (unsigned char code : title) characters += cp437_to_unicode[code];
    const std::string utf8 = utf8_from_text(characters);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
}

} // namespace vorlix

// freeglut maps its new window here, inside glutCreateWindow; the window thread's first map
// after x11_prepare_window_identity is that one.
extern "C" int XMapWindow(Display* display, Window window) {
    using map_window             = int (*)(Display*, Window);
    static const map_window real = reinterpret_cast<map_window>(dlsym(RTLD_NEXT, "XMapWindow"));
    if (!vorlix::identity_waiting) return real(display, window);
    vorlix::set_identity(display, window);
    const int mapped = real(display, window);
    // Sent before any box can be, so that a box comes up over the window, not under it.
    XFlush(display);
    vorlix::platform_set_message_box_owner(window);
    return mapped;
}
