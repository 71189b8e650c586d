#include "x11/window_icon.h"

#include "screen/font_data.h"

namespace vorlix {

namespace {

constexpr int32_t glyph_width = 8;
constexpr int32_t design_size = 16; // two 8 x 16 cells make a square
constexpr uint8_t background  = 1;  // blue
struct icon_cell {
    uint8_t character;
    uint8_t foreground;
};
constexpr icon_cell cells[] = {{'V', 15}, {'_', 14}};
constexpr int32_t sizes[]   = {16, 32, 48, 64}; // whole multiples, so every size stays sharp

uint32_t design_pixel(int32_t x, int32_t y) {
    const icon_cell& cell = cells[x / glyph_width];
    const uint8_t bits    = glyphs_8x16_packed[cell.character * design_size + y];
    const bool lit        = (bits >> (glyph_width - 1 - x % glyph_width) & 1) != 0;
    return 0xFF000000u | palette_256_packed[lit ? cell.foreground : background];
}

} // namespace

std::vector<uint32_t> window_icon_cardinals() {
    std::vector<uint32_t> words;
    for (int32_t size : sizes) {
        const int32_t factor = size / design_size;
        words.push_back(static_cast<uint32_t>(size));
        words.push_back(static_cast<uint32_t>(size));
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                words.push_back(design_pixel(x / factor, y / factor));
    }
    return words;
}

} // namespace vorlix
