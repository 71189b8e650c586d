// Lock and modifier key states as the system sees them. On X11 every calling thread reads them
// on a connection of its own, kept open; without an X server every state reads as off.
#pragma once

namespace vorlix {

struct platform_key_states {
    bool caps_lock_on; // toggle states (keyboard indicators)
    bool num_lock_on;
    bool scroll_lock_held; // held states, filled only when asked for
    bool left_shift_held;
    bool right_shift_held;
    bool left_ctrl_held;
    bool right_ctrl_held;
    bool left_alt_held;
    bool right_alt_held; // the right Alt key, also when it acts as AltGr
};

// Caps Lock and Num Lock toggles, and with with_held the held states of the seven keys.
platform_key_states platform_read_key_states(bool with_held);

// Caps Lock and Num Lock for a caller that asks again and again (the periodic lock sync): the
// first call asks the server and has it report every later change; the next calls only read
// those reports, so they neither wait for the server nor wake it.
platform_key_states platform_read_lock_states_watched();

// The X keymap binds no indicator to Scroll Lock, so its toggle is kept here by counting the
// presses the keyboard handler sees (it calls platform_scroll_lock_pressed once per press).
bool platform_scroll_lock_on();
void platform_scroll_lock_pressed();

// Tests: answers platform_read_key_states from a script instead of the X server (null = X).
using platform_key_state_hook = platform_key_states (*)(bool with_held);
void platform_set_key_state_hook(platform_key_state_hook hook);

} // namespace vorlix
