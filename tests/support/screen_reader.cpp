/*
 * Turns a picture of the window back into text, and works out where in a window the 640 x 400
 * frame lies. A frame_placement, from placement_for or filled in by hand, tells read_screen_text
 * where to sample one picture pixel for each frame pixel. The 128 samples of a cell become a bit
 * pattern, which match_cell looks up in an index of glyph patterns. That index is built from the
 * font tables at the first lookup and then shared by all readings, so the tables must be filled
 * before that.
 */
#include "support/screen_reader.h"

#include <array>
#include <bit>
#include <map>

#include "screen/fonts.h"

namespace vorlix {

namespace {

constexpr int columns     = 80;
constexpr int rows        = 25;
constexpr int cell_width  = 8;
constexpr int cell_height = 16;
// Rows of a cell the text cursor may cover; a cell that matches no glyph exactly is matched
// again on the rows above them.
constexpr int cursor_free_rows = 12;

using cell_bits = std::array<uint64_t, 2>; // 128 pixels, rows 0-7 then 8-15, bit = ink

// The table holds one byte per pixel, 128 bytes per glyph, row by row. Row 9, column 3 is i = 75,
// so it lands in bit 11 of bits[1]. read_screen_text numbers its samples the same way, or nothing
// would match.
cell_bits glyph_bits(int code) {
    cell_bits bits{};
    const uint8_t* glyph = screen_fonts().glyphs_8x16 + code * 128;
    for (int i = 0; i < 128; ++i)
        if (glyph[i] != 0) bits[i / 64] |= uint64_t{1} << (i % 64);
    return bits;
}

// Codes in the order a reading prefers when several glyphs look the same (blank: space).
std::array<int, 256> preference_order() {
    // Printable ASCII comes first and control codes last, so a shape shared by several codes reads
    // as the most ordinary character.
    std::array<int, 256> order{};
    int n = 0;
    for (int c = 32; c < 127; ++c) order[n++] = c;
    for (int c = 127; c < 256; ++c) order[n++] = c;
    for (int c = 0; c < 32; ++c) order[n++] = c;
    return order;
}

struct glyph_index {
    std::map<cell_bits, int> exact;  // bitmap to the preferred code
    std::array<cell_bits, 256> bits; // bitmap of every code
    std::array<int, 256> order;      // preference order
};

const glyph_index& glyphs() {
    // Built once and kept for the whole process: glyph tables changed after the first call are not
    // picked up.
    static const glyph_index index = [] {
        glyph_index g;
        g.order = preference_order();
        for (int c = 0; c < 256; ++c) g.bits[c] = glyph_bits(c);
        // emplace leaves an existing entry alone, so the first code in preference order keeps a
        // shared bitmap.
        for (int c : g.order) g.exact.emplace(g.bits[c], c);
        return g;
    }();
    return index;
}

// One channel above 0x40 is enough; a channel of exactly 0x40 still counts as dark.
bool is_ink(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) > 0x40 || ((rgb >> 8) & 0xFF) > 0x40 || (rgb & 0xFF) > 0x40;
}

// Samples at the centre of the frame pixel, away from the edges of scaled pixels. With origin 0
// and 1280 picture pixels for 640, frame pixel 3 gives 3.5 * 2 = 7.
int sample(int origin, int extent, int frame_extent, int frame_pixel) {
    return origin + static_cast<int>((frame_pixel + 0.5) * extent / frame_extent);
}

int distance(const cell_bits& a, const cell_bits& b, uint64_t mask_high) {
    return std::popcount(a[0] ^ b[0]) + std::popcount((a[1] ^ b[1]) & mask_high);
}

int match_cell(const cell_bits& seen) {
    const glyph_index& g = glyphs();
    auto found           = g.exact.find(seen);
    if (found != g.exact.end()) return found->second;
    // Rows 0-11 must match exactly; the lowest distance over the whole cell decides.
    constexpr uint64_t upper_high = (uint64_t{1} << ((cursor_free_rows - 8) * 8)) - 1;
    // upper_high keeps the low 32 bits of the second word, which are rows 8-11; the first word is
    // compared whole.
    int best = -1, best_distance = 1 << 30;
    for (int c : g.order) {
        if (distance(seen, g.bits[c], upper_high) != 0) continue;
        int d = distance(seen, g.bits[c], ~uint64_t{0});
        // Strictly less, so on equal distance the code earlier in preference order stays.
        if (d < best_distance) best = c, best_distance = d;
    }
    return best;
}

} // namespace

