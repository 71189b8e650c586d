// The X event hooks under freeglut: what the key event being handled is, the hooks on the
// window, and the display thread's wake-up of the window thread.
#pragma once

#include <X11/Xlib.h>
#include <cstdint>

#include "access/access.h"

namespace vorlix {

// The modifier state and the physical key of the key event freeglut is handling right now.
int32_t x11_event_modifiers();
bool x11_event_from_control_key();

// After the window exists, outside any event hook: remembers the window, looks up the keycodes
// and atoms once, installs the event hooks and switches on detectable auto-repeat.
void x11_install_window_hooks(Display* display, Window window);

// Display thread: asks the window thread to draw now (a ClientMessage on a connection of its own).
void x11_send_frame_wake();
// Accessibility thread: where the window's client area is on the screen now (asked on a
// connection of its own); false before the window exists.
bool x11_window_place(access_window_place& place);

} // namespace vorlix
