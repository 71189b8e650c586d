// The OpenGL renderer on the window thread: draws the newest software frame and
// carries out full-screen requests.
//
// A draw happens only when a new frame was taken, a full-screen request waits, or the window
// was reshaped or exposed; otherwise the callback returns without drawing or presenting.
// Everything here belongs to the window thread; the full-screen words it shares are in
// core/shared_flags.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/frame_pool.h"

namespace vorlix {

// Buffer swaps and partial presents so far, and of those the presents of only a changed part.
// Written by the renderer (window thread); read by tests.
extern std::atomic<int64_t> presents;
extern std::atomic<int64_t> partial_presents;

// Where the frame goes in the window.
struct picture_placement {
    int32_t left, top, right, bottom; // inclusive rectangle in window pixels
    int32_t width, height;            // right - left + 1, bottom - top + 1
    float scale_x, scale_y;           // picture size / frame size
    int32_t bars;                     // 0 none, 1 left and right, 2 above and below
    int32_t smooth;                   // 1 linear filtering
};

// What the window shows since the last present: the frame's serial (0 = nothing yet), its
// placement and the window size then.
struct presented_picture {
    int64_t serial;
    picture_placement placement;
    int32_t window_width, window_height;
};

struct renderer_state {
    int32_t window_resizable = 0; // compiled-in option: the window frame is resizable
    // 1: the window is pulled back to the frame size whenever they differ; 0 (a resizable
    // window): only when the frame size changes.
    int32_t window_fixed                   = 1;
    int32_t software_screen_hardware_frame = 0; // hardware image of the frame on screen, 0 = none
    int64_t drawn_frame_serial             = 0; // last_frame_serial after the last draw
    int64_t texture_frame_serial  = 0; // serial of the frame software_screen_hardware_frame holds
    int32_t render_busy           = 0; // set while render_display runs
    int32_t force_redraw          = 0; // set by reshape and expose: one draw is due
    int32_t resized_draws_due     = 0; // whole draws still due after a reshape, before partial ones
    int32_t window_width          = text_frame_width; // client size of the window, from reshape
    int32_t window_height         = text_frame_height;
    int32_t previous_window_width = text_frame_width; // the size before the last reshape
    int32_t previous_window_height = text_frame_height;
    int32_t resize_pending         = 1; // the renderer asked for a window size; requests wait
    int32_t last_frame_width       = text_frame_width; // size of the frame drawn before
    int32_t last_frame_height      = text_frame_height;
    int32_t fbo_available          = 0;    // 1 when the driver offers GL_EXT_framebuffer_object
    double redisplay_rate          = 60.0; // redisplay requests per second
    int32_t black_hardware_img     = 0;    // 1 x 1 black image for the bars, 0 until first used
    // Where the frame goes; until the first draw, the text frame at 1:1.
    picture_placement picture   = {.left    = 0,
                                   .top     = 0,
                                   .right   = text_frame_width - 1,
                                   .bottom  = text_frame_height - 1,
                                   .width   = text_frame_width,
                                   .height  = text_frame_height,
                                   .scale_x = 1.0f,
                                   .scale_y = 1.0f,
                                   .bars    = 0,
                                   .smooth  = 0};
    presented_picture on_screen = {}; // what the last present showed
};
// The window thread's renderer state; renderer_reset_state goes back to the defaults.
extern renderer_state renderer;

// The part of the window a frame built on the one on screen changed, with a margin for the
// texels that linear filtering spreads, inside the picture. Inclusive window pixels.
struct window_region {
    int32_t left, top, right, bottom;
};
window_region changed_region(const picture_placement& p, int32_t changed_left, int32_t changed_top,
                             int32_t changed_right, int32_t changed_bottom);

picture_placement place_picture(int32_t mode, int32_t linear, int32_t frame_width,
                                int32_t frame_height, int32_t win_width, int32_t win_height);

// The two black bars in window pixels (x1, y1, x2, y2 inclusive), outside the picture.
struct bar_rects {
    int32_t first[4];
    int32_t second[4];
};
bar_rects picture_bars(const picture_placement& p, int32_t win_width, int32_t win_height);

void renderer_reset_state(); // process entry: the defaults, every remembered GL state unset
void render_display();       // the freeglut display callback
void redisplay_timer(int value);
// A draw would do something: a new frame waits, a full-screen request, or a forced redraw.
bool redisplay_due();
int32_t redisplay_interval_ms(); // re-arm delay of the timer
void request_full_screen(int32_t method, int32_t options);
// The reshape callback's part: new size, requests may go on, one draw, 2D mode set up again.
void renderer_window_resized(int32_t width, int32_t height);

} // namespace vorlix
