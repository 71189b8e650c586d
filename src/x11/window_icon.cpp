#include "x11/window_icon.h"

#include "screen/font_data.h"

namespace vorlix {

namespace {

constexpr int32_t glyph_width  = 8;
constexpr int32_t glyph_height = 16;
constexpr int32_t design_size  = 16; // the square the cell is centred in
constexpr uint8_t background   = 1;  // blue
struct icon_layer {
    uint8_t character;
    uint8_t foreground;
};
constexpr icon_layer layers[] = {{'V', 15}, {'_', 14}}; // drawn into the one cell, first on top
constexpr int32_t sizes[]     = {16, 32, 48, 64}; // whole multiples, so every size stays sharp

// The palette index of the cell's pixel: the first layer lit there, else the background.
uint8_t cell_colour(int32_t x, int32_t y) {
    for (const icon_layer& layer : layers) {
        const uint8_t bits = glyphs_8x16_packed[layer.character * glyph_height + y];
        if ((bits >> (glyph_width - 1 - x) & 1) != 0) return layer.foreground;
    }
    return background;
}

// How far the cell moves right so that its ink is centred in the square.
int32_t centring_shift() {
    int32_t left = glyph_width, right = -1;
    for (int32_t y = 0; y < glyph_height; ++y) {
        for (int32_t x = 0; x < glyph_width; ++x) {
            if (cell_colour(x, y) == background) continue;
            if (x < left) left = x;
            if (x > right) right = x;
        }
    }
    return (design_size - (right - left + 1)) / 2 - left;
}

uint32_t design_pixel(int32_t x, int32_t y, int32_t shift) {
    const int32_t cell_x = x - shift;
    const bool inside    = cell_x >= 0 && cell_x < glyph_width;
    return 0xFF000000u | palette_256_packed[inside ? cell_colour(cell_x, y) : background];
}

} // namespace

std::vector<uint32_t> window_icon_cardinals() {
    const int32_t shift = centring_shift();
    std::vector<uint32_t> words;
    for (int32_t size : sizes) {
        const int32_t factor = size / design_size;
        words.push_back(static_cast<uint32_t>(size));
        words.push_back(static_cast<uint32_t>(size));
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                words.push_back(design_pixel(x / factor, y / factor, shift));
    }
    return words;
}

} // namespace vorlix
