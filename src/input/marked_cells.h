// Marking cells with the mouse, as in a terminal: what the left button marks, where the
// marking stands (one word the window thread writes and the display thread draws), and the
// text it copies. The marking is drawn over the frame; the page itself is never written.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/page_snapshot.h"

namespace vorlix {

// The marked-cells word: 0 = nothing marked; otherwise bits 0-15 the first marked cell, bits
// 16-31 the last (row-major indices into the displayed page, inclusive, a stream of cells row
// by row), bits 32-63 a serial that the window thread counts up for every new marking (never
// 0), so that the display thread tells a new marking from the one it cleared. Written by the
// window thread (store: a new marking or none); cleared by the display thread
// (compare-exchange, when the marked cells changed); read by the display thread for every
// pass.
extern std::atomic<uint64_t> marked_cells_word;

uint64_t marked_cells_word_of(cell_span span, uint32_t serial); // 0 for an empty span
cell_span marked_span_of(uint64_t word);                        // empty for 0

// Where the picture of the frame lies in the window: window pixels (the renderer's placement).
struct picture_area {
    int32_t left, top;     // its first pixel
    int32_t width, height; // its size
};

// How the page's cells lie in the frame.
struct cell_grid {
    int32_t columns, rows;           // cells of the page
    int32_t cell_width, cell_height; // frame pixels of one cell
};
cell_grid grid_of(const page_snapshot& page);

// The cell under window pixel (x, y) for the frame shown at the placement; a pixel outside the
// picture (beside it, or on a bar) takes the nearest cell.
cell_position cell_at_pixel(const picture_area& picture, const cell_grid& grid, int32_t x,
                            int32_t y);

// What a run of clicks marks at once: one click a cell (when the pointer moves on), two a
// word, three a row.
enum class mark_unit : uint8_t { cell, word, row };
// Two presses on one cell at most this far apart make a run of clicks.
constexpr int64_t multi_click_ns = 400'000'000;

// The left button's gesture. Window thread.
struct mark_gesture {
    bool held                   = false;           // the left button is down
    bool moved                  = false;           // the pointer left the press cell
    cell_position anchor        = {0, 0};          // the cell of the press
    mark_unit unit              = mark_unit::cell; // what the press's run of clicks marks
    cell_span span              = {};              // the cells marked now
    int64_t last_press_ns       = 0;               // the previous press, for runs of clicks
    cell_position last_press_at = {-1, -1};
    int32_t clicks              = 0; // presses in the run so far: 1, 2 or 3
};

// Blank cells: space, 0 and 255 draw no ink.
bool blank_code(uint8_t code);

// The cells of a unit around cell p: the cell; the run of non-blank cells (or of blanks) it
// lies in on its row; its row.
cell_span unit_span(const page_snapshot& page, cell_position p, mark_unit unit);

// Press: a new run of clicks or the next click of one. A single click marks nothing (it
// clears the marking) until the pointer moves to another cell; two mark the word, three the
// row, the fourth starts again with one. The gesture's span is what the screen should show.
void gesture_press(mark_gesture& g, const page_snapshot& page, cell_position p, int64_t now_ns);
// Movement with the button down: from the press to the pointer, by the press's unit.
void gesture_drag(mark_gesture& g, const page_snapshot& page, cell_position p);
// Release at the cell: the drag's last step; true when something is marked to copy.
bool gesture_release(mark_gesture& g, const page_snapshot& page, cell_position p);

// The text of the marked cells: each code as the Unicode character its glyph shows, the
// trailing blanks of each row dropped, rows joined by newlines. UTF-8.
std::string marked_text(const page_snapshot& page, cell_span span);

// The left button on the window, window thread: a press or release at window pixel (x, y) with
// the picture at picture, on the displayed page as it is now. What it marks is published in
// marked_cells_word (with news for the display thread). True, with the text in copied, when a
// release leaves something marked to copy.
bool mark_button(bool pressed, int32_t x, int32_t y, const picture_area& picture,
                 std::string& copied);
// Movement with the left button down.
void mark_motion(int32_t x, int32_t y, const picture_area& picture);

} // namespace vorlix
