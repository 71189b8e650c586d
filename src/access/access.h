// Screen reader support. When a screen reader is active on the desktop (see bus_watch.h), the
// accessibility thread loads the accessibility module, the one part of the program built on ATK
// and its AT-SPI2 bridge, and gives the desktop's accessibility bus the window: a frame named by
// its title holding one terminal with the shown page's text, its changes and the caret, where
// every character lies in each display state; the keys go to the screen reader's key listeners,
// and the window's focus is reported. An error box does the same in its own process.
//
// The hooks below run on the threads named and only hand over: they never wait, and until the
// module runs, frames and keys cost one atomic load.
#pragma once

#include <cstdint>
#include <string>

#include "access/access_module.h"

namespace vorlix {

// Process entry, on the first thread before the window is made: starts the accessibility
// thread when there is a session bus to ask (and NO_AT_BRIDGE is not 1, the bridge's own off
// switch); otherwise nothing happens.
void access_start();

// Display thread: a new frame shows the page.
void access_frame_shown();

// Window thread: a key press or release reached the window.
void access_key_event(const access_key& key);
// Window thread: the window got (true) or lost the keyboard focus.
void access_window_focus(bool focused);
// Window thread: the title the window shows now.
void access_window_title(const std::string& title);

// Where the window's client area is on the screen, in root window pixels.
struct access_window_place {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t scale = 1; // the window shows each frame pixel as scale x scale pixels
};
// How the accessibility thread finds the window: set by the window layer once the window
// exists (the function runs on the accessibility thread, on a connection of its own).
using access_window_locator = bool (*)(access_window_place& place);
void access_set_window_locator(access_window_locator locator);

} // namespace vorlix
