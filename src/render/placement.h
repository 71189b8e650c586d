// Where the frame goes in the window: at 1:1 in a window of its size, else stretched over the
// window or, keeping its aspect ratio, between two black bars; and the part of the window that
// a change of some frame pixels touches. Pure functions of their arguments.
#pragma once

#include <cstdint>

#include "core/display_state.h"

namespace vorlix {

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
