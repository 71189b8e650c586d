/*
 * Unpacks the built-in bitmaps into one byte per pixel and gives the palettes an opaque alpha, all
 * in one static object that readers get by const reference. Metrics and pixel data are filled by
 * separate calls, and font_glyphs refuses every handle until the metrics are in. Nothing here
 * locks, so both fills must finish before another thread reads.
 */
#include "screen/fonts.h"

#include <cstddef>
#include <iterator>

#include "screen/font_data.h"

namespace vorlix {

namespace {

screen_font_tables tables;

struct font_metric_row {
    int32_t handle, width, height, flags;
};

// clang-format off
constexpr font_metric_row built_in_fonts[] = {
    { 8,  8,  8, font_fixed_width},
    { 9, 16,  8, font_fixed_width},
    {14,  8, 14, font_fixed_width},
    {15, 16, 14, font_fixed_width},
    {16,  8, 16, font_fixed_width},
    {17, 16, 16, font_fixed_width},
};

// clang-format on

// Monochrome graphics levels: the grey palette holds every pairing of them, steady level first.
constexpr uint32_t grey_levels[] = {0x000000, 0x808080, 0xFFFFFF}; // black, grey, white
static_assert(std::size(tables.palette_grey) == 2 * std::size(grey_levels) * std::size(grey_levels),
              "one pair of entries per pairing of the grey levels");

// Strict ascent also rules out duplicates, and the range test keeps fonts_fill_metrics, which
// indexes by handle, inside its arrays.
constexpr bool font_handles_sorted_and_in_range() {
    for (size_t i = 0; i < std::size(built_in_fonts); ++i) {
        int32_t handle = built_in_fonts[i].handle;
        if (handle < 0 || handle >= font_handle_count) return false;
        if (i > 0 && built_in_fonts[i - 1].handle >= handle) return false;
    }
    return true;
}
static_assert(font_handles_sorted_and_in_range(),
              "font handles must ascend, each once, below font_handle_count");

// Writes 8 bytes per row, leftmost pixel first: 0x81 becomes 255, six zeros, 255. With 8 rows per
// glyph, out needs 256 * 64 bytes.
void expand_glyphs(const uint8_t* packed, int rows_per_glyph, uint8_t* out) {
    for (int row = 0; row < 256 * rows_per_glyph; ++row) {
        uint8_t bits = packed[row];
        for (int x = 0; x < 8; ++x) *out++ = (bits & (0x80 >> x)) ? 255 : 0;
    }
}

} // namespace

void fonts_fill_metrics() {
    for (int h = 0; h < font_handle_count; ++h)
        tables.font_width[h] = tables.font_height[h] = tables.font_flags[h] = 0;
    for (const font_metric_row& f : built_in_fonts) {
        tables.font_width[f.handle]  = f.width;
        tables.font_height[f.handle] = f.height;
        tables.font_flags[f.handle]  = f.flags;
    }
}

void fonts_fill_tables() {
    expand_glyphs(glyphs_8x8_packed, 8, tables.glyphs_8x8);
    expand_glyphs(glyphs_8x16_packed, 16, tables.glyphs_8x16);
    for (int i = 0; i < 256; ++i) tables.palette_256[i] = palette_256_packed[i] | 0xFF000000u;
    for (int i = 0; i < 64; ++i) tables.palette_64[i] = palette_64_packed[i] | 0xFF000000u;
    // The pair for levels s and o starts at 2 * (3 * s + o): grey with white (1, 2) fills entries
    // 10 and 11.
    size_t i = 0;
    for (uint32_t steady : grey_levels) {
        for (uint32_t other : grey_levels) {
            tables.palette_grey[i++] = steady | 0xFF000000u;
            tables.palette_grey[i++] = other | 0xFF000000u;
        }
    }
}

bool font_glyphs(uint32_t font, glyph_source& g) {
    switch (font) {
    case 8:
        g = {tables.glyphs_8x8, 64, 0, 8, false};
        break;
    case 9:
        g = {tables.glyphs_8x8, 64, 0, 8, true};
        break;
    case 14:
        // Offset 8 skips the top row, so rows 1 to 14 are drawn and row 15 is left out.
        g = {tables.glyphs_8x16, 128, 8, 14, false};
        break;
    case 15:
        g = {tables.glyphs_8x16, 128, 8, 14, true};
        break;
    case 16:
        g = {tables.glyphs_8x16, 128, 0, 16, false};
        break;
    case 17:
        g = {tables.glyphs_8x16, 128, 0, 16, true};
        break;
    default:
        return false;
    }
    // The switch has let through only handles below font_handle_count, so the index is in range.
    // Unfilled metrics are 0 and fail here, after g has been written.
    return tables.font_width[font] == (g.double_width ? 16 : 8) &&
           tables.font_height[font] == g.rows;
}

const screen_font_tables& screen_fonts() {
    return tables;
}

} // namespace vorlix
