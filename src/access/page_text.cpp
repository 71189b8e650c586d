/*
 * Turns a snapshot of a character-cell page into Unicode text and answers questions about it by
 * offset, cell and pixel. page_text_of lays the rows out at a fixed stride of columns + 1, the
 * extra place being the newline between rows, and offset_of_cell, cell_of_offset, character_box
 * and character_at all depend on that stride. text_unit and change_between need only the text: one
 * finds the character, word or line around an offset, the other the smallest stretch that differs
 * between two texts, widened to whole rows when it crosses a newline.
 */
#include "access/page_text.h"

#include <algorithm>

#include "screen/code_page.h"

namespace vorlix {

namespace {

int32_t length_of(std::u32string_view text) {
    return static_cast<int32_t>(text.size());
}

// The last position p <= offset (or < offset when strictly) that is a boundary, 0 when none.
template <class Is> int32_t boundary_at_or_before(int32_t offset, bool strictly, Is is_boundary) {
    // Position 0 is not put to the test, because it is the result either way; the same holds for
    // the length in boundary_after.
    for (int32_t p = strictly ? offset - 1 : offset; p > 0; --p)
        if (is_boundary(p)) return p;
    return 0;
}
// The first position p > offset (or >= offset when inclusive) that is a boundary, else length.
template <class Is>
int32_t boundary_after(int32_t offset, bool inclusive, int32_t length, Is is_boundary) {
    for (int32_t p = inclusive ? offset : offset + 1; p < length; ++p)
        if (is_boundary(p)) return p;
    return length;
}

text_range unit_holding(std::u32string_view text, int32_t offset, text_boundary boundary) {
    const int32_t n = length_of(text);
    // Both tests are false outside the text, so the boundary tests below may look at p - 1 and p
    // without checks of their own.
    auto word       = [&](int32_t p) { return p >= 0 && p < n && word_character(text[p]); };
    auto newline    = [&](int32_t p) { return p >= 0 && p < n && text[p] == U'\n'; };
    switch (boundary) {
    case text_boundary::character:
        return {offset, std::min(offset + 1, n)};
    case text_boundary::word_start: {
        // In "ab cd" a word starts at 0 and at 3, so offset 1 gives {0, 3}: the space belongs to
        // the word before it.
        auto starts = [&](int32_t p) { return word(p) && !word(p - 1); };
        return {boundary_at_or_before(offset, false, starts),
                boundary_after(offset, false, n, starts)};
    }
    case text_boundary::word_end: {
        // In "ab cd" a word ends at 2. Offsets 1 and 2 both give {0, 2}, and offset 3 gives {2,
        // 5}, with the space at the front.
        auto ends = [&](int32_t p) { return word(p - 1) && !word(p); };
        return {boundary_at_or_before(offset, true, ends), boundary_after(offset, true, n, ends)};
    }
    case text_boundary::sentence_start:
    case text_boundary::line_start: {
        // A row's range takes in its newline: in "ab\ncd" offset 1 gives {0, 3}. Sentences use the
        // same rule as lines.
        auto starts = [&](int32_t p) { return newline(p - 1); };
        return {boundary_at_or_before(offset, false, starts),
                boundary_after(offset, false, n, starts)};
    }
    case text_boundary::sentence_end:
    case text_boundary::line_end: {
        auto ends = [&](int32_t p) { return newline(p); };
        return {boundary_at_or_before(offset, true, ends), boundary_after(offset, true, n, ends)};
    }
    }
    return {offset, offset};
}

// The position of the scaled cell edge: column (or row) index of count across size pixels.
int32_t edge(int32_t origin, int32_t index, int32_t count, int32_t size) {
    // The product is taken in 64 bits so that it cannot overflow. Neighbouring cells share an edge
    // and leave no gap: 80 columns over 1000 pixels put edges at 12 and 25, so widths alternate
    // between 12 and 13.
    return origin + static_cast<int32_t>(static_cast<int64_t>(index) * size / count);
}

} // namespace

void page_text_of(const page_snapshot& page, page_text& out) {
    out.columns = page.columns;
    out.rows    = page.rows;
    out.text.clear();
    if (page.columns <= 0 || page.rows <= 0 ||
        page.cells.size() < static_cast<size_t>(page.columns) * page.rows * 2) {
        out.columns = out.rows = out.caret = 0;
        return;
    }
    out.text.reserve(static_cast<size_t>(page.rows) * (page.columns + 1));
    for (int32_t row = 0; row < page.rows; row++) {
        if (row > 0) out.text.push_back(U'\n');
        // A cell takes two bytes, of which the first is the character code; the second is not used
        // here.
        const uint8_t* cells = page.cells.data() + static_cast<size_t>(row) * page.columns * 2;
        for (int32_t column = 0; column < page.columns; column++) {
            out.text.push_back(cp437_to_unicode[cells[column * 2]]);
        }
    }
    // Comes last, since offset_of_cell needs the columns and rows already set; it also pulls a
    // cursor outside the page to the nearest cell.
    out.caret = offset_of_cell(out, {page.cursor_column, page.cursor_row});
}

int32_t offset_of_cell(const page_text& t, cell_position cell) {
    if (t.columns <= 0 || t.rows <= 0) return 0;
    const int32_t column = std::clamp(cell.column, 0, t.columns - 1);
    const int32_t row    = std::clamp(cell.row, 0, t.rows - 1);
    // With 80 columns, column 5 of row 2 is 2 * 81 + 5 = 167. The clamping means the result is
    // never a newline's offset.
    return row * (t.columns + 1) + column;
}

cell_position cell_of_offset(const page_text& t, int32_t offset) {
    if (t.columns <= 0 || t.rows <= 0) return {0, 0};
    // The text must not be empty when columns and rows are positive, or the upper bound would fall
    // below 0. A newline's offset gives column == t.columns, one past the last cell, which
    // character_box looks for.
    offset = std::clamp(offset, 0, length_of(t.text) - 1);
    return {offset % (t.columns + 1), offset / (t.columns + 1)};
}

bool change_between(std::u32string_view before, std::u32string_view after, text_change& change) {
    const size_t shorter = std::min(before.size(), after.size());
    size_t head          = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    if (head == before.size() && head == after.size()) return false;
    size_t tail = 0;
    // The tail may not reach into the head, or shared characters would count twice: "aa" to "aaa"
    // has head 2 and tail 0, so one "a" is inserted at 2.
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    std::u32string_view removed  = before.substr(head, before.size() - tail - head);
    std::u32string_view inserted = after.substr(head, after.size() - tail - head);
    if (removed.find(U'\n') != std::u32string_view::npos ||
        inserted.find(U'\n') != std::u32string_view::npos) {
        // Whole rows: back to the start of the first, on to the end of the last. The start lies
        // in the common head and the end in the common tail, so both texts agree on them.
        const size_t row_start = before.rfind(U'\n', head == 0 ? 0 : head - 1);
        // From "aa\nbc\nde" to "aa\nbx\nye" the head is 4 and the removed part "c\nd". The newline
        // at 2 moves the head back to 3, and the tail drops to 0, giving "bc\nde" and "bx\nye".
        // row_start >= head occurs when head is 0 and the text begins with a newline.
        head = (row_start == std::u32string_view::npos || row_start >= head) ? 0 : row_start + 1;
        const size_t row_end = before.find(U'\n', before.size() - tail);
        tail                 = row_end == std::u32string_view::npos ? 0 : before.size() - row_end;
        removed              = before.substr(head, before.size() - tail - head);
        inserted             = after.substr(head, after.size() - tail - head);
    }
    change.start    = static_cast<int32_t>(head);
    change.removed  = removed;
    change.inserted = inserted;
    return true;
}

text_range text_unit(std::u32string_view text, int32_t offset, text_boundary boundary,
                     unit_side side) {
    const int32_t n = length_of(text);
    if (n == 0) return {};
    // n itself is allowed, for a position behind the last character.
    offset                = std::clamp(offset, 0, n);
    const text_range here = unit_holding(text, offset, boundary);
    // A unit of the end boundaries runs from past one end to the next end, inclusive of it:
    // the one before holds its start, the one after begins past its end.
    const bool ends = boundary == text_boundary::word_end ||
                      boundary == text_boundary::sentence_end ||
                      boundary == text_boundary::line_end;
    switch (side) {
    case unit_side::at:
        return here;
    case unit_side::before:
        if (boundary == text_boundary::character) return {std::max(offset - 1, 0), offset};
        if (here.start == 0) return {0, 0};
        // An end unit includes its end position, so asking at here.start gives the unit before; a
        // start unit begins there, so the question must go one lower.
        return unit_holding(text, ends ? here.start : here.start - 1, boundary);
    case unit_side::after:
        if (boundary == text_boundary::character) {
            return {std::min(offset + 1, n), std::min(offset + 2, n)};
        }
        if (here.end >= n) return {n, n};
        // For "ab cd" and word ends, the unit at 1 is {0, 2}. Asking at 2 would return it again,
        // while asking at 3 gives {2, 5}.
        return unit_holding(text, ends ? here.end + 1 : here.end, boundary);
    }
    return here;
}

// Digits count as part of a word; an apostrophe or underscore does not, so "don't" makes two
// words.
bool word_character(char32_t c) {
    if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
        return true;
    }
    // Latin-1's letters (not its multiplication and division signs), ª, µ and º, the Latin
    // extensions and Greek: the letters code page 437 draws.
    if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
    if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
    return c >= 0x370 && c <= 0x3FF;
}

