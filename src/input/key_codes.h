// Key codes: the numbers that name keys and key events everywhere in the keyboard pipeline,
// and the constant tables that relate them: the numeric keypad (one table, read both ways),
// the window toolkit's special keys, and the modifier and lock keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vorlix {

// A key code is a signed 32-bit number: 1-255 the character a key gave, scan * 256 an extended
// key (a key without a character, by its PC scan code), and the special codes below.
enum key_code_name : int32_t {
    // Extended keys.
    key_code_f1        = 0x3B00,
    key_code_f2        = 0x3C00,
    key_code_f3        = 0x3D00,
    key_code_f4        = 0x3E00,
    key_code_f5        = 0x3F00,
    key_code_f6        = 0x4000,
    key_code_f7        = 0x4100,
    key_code_f8        = 0x4200,
    key_code_f9        = 0x4300,
    key_code_f10       = 0x4400,
    key_code_f11       = 0x8500,
    key_code_f12       = 0x8600,
    key_code_home      = 0x4700,
    key_code_up        = 0x4800,
    key_code_page_up   = 0x4900,
    key_code_left      = 0x4B00,
    key_code_centre    = 0x4C00, // keypad 5 as a cursor key
    key_code_right     = 0x4D00,
    key_code_end       = 0x4F00,
    key_code_down      = 0x5000,
    key_code_page_down = 0x5100,
    key_code_insert    = 0x5200,
    key_code_delete    = 0x5300,

    key_code_pause = 100019,

    // The numeric keypad with Num Lock on: 100256 keypad 0 ... 100271 keypad Enter.
    key_code_keypad_0 = 100256,
    key_code_keypad_1,
    key_code_keypad_2,
    key_code_keypad_3,
    key_code_keypad_4,
    key_code_keypad_5,
    key_code_keypad_6,
    key_code_keypad_7,
    key_code_keypad_8,
    key_code_keypad_9,
    key_code_keypad_point,
    key_code_keypad_slash,
    key_code_keypad_star,
    key_code_keypad_minus,
    key_code_keypad_plus,
    key_code_keypad_enter,

    key_code_ctrl_break_alt = 100296, // Break together with Ctrl

    // Modifier and lock keys: 100300 Num Lock ... 100308 left Alt. A lock's code in keys_down
    // also means that the lock is on.
    key_code_num_lock = 100300,
    key_code_caps_lock,
    key_code_scroll_lock,
    key_code_right_shift,
    key_code_left_shift,
    key_code_right_ctrl,
    key_code_left_ctrl,
    key_code_right_alt,
    key_code_left_alt,

    key_code_sys_req = 100317,
    key_code_break   = 100318,

    // The numeric keypad acting as cursor keys (Num Lock off): 200000 keypad Insert ... 200010
    // keypad Delete, in the order of the keypad's digits 0-9 and ".".
    key_code_keypad_insert = 200000,
    key_code_keypad_end,
    key_code_keypad_down,
    key_code_keypad_page_down,
    key_code_keypad_left,
    key_code_keypad_centre,
    key_code_keypad_right,
    key_code_keypad_home,
    key_code_keypad_up,
    key_code_keypad_page_up,
    key_code_keypad_delete,

    key_code_scroll_lock_on, // 200011, a state in keys_down, never pressed
    key_code_insert_mode_on, // 200012, a state in keys_down, never pressed
    key_code_zero,           // 200013, stands for code 0 inside key_down and key_up

    // A character key whose character code page 437 lacks (³, ©, À ...): 300000 + its Latin-1
    // byte. Held and recorded as any key press, it types nothing.
    key_code_untyped_character = 300000,
};
static_assert(key_code_keypad_enter == 100271 && key_code_left_alt == 100308 &&
                  key_code_keypad_delete == 200010 && key_code_zero == 200013,
              "a name was added or lost inside a numbered range");

// Modifier bits as the window toolkit reports them for a key event.
constexpr int32_t glut_modifier_shift = 1;
constexpr int32_t glut_modifier_ctrl  = 2;
constexpr int32_t glut_modifier_alt   = 4;

// ---- The numeric keypad -------------------------------------------------------------------

