// What a window tells the desktop about itself, read back from the X server: its WM_CLASS and
// its _NET_WM_ICON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/x_session.h"

namespace vorlix {

struct window_class_hint {
    std::string instance;   // the first string of WM_CLASS
    std::string class_name; // the second, which a desktop entry's StartupWMClass names
};

// The window's WM_CLASS; both empty when it has none.
window_class_hint window_class(x_session& x, unsigned long window);

// Every item of a 32-bit property of the type (an Atom), as Xlib hands them out (longs); empty
// when the window has no such property or one of another type.
std::vector<unsigned long> window_longs(_XDisplay* display, unsigned long window,
                                        unsigned long property, unsigned long type);

// The words of a 32-bit CARDINAL property, each as the 32 bits the client set; empty when the
// window has no such property.
std::vector<uint32_t> window_cardinals(x_session& x, unsigned long window,
                                       const std::string& property);

} // namespace vorlix
