// The OpenGL renderer on the window thread: draws the newest software frame and
// carries out full-screen requests.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

extern int32_t window_resizable; // compiled-in option: the window frame is resizable
extern int32_t window_fixed;     // 0 because the window is resizable

// 0 window, 1 full screen stretched, 2 full screen keeping the aspect ratio.
// Written by the renderer (window thread); read by key_down's Alt+Enter cycle.
extern std::atomic<int32_t> fullscreen_mode;
// Requested mode, -1 = none. Written by request_full_screen (program thread) and the Alt+Enter
// cycle (window thread); taken by the renderer.
extern std::atomic<int32_t> fullscreen_request;
// 1 = smooth (linear) stretching. Written by request_full_screen and the Alt+Enter cycle.
extern std::atomic<int32_t> fullscreen_linear;

void renderer_reset_state(); // process entry step 1
void request_full_screen(int32_t method, int32_t options);

} // namespace vorlix