// Each keypad key and the key it acts as: with Num Lock on the digit or operator, with Num
// Lock off the cursor key. Rows in code order: keypad 0 ... keypad Enter, then keypad Insert
// ... keypad Delete.
struct keypad_key_row {
    int32_t code;    // the keypad key
    int32_t acts_as; // the character or extended code of the key it doubles
};
// clang-format off
inline constexpr keypad_key_row keypad_keys[] = {
    {key_code_keypad_0,         '0'},
    {key_code_keypad_1,         '1'},
    {key_code_keypad_2,         '2'},
    {key_code_keypad_3,         '3'},
    {key_code_keypad_4,         '4'},
    {key_code_keypad_5,         '5'},
    {key_code_keypad_6,         '6'},
    {key_code_keypad_7,         '7'},
    {key_code_keypad_8,         '8'},
    {key_code_keypad_9,         '9'},
    {key_code_keypad_point,     '.'},
    {key_code_keypad_slash,     '/'},
    {key_code_keypad_star,      '*'},
    {key_code_keypad_minus,     '-'},
    {key_code_keypad_plus,      '+'},
    {key_code_keypad_enter,     13},
    {key_code_keypad_insert,    key_code_insert},
    {key_code_keypad_end,       key_code_end},
    {key_code_keypad_down,      key_code_down},
    {key_code_keypad_page_down, key_code_page_down},
    {key_code_keypad_left,      key_code_left},
    {key_code_keypad_centre,    key_code_centre},
    {key_code_keypad_right,     key_code_right},
    {key_code_keypad_home,      key_code_home},
    {key_code_keypad_up,        key_code_up},
    {key_code_keypad_page_up,   key_code_page_up},
    {key_code_keypad_delete,    key_code_delete},
};
// clang-format on

constexpr bool is_keypad_code(int32_t code) {
    return (code >= key_code_keypad_0 && code <= key_code_keypad_enter) ||
           (code >= key_code_keypad_insert && code <= key_code_keypad_delete);
}

// The row of a keypad code in keypad_keys (the code must be one).
constexpr size_t keypad_row_of(int32_t code) {
    constexpr size_t cursor_first = key_code_keypad_enter - key_code_keypad_0 + 1;
    return code >= key_code_keypad_insert
               ? cursor_first + static_cast<size_t>(code - key_code_keypad_insert)
               : static_cast<size_t>(code - key_code_keypad_0);
}

constexpr bool keypad_rows_cover_the_keypad_codes_in_order() {
    int32_t expected = key_code_keypad_0;
    for (const keypad_key_row& row : keypad_keys) {
        if (row.code != expected) return false;
        expected = expected == key_code_keypad_enter ? key_code_keypad_insert : expected + 1;
    }
    return expected == key_code_keypad_delete + 1;
}
static_assert(keypad_rows_cover_the_keypad_codes_in_order(),
              "keypad_keys must hold keypad 0 ... keypad Enter, then keypad Insert ... keypad "
              "Delete, one row each, in order");

// The key a keypad code acts as; any other code is returned as it is.
constexpr int32_t keypad_acts_as(int32_t code) {
    return is_keypad_code(code) ? keypad_keys[keypad_row_of(code)].acts_as : code;
}

// The other direction, derived from the same rows: a character is found by its value, an
// extended code by its scan byte alone (bits 8 to 15).
struct keypad_twin_index {
    int32_t by_character[256]; // keypad code of a character, 0 when it has none
    int32_t by_scan[256];      // keypad code of an extended key's scan byte, 0 when none
    bool unique;               // no two rows act as the same key
};
constexpr keypad_twin_index make_keypad_twin_index() {
    keypad_twin_index index{};
    index.unique = true;
    for (const keypad_key_row& row : keypad_keys) {
        int32_t& slot = row.acts_as < 256 ? index.by_character[row.acts_as]
                                          : index.by_scan[(row.acts_as >> 8) & 0xFF];
        if (slot != 0) index.unique = false;
        slot = row.code;
    }
    return index;
}
inline constexpr keypad_twin_index keypad_twins = make_keypad_twin_index();
static_assert(keypad_twins.unique, "two keypad keys act as the same key");

// The keypad code of the same key, or 0 when it has none on the keypad.
constexpr int32_t keypad_twin(int32_t code) {
    if (code >= 0 && code < 256 && keypad_twins.by_character[code] != 0) {
        return keypad_twins.by_character[code];
    }
    return keypad_twins.by_scan[(code >> 8) & 0xFF];
}

constexpr bool keypad_directions_agree() {
    for (const keypad_key_row& row : keypad_keys) {
        if (keypad_twin(row.acts_as) != row.code || keypad_acts_as(row.code) != row.acts_as) {
            return false;
        }
    }
    return true;
}
static_assert(keypad_directions_agree());

// ---- The window toolkit's special keys ----------------------------------------------------

// Its numbers for the keys that give no character.
enum glut_key : int32_t {
    glut_key_f1 = 1,
    glut_key_f2,
    glut_key_f3,
    glut_key_f4,
    glut_key_f5,
    glut_key_f6,
    glut_key_f7,
    glut_key_f8,
    glut_key_f9,
    glut_key_f10,
    glut_key_f11,
    glut_key_f12,
    glut_key_left = 100,
    glut_key_up,
    glut_key_right,
    glut_key_down,
    glut_key_page_up,
    glut_key_page_down,
    glut_key_home,
    glut_key_end,
    glut_key_insert,
    glut_key_num_lock,
    glut_key_begin, // keypad 5 with Num Lock off
    glut_key_delete,
    glut_key_shift_l,
    glut_key_shift_r,
    glut_key_ctrl_l,
    glut_key_ctrl_r,
    glut_key_alt_l,
    glut_key_alt_r,
    glut_key_super_l,
    glut_key_super_r,
};
static_assert(glut_key_insert == 108 && glut_key_delete == 111 && glut_key_super_r == 119);

