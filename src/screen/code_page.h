// Code page 437, the screen's character set, against Unicode: the character each code's glyph
// shows, and the code that shows a character. Typing turns the window's Latin-1 characters
// into codes with it; screen text read out as Unicode and text put in go through it too.
#pragma once

#include <cstdint>

namespace vorlix {

// The Unicode character that each code's glyph shows: codes 1-31 and 127 their pictures
// (U+263A ... U+2302), code 0 a blank (U+0020), box drawing and the rest as drawn.
extern const char32_t cp437_to_unicode[256];

// The code whose glyph shows the character, or -1 when code page 437 has none. A space is
// 0x20 (not the blank 0x00); U+00A0 is 0xFF.
int32_t unicode_to_cp437(char32_t character);

} // namespace vorlix
