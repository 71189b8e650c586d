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

#include "render/renderer_state.h"

namespace vorlix {

// Buffer swaps and partial presents so far, and of those the presents of only a changed part.
// Written by the renderer (window thread); read by tests.
extern std::atomic<int64_t> presents;
extern std::atomic<int64_t> partial_presents;

void renderer_reset_state(); // process entry: the defaults, every remembered GL state unset
// The compiled-in window option: a resizable window is pulled back to the frame size only when
// the frame size changes; a fixed one whenever the two differ.
void renderer_set_window_resizable(bool resizable);
// The window host, before the window exists: the window shows the frame scale times (a whole
// number; below 1 counts as 1) and is asked for the frame's size times scale.
void renderer_set_window_scale(int32_t scale);
// The window host, once the GL context exists: the driver offers framebuffer objects.
void renderer_set_fbo_available(bool available);
void renderer_set_redisplay_rate(double per_second); // 60 until set
// The window host, once the GL context exists: the driver's largest viewport side.
void renderer_set_largest_viewport(int32_t side);
// The window was damaged (an expose): the next display callback draws whatever the frame.
void renderer_force_redraw();

void render_display(); // the freeglut display callback
// A draw would do something: a new frame waits, a full-screen request, or a forced redraw.
bool redisplay_due();
int32_t redisplay_interval_ms(); // the whole period of the redisplay timer, at least 1 ms
// The redisplay timer's part (window thread): asks for a redisplay when a draw is due; returns
// the milliseconds until the timer's next run.
int32_t redisplay_tick();
// The reshape callback's part: new size (bounded as clamp_window_size does), requests may go
// on, whole draws due, the 2D mode set up again. The size a frame is drawn for is the one the
// window system's buffer has, when the backend can tell it.
void renderer_window_resized(int32_t width, int32_t height);

} // namespace vorlix