// The special keys that are key events here, by toolkit number. Num Lock is left to the lock
// synchronisation (its code in keys_down means "Num Lock is on"), the keypad centre gives no key
// on a PC keyboard, and the Super keys have no PC key. The main Delete key comes as the
// character 127.
struct special_key_row {
    int32_t glut_key;
    int32_t code;
};
// clang-format off
inline constexpr special_key_row special_keys[] = {
    {glut_key_f1,        key_code_f1},
    {glut_key_f2,        key_code_f2},
    {glut_key_f3,        key_code_f3},
    {glut_key_f4,        key_code_f4},
    {glut_key_f5,        key_code_f5},
    {glut_key_f6,        key_code_f6},
    {glut_key_f7,        key_code_f7},
    {glut_key_f8,        key_code_f8},
    {glut_key_f9,        key_code_f9},
    {glut_key_f10,       key_code_f10},
    {glut_key_f11,       key_code_f11},
    {glut_key_f12,       key_code_f12},
    {glut_key_left,      key_code_left},
    {glut_key_up,        key_code_up},
    {glut_key_right,     key_code_right},
    {glut_key_down,      key_code_down},
    {glut_key_page_up,   key_code_page_up},
    {glut_key_page_down, key_code_page_down},
    {glut_key_home,      key_code_home},
    {glut_key_end,       key_code_end},
    {glut_key_insert,    key_code_insert},
    {glut_key_delete,    key_code_delete}, // the keypad's Delete with Num Lock off
    {glut_key_shift_l,   key_code_left_shift},
    {glut_key_shift_r,   key_code_right_shift},
    {glut_key_ctrl_l,    key_code_left_ctrl},
    {glut_key_ctrl_r,    key_code_right_ctrl},
    {glut_key_alt_l,     key_code_left_alt},
    {glut_key_alt_r,     key_code_right_alt},
};
// clang-format on

constexpr bool special_keys_sorted_and_unique() {
    for (size_t i = 1; i < std::size(special_keys); ++i) {
        if (special_keys[i - 1].glut_key >= special_keys[i].glut_key) return false;
    }
    return true;
}
static_assert(special_keys_sorted_and_unique(), "special_keys: toolkit numbers ascending, once");

// The key code of a toolkit special key, or 0 for one that is no key event here.
constexpr int32_t special_key_code(int32_t glut_key) {
    for (const special_key_row& row : special_keys) {
        if (row.glut_key == glut_key) return row.code;
    }
    return 0;
}

// ---- Modifier and lock keys ---------------------------------------------------------------

// Their PC scan codes and the toolkit modifier bit each one sets (0 for the locks). Rows in
// code order, Num Lock ... left Alt.
struct modifier_key_row {
    int32_t code;
    uint8_t scan;
    int32_t glut_bit;
};
// clang-format off
inline constexpr modifier_key_row modifier_keys[] = {
    {key_code_num_lock,    69, 0},
    {key_code_caps_lock,   58, 0},
    {key_code_scroll_lock, 70, 0},
    {key_code_right_shift, 54, glut_modifier_shift},
    {key_code_left_shift,  42, glut_modifier_shift},
    {key_code_right_ctrl,  29, glut_modifier_ctrl},
    {key_code_left_ctrl,   29, glut_modifier_ctrl},
    {key_code_right_alt,   56, glut_modifier_alt},
    {key_code_left_alt,    56, glut_modifier_alt},
};
// clang-format on

constexpr bool modifier_rows_cover_their_codes_in_order() {
    int32_t expected = key_code_num_lock;
    for (const modifier_key_row& row : modifier_keys) {
        if (row.code != expected++) return false;
    }
    return expected == key_code_left_alt + 1;
}
static_assert(modifier_rows_cover_their_codes_in_order(),
              "modifier_keys must hold Num Lock ... left Alt, one row each, in order");

// The scan code of a modifier or lock key, 0 for any other code.
constexpr uint8_t modifier_scan(int32_t code) {
    return code >= key_code_num_lock && code <= key_code_left_alt
               ? modifier_keys[code - key_code_num_lock].scan
               : uint8_t{0};
}

// Whether a press of the key, when the runtime does not take it for itself, ends the wait at
// the end prompt: every character, function and cursor key does, typed or not (³ types
// nothing); Shift, Ctrl, Alt and the lock keys alone do not.
constexpr bool key_ends_end_wait(int32_t code) {
    return modifier_scan(code) == 0;
}

} // namespace vorlix