std::string screen_text::row(int r) const {
    if (r < 1 || r > static_cast<int>(rows.size())) return "";
    std::string line = rows[r - 1];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string screen_text::dump() const {
    std::string out;
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
        out += std::to_string(r) + (r < 10 ? " |" : "|") + row(r) + "\n";
    }
    return out;
}

frame_placement placement_for(picture_mode mode, int window_width, int window_height,
                              int window_scale) {
    frame_placement p;
    if (mode == picture_mode::windowed) {
        p.width  = 640 * window_scale;
        p.height = 400 * window_scale;
        return p;
    }
    if (window_width == 640 && window_height == 400) return p;
    p.width  = window_width;
    p.height = window_height;
    if (mode == picture_mode::stretched) return p;
    float frame_aspect  = 640.0f / 400.0f;
    float window_aspect = static_cast<float>(window_width) / static_cast<float>(window_height);
    if (window_aspect == frame_aspect) return p;
    // A 1000 x 500 window is wider than 1.6, so the frame is 800 wide with left = 500 - 400 = 100.
    // An 800 x 600 window takes the other branch: height 500, top = 300 - 250 = 50.
    if (window_aspect > frame_aspect) {
        p.width = static_cast<int>(frame_aspect * static_cast<float>(window_height));
        p.left  = window_width / 2 - p.width / 2;
    } else {
        p.height = static_cast<int>(static_cast<float>(window_width) / frame_aspect);
        p.top    = window_height / 2 - p.height / 2;
    }
    return p;
}

screen_text read_screen_text(const x_image& shot, const frame_placement& where) {
    screen_text text;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) {
            // Only ink or no ink is kept, so a glyph whose foreground and background are both
            // bright becomes a solid cell.
            cell_bits seen{};
            bool inside = true;
            for (int y = 0; y < cell_height && inside; ++y) {
                int py = sample(where.top, where.height, 400, r * cell_height + y);
                for (int x = 0; x < cell_width; ++x) {
                    int px = sample(where.left, where.width, 640, c * cell_width + x);
                    // A cell that reaches outside the picture is given up whole and reads '?',
                    // rather than being matched on part of its pixels.
                    if (px < 0 || py < 0 || px >= shot.width || py >= shot.height) {
                        inside = false;
                        break;
                    }
                    int i = y * cell_width + x;
                    if (is_ink(shot.at(px, py) & 0xFFFFFF)) seen[i / 64] |= uint64_t{1} << (i % 64);
                }
            }
            int code = inside ? match_cell(seen) : -1;
            if (code < 0) ++text.unmatched;
            line.push_back(code < 0 ? '?' : static_cast<char>(code));
        }
        text.rows.push_back(line);
    }
    return text;
}

frame_placement ink_bounds(const x_image& shot) {
    // The limits start inside out, so the first ink pixel sets all four; right still being -1
    // means there was no ink.
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (is_ink(shot.at(x, y) & 0xFFFFFF)) {
                if (x < left) left = x;
                if (x > right) right = x;
                if (y < top) top = y;
                if (y > bottom) bottom = y;
            }
    if (right < 0) return frame_placement{0, 0, 0, 0};
    return frame_placement{left, top, right - left + 1, bottom - top + 1};
}

} // namespace vorlix
