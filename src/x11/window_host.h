// The window host: the freeglut window, its callbacks and the main loop.
// It runs on the first thread (the window thread) after the process entry and never returns.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

// 1 once the window exists, and titles go to it from then on. Written by the window thread; read
// by the window thread and by tests.
extern std::atomic<int32_t> window_created;

// The GL driver's settings in the environment. Called before any other thread starts, since
// changing the environment races every thread that reads it.
void window_host_set_driver_environment();
// The threads the driver will start for drawing (Mesa's software rasteriser's), and a lower
// number when the process cannot have that many: a driver that gets fewer threads than it
// counted on waits for the missing ones for ever. Same rule as above.
int32_t window_host_driver_threads();
void window_host_limit_driver_threads(int32_t threads);

// Before anything else starts: ends the process with one line on stderr and
// exit_code_x_display when DISPLAY is not set, the display cannot be opened or has no GLX.
// Also installs the process's handling of a lost X server.
void window_host_require_display();

// Runs on the first thread after process_entry; never returns. Ends the process with one line
// on stderr and exit_code_x_display when the display offers no double-buffered RGBA mode.
[[noreturn]] void window_host_run(int argc, char** argv);

// The display mode: double-buffered RGBA, without depth buffer or multisampling.
// 0 when possible() refuses it.
uint32_t choose_display_mode(bool (*possible)(uint32_t mode));

} // namespace vorlix
