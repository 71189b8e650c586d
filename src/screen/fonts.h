// Built-in glyph tables, font metrics and palettes (filled by process_entry).
#pragma once

#include <cstdint>

namespace vorlix {

constexpr int font_handle_count    = 49;
constexpr int32_t font_fixed_width = 16;       // font_flags value of a fixed-width font
extern int32_t font_width[font_handle_count];  // cell width in pixels, 0 = not built in
extern int32_t font_height[font_handle_count]; // cell height in pixels
extern int32_t font_flags[font_handle_count];  // 16 = fixed-width font

extern uint8_t glyphs_8x8[256 * 64];   // one byte per pixel: 0 background, 255 ink
extern uint8_t glyphs_8x16[256 * 128]; // one byte per pixel: 0 background, 255 ink

extern uint32_t palette_256[256]; // 0xAARRGGBB, alpha 0xFF
extern uint32_t palette_64[64];   // EGA colours, alpha 0xFF
extern uint32_t palette_grey[18]; // monochrome mode levels (graphics only)

extern int32_t blink_enabled; // 1: attribute bit 7 means blink

void fonts_fill_metrics(); // process entry: the metrics of the built-in fonts
void fonts_fill_tables();  // process entry: glyphs expanded, palettes with alpha

// First pixel of the glyph of code in a built-in font (rows of 8 bytes, top row first; the
// 14-row fonts use the middle 14 rows of the 16-row glyphs), null for other handles.
// Double-width fonts (9, 15, 17) share the glyphs of their single-width forms.
const uint8_t* font_glyph(int32_t font, uint8_t code);

} // namespace vorlix
