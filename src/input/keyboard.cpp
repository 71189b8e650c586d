#include "input/keyboard.h"

#include <iterator>

#include "core/display_state.h"
#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/key_translation.h"
#include "platform/key_states.h"
#include "screen/code_page.h"

namespace vorlix {
namespace {

void request_exit(int32_t trapped_bit) {
    if (exit_trapped.load() != 0)
        exit_request_bits.fetch_or(trapped_bit);
    else
        exit_requested.store(1);
}

// The runtime's own keys. A press that is one of them only goes into keys_down besides.
enum class runtime_key { none, break_exit, alt_f4_exit, pause, resume, next_full_screen };

runtime_key runtime_key_of(int32_t code, const held_keys& held) {
    if (code == key_code_break ||
        ((code == key_code_scroll_lock || code == key_code_ctrl_break_alt) && held.ctrl)) {
        return runtime_key::break_exit;
    }
    if (code == key_code_f4 && held.alt) return runtime_key::alt_f4_exit;
    if (code == key_code_pause || (code == key_code_num_lock && held.ctrl)) {
        return runtime_key::pause;
    }
    if (program_paused.load() & 1) return runtime_key::resume; // this press only resumes
    if (code == 13 && held.alt) return runtime_key::next_full_screen;
    return runtime_key::none;
}

void act_on(runtime_key key) {
    switch (key) {
    case runtime_key::none:
        break;
    case runtime_key::break_exit:
        request_exit(2);
        break;
    case runtime_key::alt_f4_exit:
        request_exit(1);
        break;
    case runtime_key::pause:
        program_paused.fetch_or(1);
        event_pending.store(1);
        break;
    case runtime_key::resume:
        program_paused.fetch_and(static_cast<uint8_t>(~1u));
        break;
    case runtime_key::next_full_screen:
        choose_next_full_screen();
        break;
    }
}

// The ring entry of a press or release: keypad keys as the key they act as, with bit 32 set.
int64_t key_event_entry(int32_t code, bool release) {
    uint32_t low = static_cast<uint32_t>(keypad_acts_as(code));
    if (release) low = 0u - low; // unsigned: no overflow for the lowest code
    return static_cast<int64_t>(low) | (is_keypad_code(code) ? key_event_keypad_bit : 0);
}

// The row of key_translation_table for a keypad or extended code.
int32_t row_of(int32_t code) {
    if (code >= key_code_keypad_insert && code <= key_code_keypad_delete) {
        return key_row_keypad_first + (code - key_code_keypad_insert);
    }
    if (code >= key_code_keypad_0 && code <= key_code_keypad_enter) {
        return key_row_keypad_first + (code - key_code_keypad_0);
    }
    return key_row_extended_first + code / 256;
}

// The modifier column of a press: a later rule wins.
int32_t column_of(const held_keys& held, bool keypad_digit) {
    int32_t column = key_column_plain;
    if (held.shift) column = key_column_shift;
    if (keypad_digit) column = held.shift ? key_column_keypad_digit_shift : key_column_keypad_digit;
    if (held.ctrl) column = key_column_ctrl;
    if (held.alt) column = key_column_alt;
    return column;
}

void type(key_change& change, uint8_t character, uint8_t scan) {
    change.typed           = true;
    change.typed_character = character;
    change.typed_scan      = scan;
}

// A translated code: 0 types nothing, 256+ an extended key, otherwise a character.
void type_translated(key_change& change, uint16_t translated, uint8_t scan) {
    if (translated == 0) return;
    if (translated >= 256)
        type(change, 0, static_cast<uint8_t>(translated >> 8));
    else
        type(change, static_cast<uint8_t>(translated), scan);
}

// Everything a press that is no runtime key does to the buffers.
key_change press_change(int32_t code, const held_keys& held, bool scroll_toggles) {
    key_change change{.held       = held_change::add,
                      .code       = code,
                      .recorded   = true,
                      .ring_entry = key_event_entry(code, false)};
    if (code == key_code_zero) code = 0;
    if (code >= 0 && code <= 255) {
        const key_translation_row& row = key_translation_table[code];
        if (row.scan == 0) {
            type(change, static_cast<uint8_t>(code), 0);
            return change;
        }
        change.scan = static_cast<uint8_t>(row.scan);
        type_translated(change, row.codes[column_of(held, false)], change.scan);
    } else if (is_keypad_code(code) || (code >= 256 && code <= 65535)) {
        const key_translation_row& row = key_translation_table[row_of(code)];
        if (row.scan == 0) {
            type(change, 0, static_cast<uint8_t>(code >> 8));
            return change;
        }
        change.scan = static_cast<uint8_t>(row.scan);
        if (code == key_code_insert && !held.code_down && !held.shift && !held.ctrl && !held.alt) {
            change.flipped_state = key_code_insert_mode_on;
            change.flags_changed = true;
        }
        const bool keypad_digit = code >= key_code_keypad_0 && code <= key_code_keypad_point;
        type_translated(change, row.codes[column_of(held, keypad_digit)], change.scan);
    } else if (uint8_t scan = modifier_scan(code); scan != 0) {
        change.scan = scan;
        if (scroll_toggles) change.flipped_state = key_code_scroll_lock_on;
        change.flags_changed = true;
    }
    return change;
}

key_change release_change(int32_t code) {
    key_change change{.held         = held_change::remove,
                      .code         = code,
                      .recorded     = true,
                      .ring_entry   = key_event_entry(code, true),
                      .scan_release = true};
    if (code >= 0 && code <= 255) {
        change.scan = static_cast<uint8_t>(key_translation_table[code].scan);
    } else if (is_keypad_code(code) || (code >= 256 && code <= 65535)) {
        change.scan          = static_cast<uint8_t>(key_translation_table[row_of(code)].scan);
        change.flags_changed = code == key_code_insert;
    } else if (uint8_t scan = modifier_scan(code); scan != 0) {
        change.scan          = scan;
        change.flags_changed = true;
    }
    return change;
}

// One press, with keyboard_mutex held: read what is held, work out the whole press, hand it
// to the buffers, then act on a runtime key. rebuild_flags asks for the flag bytes in any case.
void press(int32_t code, bool rebuild_flags) {
    if (code == 0) code = key_code_zero;
    const held_keys held = key_buffers_held(code);
    // The system's own Scroll Lock toggle counts every new press except Ctrl+Scroll Lock (Break).
    const bool scroll_toggles = code == key_code_scroll_lock && !held.code_down && !held.ctrl;
    if (scroll_toggles) platform_scroll_lock_pressed();
    const runtime_key taken = runtime_key_of(code, held);
    key_change change       = taken == runtime_key::none
                                  ? press_change(code, held, scroll_toggles)
                                  : key_change{.held = held_change::add, .code = code};
    change.flags_changed    = change.flags_changed || rebuild_flags;
    change.ends_wait        = taken == runtime_key::none && key_ends_end_wait(code);
    key_buffers_apply(change);
    act_on(taken);
}

void release(int32_t code, bool rebuild_flags) {
    if (code == 0) code = key_code_zero;
    key_change change    = release_change(code);
    change.flags_changed = change.flags_changed || rebuild_flags;
    key_buffers_apply(change);
}

} // namespace

void character_event(uint8_t ch, bool pressed, int32_t glut_modifiers, bool from_control_key) {
    int32_t code = ch;
    // The Ctrl rule reads the byte the window gave: § and ¶ land on 0x15 and 0x14 only below.
    if (glut_modifiers & glut_modifier_ctrl) {
        if (from_control_key) {
            if (code == 10) code = 13;
            if (code == 8) code = 127; // Ctrl+Backspace acts as Ctrl+Delete
        } else if (code >= 1 && code <= 26) {
            // The window gives Ctrl+letter as its control character: back to the letter.
            code += (glut_modifiers & glut_modifier_shift) ? 64 : 96;
        }
    }
    // The window gives Latin-1 and the screen draws code page 437; Latin-1's 0xA0-0xFF are
    // U+00A0-U+00FF. A character the code page lacks is still a key press, but types nothing.
    if (code >= 0xA0) {
        const int32_t mapped = unicode_to_cp437(static_cast<char32_t>(code));
        code                 = mapped >= 0 ? mapped : key_code_untyped_character + code;
    }
    if (code == 127) code = key_code_delete;
    if (pressed)
        key_down(code);
    else
        key_up(code);
}

void special_event(int32_t glut_key, bool pressed) {
    const int32_t code = special_key_code(glut_key);
    if (code == 0) return;
    if (pressed)
        key_down(code);
    else
        key_up(code);
}

void key_down(int32_t code) {
    keyboard_lock lock;
    press(code, false);
}

void key_up(int32_t code) {
    keyboard_lock lock;
    release(code, false);
}

void release_stale_modifiers(int32_t glut_modifiers) {
    keyboard_lock lock;
    for (const modifier_key_row& row : modifier_keys) {
        if (row.glut_bit != 0 && (glut_modifiers & row.glut_bit) == 0 && key_is_down(row.code))
            release(row.code, false);
    }
}

void sync_lock_states() {
    // Asked before taking the lock: the window thread must not wait on the X server.
    platform_key_states states = platform_read_lock_states_watched();
    keyboard_lock lock;
    if (platform_scroll_lock_on() != (key_is_down(key_code_scroll_lock_on) != 0)) {
        key_buffers_apply({.flipped_state = key_code_scroll_lock_on, .flags_changed = true});
    }
    struct lock_row {
        bool on;
        int32_t code;
    };
    const lock_row locks[] = {{states.caps_lock_on, key_code_caps_lock},
                              {states.num_lock_on, key_code_num_lock}};
    for (const lock_row& row : locks) {
        if (row.on == (key_is_down(row.code) != 0)) continue;
        // The flag bytes follow the lock even when the press is taken as Pause or a resume.
        if (row.on)
            press(row.code, true);
        else
            release(row.code, true);
    }
}

void keyboard_start() {
    keyboard_lock lock;
    platform_key_states states = platform_read_key_states(true);
    if (platform_scroll_lock_on()) {
        key_buffers_apply({.held = held_change::add, .code = key_code_scroll_lock_on});
    }
    struct held_row {
        bool held;
        int32_t code;
    };
    const held_row held[] = {
        {states.scroll_lock_held, key_code_scroll_lock},
        {states.left_shift_held, key_code_left_shift},
        {states.right_shift_held, key_code_right_shift},
        {states.left_ctrl_held, key_code_left_ctrl},
        {states.right_ctrl_held, key_code_right_ctrl},
        {states.left_alt_held, key_code_left_alt},
        {states.right_alt_held, key_code_right_alt},
    };
    for (const held_row& row : held) {
        if (row.held) press(row.code, false);
    }
    // The locks after the held keys, as at any other time: Num Lock with Ctrl held is Pause.
    if (states.caps_lock_on) press(key_code_caps_lock, false);
    if (states.num_lock_on) press(key_code_num_lock, false);
    key_buffers_finish_start();
}

void choose_next_full_screen() {
    const display_choice now{pending_display_request().value_or(current_display_state()),
                             smooth_wanted()};
    const display_choice next = alt_enter_next(now);
    set_smooth_wanted(next.smooth);
    // A request still pending from before would otherwise be carried out against the cycle.
    set_display_request(next.state != current_display_state() ? std::optional(next.state)
                                                              : std::nullopt);
}

} // namespace vorlix
