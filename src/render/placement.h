// Where the frame goes in the window: at 1:1 in a window of its size, else stretched over the
// window or, keeping its aspect ratio, between two black bars; and the part of the window that
// a change of some frame pixels touches. Pure functions of their arguments.
#pragma once

#include <cstdint>

#include "core/display_state.h"

namespace vorlix {

// The largest window side the renderer draws for, unless the GL driver's viewport is smaller:
// the window system hands a whole frame to the X server as one image whose byte count Xlib
// keeps in an int, and 32767 x 32767 pixels of 4 bytes overflow it (16384 x 16384 is a
// quarter of the range).
constexpr int32_t largest_window_side = 16384;

// A window's size as the drawing takes it: each side within 1 .. largest_side. A window the
// server has is at least 1 x 1; a larger one than the drawing can take is drawn in its
// top-left part of that size.
struct window_size {
    int32_t width, height;
};
window_size clamp_window_size(int32_t width, int32_t height, int32_t largest_side);

// Where the frame goes in the window.
struct picture_placement {
    int32_t left, top, right, bottom; // inclusive rectangle in window pixels
    int32_t width, height;            // right - left + 1, bottom - top + 1
    float scale_x, scale_y;           // picture size / frame size
    int32_t bars;                     // 0 none, 1 left and right, 2 above and below
    int32_t smooth;                   // 1 linear filtering
};

// The part of the window a frame built on the one on screen changed, with a margin for the
// texels that linear filtering spreads, inside the picture. Inclusive window pixels.
struct window_region {
    int32_t left, top, right, bottom;
};
window_region changed_region(const picture_placement& p, int32_t changed_left, int32_t changed_top,
                             int32_t changed_right, int32_t changed_bottom);

// The placement of a frame_width x frame_height frame in a win_width x win_height window for
// the display state and its smoothing. In the window the frame is drawn window_scale
// times (a whole number, at least 1: every frame pixel a square of screen pixels, sharp) from
// the top-left corner; full screen does not use it.
picture_placement place_picture(display_choice shown, int32_t frame_width, int32_t frame_height,
                                int32_t win_width, int32_t win_height, int32_t window_scale);

// The two black bars in window pixels (x1, y1, x2, y2 inclusive), outside the picture.
struct bar_rects {
    int32_t first[4];
    int32_t second[4];
};
bar_rects picture_bars(const picture_placement& p, int32_t win_width, int32_t win_height);

} // namespace vorlix
