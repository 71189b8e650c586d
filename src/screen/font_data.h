// The packed built-in data behind the font and palette tables (generated source font_data.cpp).
#pragma once

#include <cstdint>

namespace vorlix {

extern const uint8_t glyphs_8x16_packed[256 * 16]; // one byte per glyph row, bit 7 = left pixel
extern const uint8_t glyphs_8x8_packed[256 * 8];   // one byte per glyph row, bit 7 = left pixel
extern const uint32_t palette_256_packed[256];     // VGA default palette, 0x00RRGGBB
extern const uint32_t palette_64_packed[64];       // EGA colours, 0x00RRGGBB

} // namespace vorlix
