// The one way to write a text page's cells and its cursor while the display thread may draw it.
// The display thread reads both with relaxed atomic loads as the program thread writes them, so
// every store here is a relaxed atomic store (a plain mov on x86-64). Runs of cells go in 64-bit
// words at aligned addresses, the widest store that is atomic: a scroll or a clear costs two to
// three times a memmove or memset of the same bytes, whose vector stores are not atomic.
// What a frame sees is a snapshot: a line half printed now, all of it in the next frame.
//
// Program thread only: it is the only writer, so it may read its own cells and cursor with
// plain loads. cursor_start and cursor_stop are set only when a record is made, before any
// frame can show it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/page_record.h"

namespace vorlix {

// The 0-based index of cell (row, col), both 1-based, in the page's row-major cells.
inline size_t page_cell(const image_record* page, int32_t row, int32_t col) {
    return size_t(row - 1) * page->width + size_t(col - 1);
}

// count cells (character byte, attribute byte each) from cells into the page from cell first;
// cells lies outside the page.
void page_put_cells(image_record* page, size_t first, const uint8_t* cells, size_t count);
// count characters of text in attribute attr into the page from cell first.
void page_put_text(image_record* page, size_t first, const uint8_t* text, size_t count,
                   uint8_t attr);
// count cells from first all made cell (character | attribute << 8).
void page_fill_cells(image_record* page, size_t first, size_t count, uint16_t cell);
// count cells from cell from to cell to of the same page; the two runs may overlap (a scroll).
void page_move_cells(image_record* page, size_t to, size_t from, size_t count);

// Cursor to (row, col), both 1-based.
void page_set_cursor(image_record* page, int32_t row, int32_t col);
void page_set_wrap_pending(image_record* page, uint8_t wrap_pending);
void page_set_cursor_visible(image_record* page, uint8_t visible);

} // namespace vorlix
