// The reader's side of a shared page: a copy of a text page taken on another thread while the
// program thread writes it (through shared_page), with relaxed atomic loads. What a copy holds
// is a snapshot: a line half printed now, all of it in the next one. The display thread takes
// one for every frame pass, the window thread one for each mouse event of a marking.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlix {

struct image_record;

struct cell_position {
    int32_t column, row; // 0-based
    bool operator==(const cell_position&) const = default;
};

// A stream of cells row by row: the row-major cell indices first to last, inclusive; empty when
// last < first.
struct cell_span {
    int32_t first = 0;
    int32_t last  = -1;
    bool empty() const { return last < first; }
    bool holds(int32_t index) const { return index >= first && index <= last; }
    bool operator==(const cell_span&) const = default;
};

// What a reader took of the page, and the phase of the frame step it was taken for.
struct page_snapshot {
    bool compare_valid = false; // frame_compare_valid as the snapshot was taken
    int32_t columns    = 0;     // page size in cells
    int32_t rows       = 0;
    uint32_t font      = 0;      // font handle: one of the built-in fonts
    std::vector<uint8_t> cells;  // columns x rows cells, row-major: character, attribute
    uint32_t palette[256]  = {}; // the page palette
    int32_t cursor_column  = 0;  // 0-based cell where the cursor shows (wrap_pending applied)
    int32_t cursor_row     = 0;
    uint8_t cursor_visible = 0; // the page's cursor fields
    uint8_t cursor_start   = 0;
    uint8_t cursor_stop    = 0;
    int32_t blink_phase    = 0; // (tick_count & 8) != 0 for the frame step
    int32_t cursor_phase   = 0; // same value: the cursor blinks with the text
    // The cells drawn marked (inverse colours); the snapshot leaves it as it was.
    cell_span marked = {};
};

// Reads the page into now, reusing its buffers: the fields with relaxed loads, the cells and
// the palette copied. False when the page cannot be drawn (a pixel page, no built-in font, no
// cells or no palette).
bool snapshot_page(const image_record* page, int32_t tick_count, page_snapshot& now);

} // namespace vorlix
