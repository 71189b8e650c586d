// The window's scale on a dense screen, read as desktop programs read it: GDK_SCALE when it is a
// whole number of at least 1, else the X resource Xft.dpi (the root window's RESOURCE_MANAGER,
// as xrdb sets it) over 96 dots per inch, rounded; then made smaller until the window fits the
// screen. The scale stays whole, so every frame pixel is an even square of screen pixels.
// The rule is plain functions of the texts and sizes; x11_window_scale reads them.
#pragma once

#include <cstdint>

struct _XDisplay;

namespace vorlix {

// What the rule reads.
struct window_scale_inputs {
    const char* gdk_scale; // the environment's GDK_SCALE, or null
    const char* resources; // the root window's RESOURCE_MANAGER text, or null
    int32_t screen_width;  // the screen, in pixels
    int32_t screen_height;
    int32_t frame_width; // the frame the window shows
    int32_t frame_height;
};
// GDK_SCALE wins when it is digits giving at least 1 (a huge number saturates; unset, empty, 0,
// signed, fractional or other text gives nothing); else round(Xft.dpi / 96), with Xft.dpi looked
// up as Xlib's resource manager matches names (so `*dpi` counts too) and ignored unless it is a
// positive number; else 1. Then the largest scale of at most that which fits the screen, and at
// least 1.
int32_t window_scale_for(const window_scale_inputs& in);

// Window thread, before the window is made: the rule for this display (GDK_SCALE from the
// environment, RESOURCE_MANAGER and the size of the default screen read from the server).
// 1 without a display.
int32_t x11_window_scale(_XDisplay* display, int32_t frame_width, int32_t frame_height);

} // namespace vorlix
