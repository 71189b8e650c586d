/*
 * Reads a window's size and map state, and translates its corner (0, 0) to root coordinates, as
 * its attributes give a parent-relative position.
 */
#include "support/x_geometry.h"

#include <X11/Xlib.h>

namespace vorlix {

x_geometry client_area(_XDisplay* display, unsigned long window) {
    x_geometry g;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return g;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &g.x, &g.y, &child);
    g.width    = a.width;
    g.height   = a.height;
    g.viewable = a.map_state == IsViewable;
    return g;
}

} // namespace vorlix