pixel_box character_box(const page_text& t, int32_t offset, const picture_placement& picture) {
    if (t.columns <= 0 || t.rows <= 0 || offset < 0 || offset >= length_of(t.text)) return {};
    const cell_position cell = cell_of_offset(t, offset);
    const int32_t x          = edge(picture.left, cell.column, t.columns, picture.width);
    const int32_t y          = edge(picture.top, cell.row, t.rows, picture.height);
    const int32_t bottom     = edge(picture.top, cell.row + 1, t.rows, picture.height);
    // A newline has no cell, so it gets a box of no width at the picture's right edge, as high as
    // its row.
    if (cell.column == t.columns) return {x, y, 0, bottom - y};
    return {x, y, edge(picture.left, cell.column + 1, t.columns, picture.width) - x, bottom - y};
}

int32_t character_at(const page_text& t, const picture_placement& picture, int32_t x, int32_t y) {
    if (t.columns <= 0 || t.rows <= 0 || picture.width <= 0 || picture.height <= 0) return -1;
    if (x < picture.left || y < picture.top || x >= picture.left + picture.width ||
        y >= picture.top + picture.height) {
        return -1;
    }
    // The bounds test above keeps the column below t.columns and the row below t.rows. In 80
    // columns over 1000 pixels, pixel 15 gives 15 * 80 / 1000 = 1.
    const int64_t column = static_cast<int64_t>(x - picture.left) * t.columns / picture.width;
    const int64_t row    = static_cast<int64_t>(y - picture.top) * t.rows / picture.height;
    return offset_of_cell(t, {static_cast<int32_t>(column), static_cast<int32_t>(row)});
}

} // namespace vorlix
