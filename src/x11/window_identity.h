// What the window is called and whose it is, set before it is first mapped.
#pragma once

#include <X11/Xlib.h>
#include <string>

namespace vorlix {

// Window thread, just before glutCreateWindow: the window gets its WM_CLASS, _NET_WM_ICON,
// _NET_WM_PID and _NET_WM_NAME (the title) before it is first mapped, and becomes the owner of
// every message box the moment it is.
void x11_prepare_window_identity(const std::string& title);
// Right after glutCreateWindow: the same, when the map was not seen, and the owner.
void x11_finish_window_identity(Display* display, Window window);
// _NET_WM_NAME, the title window managers show, in UTF-8 (freeglut sets only WM_NAME).
void x11_set_window_name(Display* display, Window window, const std::string& title);

} // namespace vorlix
