// Number text: the one textual form of every numeric type, as PRINT shows it.
// Each conversion returns a new temporary string sized for the longest text of its type;
// the text starts with a sign position (" " or "-") and never ends in a space.
// Pure functions of their argument: the write_ layer keeps no state and may run on any thread;
// the string_desc layer belongs to the program thread like every string.
#pragma once

#include <cstdint>

#include "strings/string_heap.h"

namespace vorlix {

// Characters requested from string_new by each conversion (the longest text of the type).
constexpr int32_t number_text_int8_size   = 4;
constexpr int32_t number_text_int16_size  = 6;
constexpr int32_t number_text_int32_size  = 11;
constexpr int32_t number_text_int64_size  = 20;
constexpr int32_t number_text_uint8_size  = 4;
constexpr int32_t number_text_uint16_size = 6;
constexpr int32_t number_text_uint32_size = 11;
constexpr int32_t number_text_uint64_size = 21;
constexpr int32_t number_text_single_size = 16;
constexpr int32_t number_text_double_size = 32;
// Significant digits each floating-point conversion prints.
constexpr int32_t number_text_single_digits = 7;
constexpr int32_t number_text_double_digits = 16;

string_desc* number_text_int8(int8_t value);
string_desc* number_text_int16(int16_t value);
string_desc* number_text_int32(int32_t value);
string_desc* number_text_int64(int64_t value);
string_desc* number_text_uint8(uint8_t value);
string_desc* number_text_uint16(uint16_t value);
string_desc* number_text_uint32(uint32_t value);
string_desc* number_text_uint64(uint64_t value);
// 7 significant digits, exponent letter "E".
string_desc* number_text_single(float value);
// 16 significant digits (15 when the 16th would be 9), exponent letter "D".
string_desc* number_text_double(double value);
// Rounded to double (to nearest, whatever the thread's x87 control word), then as a double.
string_desc* number_text_extended(const long double& value);

// The text layer under the conversions: writes into out (at least the type's size in bytes,
// no terminator) and returns the number of characters written.
int32_t number_text_write_int64(int64_t value, char* out);
int32_t number_text_write_uint64(uint64_t value, char* out);
int32_t number_text_write_single(float value, char* out);
int32_t number_text_write_double(double value, char* out);

// 80-bit extended to double, round to nearest with ties to even, done on the bit pattern so that
// the x87 control word cannot change it. Invalid encodings (unnormals, pseudo-NaN) give a NaN.
double extended_to_double(const long double& value);

} // namespace vorlix
