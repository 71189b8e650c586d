// Full screen as the desktop allows it, and the screen size and window manager it follows.
#pragma once

#include <X11/Xlib.h>
#include <cstdint>

namespace vorlix {

// After the window exists, outside any event hook: the root window's and the window's events
// that tell of a new screen size or a window manager coming or going.
void x11_install_screen_follower(Display* display, Window window);
// Full screen as the desktop allows it now: through the window manager's full-screen state
// when one manages the window, else by covering the screen. Window thread.
void x11_enter_full_screen();
void x11_leave_full_screen(); // the window's size is then set by the caller
bool x11_full_screen();       // entered and not left since
// Window thread (redisplay timer): while full screen, follows a new screen size or a window
// manager that came or went since the last call, looking again at every call until full screen
// holds.
void x11_follow_screen();

} // namespace vorlix
