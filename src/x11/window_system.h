// The system headers of the window host (GLEW, freeglut, GLX, Xlib) and what its files
// share. Included only by the files of src/x11.
#pragma once

// GLEW must come before any other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "access/access.h"

namespace vorlix {

// The modifier state and the physical key of the key event freeglut is handling right now.
int32_t x11_event_modifiers();
bool x11_event_from_control_key();

// After the window exists, outside any event hook: remembers the window, looks up the keycodes
// and atoms once, installs the event hooks and switches on detectable auto-repeat.
void x11_install_window_hooks(Display* display, Window window);

// Window thread, just before glutCreateWindow: the window gets its WM_CLASS, _NET_WM_ICON,
// _NET_WM_PID and _NET_WM_NAME (the title) before it is first mapped, and becomes the owner of
// every message box the moment it is.
void x11_prepare_window_identity(const std::string& title);
// Right after glutCreateWindow: the same, when the map was not seen, and the owner.
void x11_finish_window_identity(Display* display, Window window);
// _NET_WM_NAME, the title window managers show, in UTF-8 (freeglut sets only WM_NAME).
void x11_set_window_name(Display* display, Window window, const std::string& title);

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
// The window has this size as far as the events read so far tell (window thread).
bool x11_window_size_is(int32_t width, int32_t height);

// Display thread: asks the window thread to draw now (a ClientMessage on a connection of its own).
void x11_send_frame_wake();
// Accessibility thread: where the window's client area is on the screen now (asked on a
// connection of its own); false before the window exists.
bool x11_window_place(access_window_place& place);

// Copy and paste between the window and the X selections: the selection thread owns PRIMARY and
// CLIPBOARD with the offered text (UTF-8) and fetches a paste into the typed-key buffer, one at
// a time: a click replaces the paste still fetched or fed. Window thread; the thread starts with
// the first call.
void clipboard_offer(std::string text);
void clipboard_paste();

// Fills renderer_backend with the OpenGL and freeglut calls.
void install_gl_backend();

} // namespace vorlix
