// The renderer's record of the window and the picture: what the renderer draws with and what the
// window host tells it (the window's size, the framebuffer objects, a draw forced by an expose).
// The window thread's alone. The renderer (render/renderer.cpp) keeps it and changes it through
// the transitions of renderer.h; the hardware images, the window host and tests read it here.
#pragma once

#include <cstdint>

#include "frames/frame_pool.h"
#include "render/placement.h"

namespace vorlix {

// What the window shows since the last present: the frame's serial (0 = nothing yet), its
// placement and the window size then.
struct presented_picture {
    int64_t serial;
    picture_placement placement;
    int32_t window_width, window_height;
};

struct renderer_state {
    // 1: the window is pulled back to the frame size whenever they differ; 0 (a resizable
    // window): only when the frame size changes.
    int32_t window_fixed                   = 1;
    int32_t software_screen_hardware_frame = 0; // hardware image of the frame on screen, 0 = none
    int64_t drawn_frame_serial             = 0; // last_frame_serial after the last draw
    int64_t texture_frame_serial = 0; // serial of the frame software_screen_hardware_frame holds
    int32_t render_busy          = 0; // set while render_display runs
    // The draws due whatever the frame: force_redraw one (a reshape, an expose), and
    // resized_draws_due the whole draws a reshape still wants before partial presents may follow.
    int32_t force_redraw           = 0;
    int32_t resized_draws_due      = 0;
    int32_t window_width           = text_frame_width; // client size of the window, from reshape
    int32_t window_height          = text_frame_height;
    int32_t previous_window_width  = text_frame_width; // the size before the last reshape
    int32_t previous_window_height = text_frame_height;
    int32_t resize_pending         = 1; // the renderer asked for a window size; requests wait
    int32_t last_frame_width       = text_frame_width; // size of the frame drawn before
    int32_t last_frame_height      = text_frame_height;
    int32_t fbo_available          = 0;    // 1 when the driver offers GL_EXT_framebuffer_object
    double redisplay_rate          = 60.0; // redisplay requests per second
    // The largest window side drawn for: largest_window_side, or less when the driver's
    // viewport is smaller.
    int32_t largest_window_side = vorlix::largest_window_side;
    int32_t black_hardware_img  = 0; // 1 x 1 black image for the bars, 0 until first used
    // The window shows the frame this many times over (a whole number, at least 1), for a dense
    // screen; its size is asked for at that scale too. Full screen does not use it.
    int32_t window_scale = 1;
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
// The window thread's renderer record; renderer_reset_state goes back to the defaults.
const renderer_state& renderer();

} // namespace vorlix
