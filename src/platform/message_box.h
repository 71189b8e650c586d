// Modal message boxes, shown with SDL2's message box on the X display by a fresh copy of the
// program, above the program's window and with the keyboard focus. The title and text also go
// to stderr when someone may read it (a terminal, a file or a pipe). Where no box can be shown,
// they go to stderr in any case and the answer is the safe one (No, or OK), so the program never
// waits on a box nobody sees; when the X server goes away while a box is open, the process ends as
// it does for any lost server.
#pragma once

#include <functional>
#include <string>

namespace vorlix {

enum class box_buttons { ok, yes_no };
enum class box_answer { ok, yes, no };

struct box_request {
    std::string title;   // window title of the box
    std::string text;    // message, lines separated by '\n'
    box_buttons buttons; // OK alone, or Yes and No
};

// Shows a modal box and returns the user's answer; callable from any thread.
box_answer platform_message_box(const box_request& request);

// The program window every box is kept above (message_box_owner): the box is a dialog
// transient for it. A box asked for while the window is being made waits until it exists, so
// that the window cannot come up over the box.
// Called on the thread that will make the window, before any other thread starts; boxes that
// thread asks for itself never wait.
void platform_expect_message_box_owner();
// The window's X id, the moment it exists (later calls change nothing).
void platform_set_message_box_owner(unsigned long window);

// In a box process, just before its box is shown: what the box says, for the screen reader
// support. Set before main (the box process runs before it); null when nobody listens.
using box_opening = void (*)(const box_request& request);
void platform_set_box_opening(box_opening hook);

// Tests answer boxes from a script: while a hook is set, every box goes to it
// instead of the screen, and its result is taken as the user's answer.
using box_hook = std::function<box_answer(const box_request&)>;
void platform_set_message_box_hook(box_hook hook);

} // namespace vorlix
