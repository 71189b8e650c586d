// Keyboard event translation: window key events to PC key codes, character and scan codes
// for the typed-key buffer, and the runtime's own keys (Ctrl+Break, Alt+F4, Pause, Alt+Enter).
// Called on the window thread (key events), the display thread (sync_lock_states) and the
// first thread (keyboard_start); every call runs whole under keyboard_mutex.
#pragma once

#include <cstdint>

namespace vorlix {

// Key codes: 1-255 characters, scan * 256 extended keys, and these.
constexpr int32_t key_code_pause               = 100019;
constexpr int32_t key_code_keypad_digit_first  = 100256; // keypad 0; 100265 keypad 9
constexpr int32_t key_code_keypad_point        = 100266;
constexpr int32_t key_code_keypad_enter        = 100271; // last keypad code (after / * - +)
constexpr int32_t key_code_ctrl_break_alt      = 100296; // Break together with Ctrl
constexpr int32_t key_code_num_lock            = 100300; // also: Num Lock is on
constexpr int32_t key_code_caps_lock           = 100301; // also: Caps Lock is on
constexpr int32_t key_code_scroll_lock         = 100302;
constexpr int32_t key_code_right_shift         = 100303;
constexpr int32_t key_code_left_shift          = 100304;
constexpr int32_t key_code_right_ctrl          = 100305;
constexpr int32_t key_code_left_ctrl           = 100306;
constexpr int32_t key_code_right_alt           = 100307;
constexpr int32_t key_code_left_alt            = 100308;
constexpr int32_t key_code_sys_req             = 100317;
constexpr int32_t key_code_break               = 100318;
constexpr int32_t key_code_keypad_cursor_first = 200000; // keypad Insert; 200010 keypad Delete
constexpr int32_t key_code_keypad_cursor_last  = 200010;
constexpr int32_t key_code_scroll_lock_on      = 200011; // state only, never pressed
constexpr int32_t key_code_insert_mode_on      = 200012; // state only, never pressed
constexpr int32_t key_code_zero                = 200013; // code 0 inside key_down and key_up

// Modifier bits as the window toolkit reports them for a key event.
constexpr int32_t glut_modifier_shift = 1;
constexpr int32_t glut_modifier_ctrl  = 2;
constexpr int32_t glut_modifier_alt   = 4;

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

// Alt+Enter: moves fullscreen_request and fullscreen_linear to the next display state.
void choose_next_full_screen();

} // namespace vorlix
