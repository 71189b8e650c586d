// Line input (the INPUT statement): the user types one line on the text screen; every
// keystroke is checked against the target's type at once and the value stored, so whatever
// stands on the line at Enter is valid. Program thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "strings/string_heap.h"

namespace vorlix {

// Kind word bits of a target.
constexpr int32_t input_kind_width_mask = 0x1FF;      // bits 0-8: width of a numeric target
constexpr int32_t input_kind_line_mode  = 1 << 9;     // with a string: the whole line is one item
constexpr int32_t input_kind_no_store   = 1 << 24;    // checked but never written
constexpr int32_t input_kind_unsigned   = 1 << 28;    // unsigned integer
constexpr int32_t input_kind_float      = 1 << 29;    // floating point: width 32, 64 or 256
constexpr int32_t input_kind_string     = 0x40000000; // a string_desc

// One variable that an item of the line goes into.
struct input_target {
    int32_t kind;  // kind word: the bits above
    void* storage; // the string_desc for a string, else the numeric storage
};
constexpr size_t input_target_capacity = 16; // most targets of one call

// How line_input waits for keys.
struct line_input_pacing {
    // Once a look found no key: the longest wait before the next look, ended early when
    // bios_key_buffer_put says that one came (the fuzzer and the benchmarks set 0). A queued
    // key is always taken at once.
    uint32_t poll_ms = 10;
    // Once the look after that wait found none too: the longest wait for that news (or the
    // shutdown) (the tests set a long one, so that every key must come through it).
    uint32_t idle_limit_ms = 250;
};
// Set before line_input runs on another thread; {} gives the program's own pacing.
void set_line_input_pacing(const line_input_pacing& pacing);

// Reads one line into the targets, one item each (1 to input_target_capacity of them, else
// error 5); with end_line the line is ended on the screen after Enter. Returns at once when an
// error is pending, and without restoring anything when stop_threads is set while it waits for
// a key.
void line_input(std::span<const input_target> targets, bool end_line);

// The rule for an integer item (kind: width and the unsigned bit). On true, value holds what
// the target gets: the low width bits of the item's value.
bool integer_item_value(std::string_view item, int32_t kind, uint64_t& value);

// The rule for a floating-point item (kind: width 32 for single, 64 for double, 256 for
// extended). On true, value holds what the target gets, in the width's type widened (exactly)
// to long double.
bool float_item_value(std::string_view item, int32_t kind, long double& value);

} // namespace vorlix
