// Built-in glyph tables, font metrics and palettes (filled by process_entry).
#pragma once

#include <cstdint>

namespace vorlix {

constexpr int font_handle_count    = 49;
constexpr int32_t font_fixed_width = 16; // font_flags value of a fixed-width font

// The tables, filled by the process entry before the other threads start; read from then on by
// the program, display and window threads alike.
struct screen_font_tables {
    int32_t font_width[font_handle_count]  = {}; // cell width in pixels, 0 = not built in
    int32_t font_height[font_handle_count] = {}; // cell height in pixels
    int32_t font_flags[font_handle_count]  = {}; // 16 = fixed-width font

    uint8_t glyphs_8x8[256 * 64]   = {}; // one byte per pixel: 0 background, 255 ink
    uint8_t glyphs_8x16[256 * 128] = {}; // one byte per pixel: 0 background, 255 ink

    uint32_t palette_256[256] = {}; // 0xAARRGGBB, alpha 0xFF
    uint32_t palette_64[64]   = {}; // EGA colours, alpha 0xFF
    uint32_t palette_grey[18] = {}; // monochrome mode levels (graphics only)

    // 1: attribute bit 7 means blink, bits 4-6 the background. Nothing here sets it to 0 (then
    // bits 4-7 would be the background), so the display reads bit 7 as blink throughout.
    int32_t blink_enabled = 1;
};

void fonts_fill_metrics(); // process entry: the metrics of the built-in fonts
void fonts_fill_tables();  // process entry: glyphs expanded, palettes with alpha
const screen_font_tables& screen_fonts();

// Where the glyphs of a built-in font lie in the expanded tables: glyph row r of code c starts
// at table + c * stride + offset + 8 * r. The 14-row fonts use the middle 14 rows of the
// 16-row glyphs; the double-width fonts (9, 15, 17) share the glyphs of their single-width forms
// and draw every glyph column twice.
struct glyph_source {
    const uint8_t* table; // glyphs_8x8 or glyphs_8x16
    int32_t stride;       // bytes per character in the table
    int32_t offset;       // first byte used within a character
    int32_t rows;         // glyph rows drawn
    bool double_width;    // every glyph column drawn twice
};
// The glyphs of a built-in font whose metrics are filled; false for any other handle.
bool font_glyphs(uint32_t font, glyph_source& source);

} // namespace vorlix
