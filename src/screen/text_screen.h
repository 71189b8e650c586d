// The screen-mode statement on its text path: the default 80 x 25 screen with
// eight pages in emulated memory at 0xB8000 + 4096 * page.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

// Handshake with the display thread: 0 run; 1 asked to pause (program thread);
// 2 paused (display thread). The program thread sets it back to 0.
extern std::atomic<int32_t> screen_change_pause;
// 1: frames are produced automatically; 0: not; -1: one more frame, then 0 (display thread).
// Written by line input and end_program on the program thread, read by the display thread.
extern std::atomic<int32_t> auto_frames;
// 1 when the display thread may redraw incrementally; cleared by the screen set-up (program
// thread) to force a full frame, set by the display thread after each frame.
extern std::atomic<int32_t> frame_compare_valid;
extern int32_t active_page_number; // page last chosen as the active page

void set_screen_mode(int32_t mode, int32_t colour_switch, int32_t active_page, int32_t visible_page,
                     int32_t fifth, int32_t passed);

} // namespace vorlix
