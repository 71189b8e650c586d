// The window's scale on a dense screen, read as desktop programs read it: GDK_SCALE when it is a
// whole number of at least 1, else the X resource Xft.dpi (the root window's RESOURCE_MANAGER,
// as xrdb sets it) over 96 dots per inch, rounded; then made smaller until the window fits the
// screen. The scale stays whole, so every frame pixel is an even square of screen pixels.
// The rule is plain functions of the texts and sizes; x11_window_scale reads them.
#pragma once

#include <cstdint>

struct _XDisplay;

namespace vorlix {

// The whole number GDK_SCALE gives (digits only, at least 1; a huge one saturates), or 0 when
// it gives none: unset (null), empty, 0, signed, fractional or any other text.
int32_t gdk_scale_of(const char* text);

// The Xft.dpi resource of a resource database's text (RESOURCE_MANAGER), matched as Xlib's
// resource manager matches names (so `*dpi` counts too); 0 when there is none, or its value is
// not a positive number.
double xft_dpi_of(const char* resources);

// round(dpi / 96): 1 up to 143 dpi, 2 at 144 to 239, 3 at 288; 1 for no dpi (0) or junk.
// Saturates far above any screen's fit.
int32_t scale_of_dpi(double dpi);

// The largest scale of at most wanted at which a frame_width x frame_height frame fits a
// screen_width x screen_height screen; at least 1 (the window is never smaller than the frame).
int32_t fitted_scale(int32_t wanted, int32_t frame_width, int32_t frame_height,
                     int32_t screen_width, int32_t screen_height);

// What the rule reads.
struct window_scale_inputs {
    const char* gdk_scale; // the environment's GDK_SCALE, or null
    const char* resources; // the root window's RESOURCE_MANAGER text, or null
    int32_t screen_width;  // the screen, in pixels
    int32_t screen_height;
    int32_t frame_width; // the frame the window shows
    int32_t frame_height;
};
// GDK_SCALE wins; else Xft.dpi; else 1. Then fitted to the screen.
int32_t window_scale_for(const window_scale_inputs& in);

// Window thread, before the window is made: the rule for this display (GDK_SCALE from the
// environment, RESOURCE_MANAGER and the size of the default screen read from the server).
// 1 without a display.
int32_t x11_window_scale(_XDisplay* display, int32_t frame_width, int32_t frame_height);

} // namespace vorlix
