// The PC key translation table: for each key its scan code and the code it gives in each
// modifier column.
#pragma once

#include <cstdint>

#include "input/key_codes.h"

namespace vorlix {

// Columns of a row.
constexpr int32_t key_column_plain              = 0;
constexpr int32_t key_column_shift              = 1;
constexpr int32_t key_column_ctrl               = 2;
constexpr int32_t key_column_alt                = 3;
constexpr int32_t key_column_keypad_digit       = 4; // keypad digit or "." with Num Lock on
constexpr int32_t key_column_keypad_digit_shift = 7; // the same with Shift

struct key_translation_row {
    uint16_t scan;     // PC scan code (set 1) of the key; 0 = empty row
    uint16_t codes[8]; // per column: 0 queues nothing, 256+ an extended key (scan byte in the high
                       // byte), anything else a character queued with the row's scan code
};

constexpr int32_t key_row_extended_first = 256; // row 256 + (extended code / 256)
constexpr int32_t key_row_keypad_first   = 512; // keypad 0-9, ".", "/", "*", "-", "+", Enter
constexpr int32_t key_translation_rows =
    key_row_keypad_first + (key_code_keypad_enter - key_code_keypad_0 + 1);

extern const key_translation_row key_translation_table[]; // key_translation_rows rows

} // namespace vorlix
