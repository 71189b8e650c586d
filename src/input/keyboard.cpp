#include "input/keyboard.h"

#include <iterator>

#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/key_translation.h"
#include "platform/key_states.h"

namespace vorlix {
namespace {

// The Latin-1 letters that code page 437 has, at its codes (the window gives Latin-1, the
// screen draws code page 437).
struct latin1_letter_row {
    uint8_t latin1;
    uint8_t cp437;
};
constexpr latin1_letter_row latin1_letters[] = {
    {0xAA, 166}, {0xB5, 230}, {0xBA, 167}, {0xC4, 142}, {0xC5, 143}, {0xC6, 146}, {0xC7, 128},
    {0xC9, 144}, {0xD1, 165}, {0xD6, 153}, {0xDC, 154}, {0xDF, 225}, {0xE0, 133}, {0xE1, 160},
    {0xE2, 131}, {0xE4, 132}, {0xE5, 134}, {0xE6, 145}, {0xE7, 135}, {0xE8, 138}, {0xE9, 130},
    {0xEA, 136}, {0xEB, 137}, {0xEC, 141}, {0xED, 161}, {0xEE, 140}, {0xEF, 139}, {0xF1, 164},
    {0xF2, 149}, {0xF3, 162}, {0xF4, 147}, {0xF6, 148}, {0xF9, 151}, {0xFA, 163}, {0xFB, 150},
    {0xFC, 129}, {0xFF, 152},
};
static_assert(std::size(latin1_letters) == 37);

struct special_key_row {
    int32_t glut_key;
    int32_t code;
};
constexpr special_key_row special_keys[] = {
    {1, 0x3B00},
    {2, 0x3C00},
    {3, 0x3D00},
    {4, 0x3E00},
    {5, 0x3F00},
    {6, 0x4000},
    {7, 0x4100},
    {8, 0x4200},
    {9, 0x4300},
    {10, 0x4400},
    {11, 0x8500},
    {12, 0x8600},
    {100, 0x4B00},
    {101, 0x4800},
    {102, 0x4D00},
    {103, 0x5000},
    {104, 0x4900},
    {105, 0x5100},
    {106, 0x4700},
    {107, 0x4F00},
    {108, 0x5200},
    {112, key_code_left_shift},
    {113, key_code_right_shift},
    {114, key_code_left_ctrl},
    {115, key_code_right_ctrl},
    {116, key_code_left_alt},
    {117, key_code_right_alt},
};
static_assert(std::size(special_keys) == 27);

// Scan codes of the modifier and lock keys.
struct modifier_scan_row {
    int32_t code;
    uint8_t scan;
};
constexpr modifier_scan_row modifier_scans[] = {
    {key_code_left_shift, 42}, {key_code_right_shift, 54}, {key_code_right_alt, 56},
    {key_code_left_alt, 56},   {key_code_right_ctrl, 29},  {key_code_left_ctrl, 29},
    {key_code_num_lock, 69},   {key_code_caps_lock, 58},   {key_code_scroll_lock, 70},
};
static_assert(std::size(modifier_scans) == 9);

// Display states of the Alt+Enter cycle: full-screen mode and smoothing.
struct full_screen_state {
    int32_t mode;
    int32_t smooth;
};
constexpr full_screen_state full_screen_cycle[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
static_assert(std::size(full_screen_cycle) == 5);

constexpr int32_t key_code_insert = 0x5200;
constexpr int32_t key_code_f4     = 0x3E00;

bool shift_down() {
    return key_is_down(key_code_right_shift) != 0 || key_is_down(key_code_left_shift) != 0;
}
bool ctrl_down() {
    return key_is_down(key_code_right_ctrl) != 0 || key_is_down(key_code_left_ctrl) != 0;
}
bool alt_down() {
    return key_is_down(key_code_right_alt) != 0 || key_is_down(key_code_left_alt) != 0;
}

bool is_keypad_code(int32_t code) {
    return (code >= key_code_keypad_digit_first && code <= key_code_keypad_enter) ||
           (code >= key_code_keypad_cursor_first && code <= key_code_keypad_cursor_last);
}

// The ring entry of a press or release: keypad keys as the key they act as, with bit 32 set.
int64_t key_event_entry(int32_t code, bool release) {
    static constexpr int32_t keypad_characters[]  = {'.', '/', '*', '-', '+', 13};
    static constexpr int32_t keypad_cursor_keys[] = {0x5200, 0x4F00, 0x5000, 0x5100, 0x4B00, 0x4C00,
                                                     0x4D00, 0x4700, 0x4800, 0x4900, 0x5300};
    int32_t entry                                 = code;
    bool keypad                                   = true;
    if (code >= key_code_keypad_digit_first && code < key_code_keypad_point)
        entry = '0' + (code - key_code_keypad_digit_first);
    else if (code >= key_code_keypad_point && code <= key_code_keypad_enter)
        entry = keypad_characters[code - key_code_keypad_point];
    else if (code >= key_code_keypad_cursor_first && code <= key_code_keypad_cursor_last)
        entry = keypad_cursor_keys[code - key_code_keypad_cursor_first];
    else
        keypad = false;
    uint32_t low = static_cast<uint32_t>(entry);
    if (release) low = 0u - low; // unsigned: no overflow for the lowest code
    return static_cast<int64_t>(low) | (keypad ? key_event_keypad_bit : 0);
}

void request_exit(int32_t trapped_bit) {
    if (exit_trapped.load() != 0)
        exit_request_bits.fetch_or(trapped_bit);
    else
        exit_requested.store(1);
}

// Queues a translated code: 0 nothing, 256+ an extended key, otherwise a character.
void queue_translated(uint16_t translated, uint8_t scan) {
    if (translated == 0) return;
    if (translated >= 256)
        bios_key_buffer_put(0, static_cast<uint8_t>(translated >> 8));
    else
        bios_key_buffer_put(static_cast<uint8_t>(translated), scan);
}

void press_character(int32_t code) {
    const key_translation_row& row = key_translation_table[code];
    if (row.scan == 0) {
        bios_key_buffer_put(static_cast<uint8_t>(code), 0);
        return;
    }
    scan_code_push(static_cast<uint8_t>(row.scan), false);
    int32_t column = key_column_plain;
    if (shift_down()) column = key_column_shift;
    if (ctrl_down()) column = key_column_ctrl;
    if (alt_down()) column = key_column_alt;
    queue_translated(row.codes[column], static_cast<uint8_t>(row.scan));
}

// Extended codes and keypad keys; row_index is the key's table row.
void press_row_key(int32_t code, int32_t row_index, bool keypad_digit, bool insert_was_down) {
    const key_translation_row& row = key_translation_table[row_index];
    if (row.scan == 0) {
        bios_key_buffer_put(0, static_cast<uint8_t>(code >> 8));
        return;
    }
    scan_code_push(static_cast<uint8_t>(row.scan), false);
    bool shift = shift_down(), ctrl = ctrl_down(), alt = alt_down();
    if (code == key_code_insert && !insert_was_down && !shift && !ctrl && !alt) {
        if (key_is_down(key_code_insert_mode_on))
            keys_down_remove(key_code_insert_mode_on);
        else
            keys_down_add(key_code_insert_mode_on);
        update_keyboard_flag_bytes();
    }
    int32_t column = key_column_plain;
    if (shift) column = key_column_shift;
    if (keypad_digit) column = shift ? key_column_keypad_digit_shift : key_column_keypad_digit;
    if (ctrl) column = key_column_ctrl;
    if (alt) column = key_column_alt;
    queue_translated(row.codes[column], static_cast<uint8_t>(row.scan));
}

int32_t row_of(int32_t code) {
    if (code >= key_code_keypad_cursor_first) {
        return key_row_keypad_first + (code - key_code_keypad_cursor_first);
    }
    if (code >= key_code_keypad_digit_first) {
        return key_row_keypad_first + (code - key_code_keypad_digit_first);
    }
    return key_row_extended_first + code / 256;
}

// The scan code of a modifier or lock key, 0 for any other code.
uint8_t modifier_scan(int32_t code) {
    for (const modifier_scan_row& row : modifier_scans) {
        if (row.code == code) return row.scan;
    }
    return 0;
}

void toggle_lock_state(int32_t state_code) {
    if (key_is_down(state_code))
        keys_down_remove(state_code);
    else
        keys_down_add(state_code);
}

} // namespace

void character_event(uint8_t ch, bool pressed, int32_t glut_modifiers, bool from_control_key) {
    int32_t code = ch;
    for (const latin1_letter_row& row : latin1_letters) {
        if (row.latin1 == ch) code = row.cp437;
    }
    if (glut_modifiers & glut_modifier_ctrl) {
        if (from_control_key) {
            if (code == 10) code = 13;
            if (code == 8) code = 127; // Ctrl+Backspace acts as Ctrl+Delete
        } else if (code >= 1 && code <= 26) {
            // The window gives Ctrl+letter as its control character: back to the letter.
            code += (glut_modifiers & glut_modifier_shift) ? 64 : 96;
        }
    }
    if (code == 127) code = 0x5300;
    if (pressed)
        key_down(code);
    else
        key_up(code);
}

void special_event(int32_t glut_key, bool pressed) {
    for (const special_key_row& row : special_keys) {
        if (row.glut_key != glut_key) continue;
        if (pressed)
            key_down(row.code);
        else
            key_up(row.code);
        return;
    }
}

void key_down(int32_t code) {
    keyboard_lock lock;
    if (code == 0) code = key_code_zero;
    bool insert_was_down = code == key_code_insert && key_is_down(key_code_insert) != 0;
    bool scroll_was_down = code == key_code_scroll_lock && key_is_down(key_code_scroll_lock) != 0;
    keys_down_add(code);
    bool ctrl = ctrl_down();
    // The system's own Scroll Lock toggle counts every new press except Ctrl+Scroll Lock (Break).
    if (code == key_code_scroll_lock && !scroll_was_down && !ctrl) platform_scroll_lock_pressed();

    if (code == key_code_break ||
        ((code == key_code_scroll_lock || code == key_code_ctrl_break_alt) && ctrl)) {
        request_exit(2);
        return;
    }
    if (code == key_code_f4 && alt_down()) {
        request_exit(1);
        return;
    }
    if (code == key_code_pause || (code == key_code_num_lock && ctrl)) {
        program_paused.fetch_or(1);
        event_pending.store(1);
        return;
    }
    if (program_paused.load() & 1) {
        program_paused.fetch_and(static_cast<uint8_t>(~1u)); // this press only resumes
        return;
    }
    if (code == 13 && alt_down()) {
        choose_next_full_screen();
        return;
    }

    key_event_push(key_event_entry(code, false));
    if (code == key_code_zero) code = 0;
    if (code >= 0 && code <= 255) {
        press_character(code);
    } else if (is_keypad_code(code)) {
        bool keypad_digit = code >= key_code_keypad_digit_first && code <= key_code_keypad_point;
        press_row_key(code, row_of(code), keypad_digit, false);
    } else if (code > 65535) {
        uint8_t scan = modifier_scan(code);
        if (scan == 0) return;
        scan_code_push(scan, false);
        if (code == key_code_scroll_lock && !scroll_was_down && !ctrl)
            toggle_lock_state(key_code_scroll_lock_on);
        update_keyboard_flag_bytes();
    } else if (code >= 256) {
        press_row_key(code, row_of(code), false, insert_was_down);
    }
}

void key_up(int32_t code) {
    keyboard_lock lock;
    if (code == 0) code = key_code_zero;
    keys_down_remove(code);
    key_event_push(key_event_entry(code, true));
    if (code >= 0 && code <= 255) {
        const key_translation_row& row = key_translation_table[code];
        if (row.scan != 0) scan_code_push(static_cast<uint8_t>(row.scan), true);
    } else if (is_keypad_code(code) || (code >= 256 && code <= 65535)) {
        const key_translation_row& row = key_translation_table[row_of(code)];
        if (row.scan != 0) scan_code_push(static_cast<uint8_t>(row.scan), true);
        if (code == key_code_insert) update_keyboard_flag_bytes();
    } else if (uint8_t scan = modifier_scan(code); scan != 0) {
        scan_code_push(scan, true);
        update_keyboard_flag_bytes();
    }
}

void release_stale_modifiers(int32_t glut_modifiers) {
    struct modifier_bit_row {
        int32_t code;
        int32_t bit;
    };
    static constexpr modifier_bit_row modifiers[] = {
        {key_code_right_shift, glut_modifier_shift}, {key_code_left_shift, glut_modifier_shift},
        {key_code_right_ctrl, glut_modifier_ctrl},   {key_code_left_ctrl, glut_modifier_ctrl},
        {key_code_right_alt, glut_modifier_alt},     {key_code_left_alt, glut_modifier_alt},
    };
    keyboard_lock lock;
    for (const modifier_bit_row& row : modifiers) {
        if ((glut_modifiers & row.bit) == 0 && key_is_down(row.code)) key_up(row.code);
    }
}

void sync_lock_states() {
    // Asked before taking the lock: the window thread must not wait on the X server.
    platform_key_states states = platform_read_lock_states_watched();
    keyboard_lock lock;
    bool scroll_on = platform_scroll_lock_on();
    if (scroll_on != (key_is_down(key_code_scroll_lock_on) != 0)) {
        toggle_lock_state(key_code_scroll_lock_on);
        update_keyboard_flag_bytes();
    }
    struct lock_row {
        bool on;
        int32_t code;
    };
    const lock_row locks[] = {{states.caps_lock_on, key_code_caps_lock},
                              {states.num_lock_on, key_code_num_lock}};
    for (const lock_row& row : locks) {
        if (row.on == (key_is_down(row.code) != 0)) continue;
        if (row.on)
            key_down(row.code);
        else
            key_up(row.code);
        update_keyboard_flag_bytes();
    }
}

void keyboard_start() {
    keyboard_lock lock;
    platform_key_states states = platform_read_key_states(true);
    if (platform_scroll_lock_on()) keys_down_add(key_code_scroll_lock_on);
    if (states.scroll_lock_held) key_down(key_code_scroll_lock);
    // The locks go in before the held modifiers: a held Ctrl would turn Num Lock into Pause.
    if (states.caps_lock_on) key_down(key_code_caps_lock);
    if (states.num_lock_on) key_down(key_code_num_lock);
    struct held_row {
        bool held;
        int32_t code;
    };
    const held_row held[] = {
        {states.left_shift_held, key_code_left_shift},
        {states.right_shift_held, key_code_right_shift},
        {states.left_ctrl_held, key_code_left_ctrl},
        {states.right_ctrl_held, key_code_right_ctrl},
        {states.left_alt_held, key_code_left_alt},
        {states.right_alt_held, key_code_right_alt},
    };
    for (const held_row& row : held) {
        if (row.held) key_down(row.code);
    }
    update_keyboard_flag_bytes();
    key_event_tail = key_event_head;
    bios_key_buffer_clear();
}

void choose_next_full_screen() {
    int32_t mode = fullscreen_request.load();
    if (mode == -1) mode = fullscreen_mode.load();
    int32_t smooth   = fullscreen_linear.load() != 0 ? 1 : 0;
    int32_t position = 0;
    if (mode == 1) position = 1 + smooth;
    if (mode == 2) position = 3 + smooth;
    const full_screen_state& next = full_screen_cycle[(position + 1) % 5];
    fullscreen_linear.store(next.smooth);
    // A request still pending from before would otherwise be carried out against the cycle.
    fullscreen_request.store(next.mode != fullscreen_mode.load() ? next.mode : -1);
}

} // namespace vorlix
