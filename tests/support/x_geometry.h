// Where a window's client area lies on the screen, as the X server has it now. Shared by the
// test session and the whole-program probe (which compiles x_geometry.cpp with it).
#pragma once

struct _XDisplay;

namespace vorlix {

struct x_geometry {
    int x         = 0; // client area's top-left corner in root (screen) coordinates
    int y         = 0;
    int width     = 0; // client area size
    int height    = 0;
    bool viewable = false; // mapped, and its ancestors too
};

// The window's client area; all zero when the window does not exist.
x_geometry client_area(_XDisplay* display, unsigned long window);

} // namespace vorlix
