// What the desktop knows the window by: its class, which the desktop entry's StartupWMClass
// names, and its icon, which task bars and window switchers show.
#include <vector>

#include "x11/window_icon.h"

#include "x11/window_system.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace vorlix {

void x11_set_window_identity(Display* display, Window window) {
    if (display == nullptr || window == 0) return;
    char instance_name[] = "vorlix";
    char class_name[]    = "Vorlix";
    XClassHint class_hint{instance_name, class_name};
    XSetClassHint(display, window, &class_hint);

    // Xlib takes the words of a 32-bit property as longs.
    const std::vector<uint32_t> words = window_icon_cardinals();
    const std::vector<unsigned long> icon(words.begin(), words.end());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
}

} // namespace vorlix
