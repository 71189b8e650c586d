// Keyboard event translation: window key events to PC key codes, character and scan codes
// for the typed-key buffer, and the runtime's own keys (Ctrl+Break, Alt+F4, Pause, Alt+Enter).
// Called on the window thread (key events), the display thread (sync_lock_states) and the
// first thread (keyboard_start); every call runs whole under keyboard_mutex.
#pragma once

#include <cstdint>

#include "input/key_codes.h"

namespace vorlix {

// A character key pressed or released. ch is the Latin-1 byte the window gave; glut_modifiers
// the toolkit's modifier bits at the event; from_control_key is true when the character came
// from the Return, keypad Enter, BackSpace or Tab key (whose Ctrl combinations keep their meaning).
void character_event(uint8_t ch, bool pressed, int32_t glut_modifiers, bool from_control_key);
// A special key pressed or released, by the toolkit's key number; unknown numbers are ignored.
void special_event(int32_t glut_key, bool pressed);

// One press or release of a key code: updates the key buffers, queues the typed key and acts on
// the runtime's own keys. The window host also sends Pause (100019), Break (100318) and the
// Scroll Lock key (100302) this way.
void key_down(int32_t code);
void key_up(int32_t code);

// Releases each of the six modifier codes that keys_down holds while glut_modifiers says that
// modifier is up (a window manager that grabs a combination can swallow the release). The
// window host calls it before it translates each key event.
void release_stale_modifiers(int32_t glut_modifiers);

// Display thread: brings the Scroll Lock, Caps Lock and Num Lock states in line with the system.
void sync_lock_states();
// First thread, once, before any other thread: the lock states and held modifiers at start,
// an empty key-event ring and an empty typed-key buffer.
void keyboard_start();

// Alt+Enter: requests the next row of alt_enter_cycle (core/display_state.h) and its smoothing.
void choose_next_full_screen();

} // namespace vorlix
