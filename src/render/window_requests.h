// What the program asks of the window: a display state and a title. The program thread makes
// the requests; the window thread carries them out (the renderer the full-screen request at its
// next draw, the window host the title at creation or at its next redisplay timer).
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// Asks for the display state of a method (full_screen_methods; others are ignored); options
// bit 0: smooth. Only a state other than the current one is requested. Consumer: the renderer
// on the window thread, at its next draw.
void request_full_screen(int32_t method, int32_t options);

// Program thread: the window's new title. Consumer: the window host on the window thread.
void request_window_title(std::string title);
// Window thread: the title for the window's creation ("Untitled" when none was set); the
// request is then used.
std::string window_title_for_creation();
// Window thread: true and the title when one was set since the last call.
bool take_window_title(std::string& title);

} // namespace vorlix
