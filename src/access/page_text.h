// The text screen as assistive technology reads it: the rows of the shown page as Unicode
// (each code as the character its glyph shows, as copying gives it), every row whole and
// joined by newlines, so that offset and cell map one to one; the caret at the cursor's cell;
// the change from one page to the next; characters, words and lines around an offset; and where
// each character lies in the window. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/placement.h"
#include "screen/page_snapshot.h"

namespace vorlix {

struct page_text {
    int32_t columns = 0; // characters of a row, its newline not counted
    int32_t rows    = 0;
    std::u32string text; // rows x (columns + 1) - 1 characters: no newline after the last row
    int32_t caret = 0;   // offset of the cursor's cell
};

// The text of a page, into out (its buffer reused).
void page_text_of(const page_snapshot& page, page_text& out);

// The offset of a cell (0-based; clamped into the page); the cell of an offset (a row's
// newline is the column past its last, clamped into the text).
int32_t offset_of_cell(const page_text& t, cell_position cell);
cell_position cell_of_offset(const page_text& t, int32_t offset);

// What changed from before to after, two texts of one page size: one span, replaced. Within a
// row it is the characters between the common start and end; a change over several rows (a
// scroll, a cleared screen) is those rows whole, their last newline not included.
struct text_change {
    int32_t start = 0;       // offset of the first character replaced
    std::u32string removed;  // the characters before
    std::u32string inserted; // the characters after (as many: the size of the page is kept)
};
// False when the two are the same.
bool change_between(std::u32string_view before, std::u32string_view after, text_change& change);

// The units of text an offset lies in, in the order of the accessibility toolkit's
// boundaries. A sentence is a line here: the screen has rows, not sentences.
enum class text_boundary : int32_t {
    character,      // the character
    word_start,     // from a word's start to the next word's start
    word_end,       // from a word's end to the next word's end
    sentence_start, // as line_start
    sentence_end,   // as line_end
    line_start,     // a row and its newline
    line_end,       // a row with the newline before it
};
// Where a unit is asked for: the one holding the offset, the one before it, the one after.
enum class unit_side : int32_t { before = -1, at = 0, after = 1 };

struct text_range {
    int32_t start = 0, end = 0; // [start, end) in characters
    bool operator==(const text_range&) const = default;
};
text_range text_unit(std::u32string_view text, int32_t offset, text_boundary boundary,
                     unit_side side);

// A letter or digit: what words are made of.
bool word_character(char32_t c);

// A rectangle in pixels.
struct pixel_box {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const pixel_box&) const = default;
};
// Where the character at offset lies in the window with the picture at its placement; a
// newline is the empty box at its row's right edge, an offset outside the text an empty box.
pixel_box character_box(const page_text& t, int32_t offset, const picture_placement& picture);
// The offset of the character under window pixel (x, y); -1 off the picture.
int32_t character_at(const page_text& t, const picture_placement& picture, int32_t x, int32_t y);

} // namespace vorlix
