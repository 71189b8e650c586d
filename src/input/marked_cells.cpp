/*
 * Turns left-button presses, movement and releases into a span of cells on the displayed page, and
 * into text to copy. mark_button and mark_motion take a new page snapshot, map the window pixel to
 * a cell and pass it to the gesture functions, which work only on the gesture and page given to
 * them. publish then packs the resulting span into one atomic word and notifies the display
 * thread. A release yields text only while that word is still the one published last. Gesture,
 * snapshot and serial live on between events in pointer, which has no lock.
 */
#include "input/marked_cells.h"

#include <algorithm>

#include "core/shared_flags.h"
#include "platform/platform.h"
#include "screen/code_page.h"
#include "screen/fonts.h"
#include "screen/page_table.h"
#include "strings/utf8_text.h"

namespace vorlix {

std::atomic<uint64_t> marked_cells_word{0};

uint64_t marked_cells_word_of(cell_span span, uint32_t serial) {
    // Each index must fit its 16 bits, and a serial of 0 is refused because span 0 to 0 would then
    // pack to 0, which means nothing marked.
    if (span.empty() || span.first < 0 || span.last > 0xFFFF || serial == 0) return 0;
    // Cells 5 to 84 with serial 1 give 0x0000000100540005.
    return uint64_t{serial} << 32 | uint64_t(uint32_t(span.last)) << 16 | uint32_t(span.first);
}

cell_span marked_span_of(uint64_t word) {
    if (word == 0) return {};
    return {static_cast<int32_t>(word & 0xFFFF), static_cast<int32_t>((word >> 16) & 0xFFFF)};
}

cell_grid grid_of(const page_snapshot& page) {
    // A font handle outside the table gives a cell size of 0, which cell_at_pixel answers with
    // cell (0, 0).
    const bool known = page.font < font_handle_count;
    return {page.columns, page.rows, known ? screen_fonts().font_width[page.font] : 0,
            known ? screen_fonts().font_height[page.font] : 0};
}

namespace {

// The frame pixel shown at a window pixel along one axis: the picture's extent pixels show
// frame pixels, each window pixel the one under its centre; clamped to the frame.
int32_t frame_pixel(int32_t window_pixel, int32_t start, int32_t extent, int32_t frame_extent) {
    if (extent <= 0 || frame_extent <= 0) return 0;
    // Doubling keeps the half pixel of the centre in integers: with 640 frame pixels shown over
    // 1280, window pixel 3 gives 7 * 640 / 2560 = 1.
    const int64_t twice = 2 * int64_t{window_pixel - start} + 1;
    const int64_t pixel = twice * frame_extent / (2 * int64_t{extent});
    return static_cast<int32_t>(std::clamp<int64_t>(pixel, 0, frame_extent - 1));
}

int32_t index_of(const page_snapshot& page, cell_position p) {
    return p.row * page.columns + p.column;
}

uint8_t code_at(const page_snapshot& page, int32_t column, int32_t row) {
    return page.cells[(static_cast<size_t>(row) * page.columns + column) * 2];
}

cell_span joined(cell_span a, cell_span b) {
    // The result also takes in the cells between the two spans, so a drag across several rows
    // marks one unbroken stream.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

bool on_page(const page_snapshot& page, cell_position p) {
    return p.column >= 0 && p.column < page.columns && p.row >= 0 && p.row < page.rows &&
           page.cells.size() >= static_cast<size_t>(page.columns) * page.rows * 2;
}

} // namespace

cell_position cell_at_pixel(const picture_area& picture, const cell_grid& grid, int32_t x,
                            int32_t y) {
    // Guards the divisions below.
    if (grid.cell_width <= 0 || grid.cell_height <= 0) return {0, 0};
    const int32_t fx = frame_pixel(x, picture.left, picture.width, grid.columns * grid.cell_width);
    const int32_t fy = frame_pixel(y, picture.top, picture.height, grid.rows * grid.cell_height);
    return {fx / grid.cell_width, fy / grid.cell_height};
}

bool blank_code(uint8_t code) {
    return code == 0x00 || code == 0x20 || code == 0xFF;
}

cell_span unit_span(const page_snapshot& page, cell_position p, mark_unit unit) {
    if (!on_page(page, p)) return {};
    const int32_t row_start = p.row * page.columns;
    switch (unit) {
    case mark_unit::cell:
        return {index_of(page, p), index_of(page, p)};
    case mark_unit::row:
        return {row_start, row_start + page.columns - 1};
    case mark_unit::word:
        break;
    }
    // The start cell's own kind decides the run: from a blank cell it grows over blanks, from any
    // other cell over non-blanks.
    const bool blank = blank_code(code_at(page, p.column, p.row));
    int32_t left = p.column, right = p.column;
    while (left > 0 && blank_code(code_at(page, left - 1, p.row)) == blank) left--;
    while (right + 1 < page.columns && blank_code(code_at(page, right + 1, p.row)) == blank)
        right++;
    return {row_start + left, row_start + right};
}

void gesture_press(mark_gesture& g, const page_snapshot& page, cell_position p, int64_t now_ns) {
    // The time runs from the previous press, not from the first of the run, so three clicks may
    // together take up to twice the limit.
    const bool next_click =
        p == g.last_press_at && now_ns - g.last_press_ns <= multi_click_ns && g.clicks < 3;
    g.clicks        = next_click ? g.clicks + 1 : 1;
    g.last_press_ns = now_ns;
    g.last_press_at = p;
    g.unit   = g.clicks == 1 ? mark_unit::cell : g.clicks == 2 ? mark_unit::word : mark_unit::row;
    g.held   = true;
    g.moved  = false;
    g.anchor = p;
    g.span   = g.unit == mark_unit::cell ? cell_span{} : unit_span(page, p, g.unit);
}

void gesture_drag(mark_gesture& g, const page_snapshot& page, cell_position p) {
    if (!g.held) return;
    // Once the pointer has left the press cell, moved stays set, so coming back to that cell marks
    // it alone instead of nothing.
    if (g.unit == mark_unit::cell && !g.moved && p == g.anchor) return;
    g.moved = true;
    // Built anew from the anchor at each step, so the marking shrinks again when the pointer moves
    // back, yet keeps the whole word or row of the press.
    g.span  = joined(unit_span(page, g.anchor, g.unit), unit_span(page, p, g.unit));
}

bool gesture_release(mark_gesture& g, const page_snapshot& page, cell_position p) {
    if (!g.held) return false;
    gesture_drag(g, page, p);
    g.held = false;
    return !g.span.empty();
}

std::string marked_text(const page_snapshot& page, cell_span span) {
    const int32_t cells = page.columns * page.rows;
    if (page.columns <= 0 || page.cells.size() < static_cast<size_t>(cells) * 2) return "";
    // The indices may come from a page of another size, so they are cut to this one before any
    // cell is read.
    span.first = std::max(span.first, 0);
    span.last  = std::min(span.last, cells - 1);
    std::u32string text;
    for (int32_t row = span.first / page.columns; !span.empty() && row <= span.last / page.columns;
         row++) {
        const int32_t from = std::max(span.first - row * page.columns, 0);
        // With 80 columns, cells 75 to 165 give columns 75 to 79 of row 0, 0 to 79 of row 1 and 0
        // to 5 of row 2.
        int32_t to         = std::min(span.last - row * page.columns, page.columns - 1);
        while (to >= from && blank_code(code_at(page, to, row))) to--;
        // Written before every row but the first, so a blank row inside the span stays as an empty
        // line and the text gets no newline at its end.
        if (row != span.first / page.columns) text.push_back(U'\n');
        for (int32_t column = from; column <= to; column++) {
            text.push_back(cp437_to_unicode[code_at(page, column, row)]);
        }
    }
    return utf8_from_text(text);
}

namespace {

// The window thread's side of the marking.
struct pointer_marking {
    mark_gesture gesture;        // the left button's gesture
    page_snapshot page;          // the page as the newest mouse event read it
    uint64_t published_word = 0; // the marked-cells word written last
    uint32_t serial         = 0; // of the newest marked-cells word
};
pointer_marking pointer;

// Shows the span: a new marked-cells word, and news for the display thread. A press always makes a
// new one; movement only when the span changes, so that a marking the display thread cleared
// because its cells changed does not come back with the next step of the gesture.
void publish(cell_span span, bool press) {
    if (!press && span == marked_span_of(pointer.published_word)) return;
    uint64_t word = 0;
    if (!span.empty()) {
        // The serial skips 0 when it wraps, as marked_cells_word_of would turn a real span into no
        // marking.
        if (++pointer.serial == 0) pointer.serial = 1;
        word = marked_cells_word_of(span, pointer.serial);
    }
    pointer.published_word = word;
    // Stored before the news is posted, so that a display thread acting on the news finds the new
    // word.
    marked_cells_word.store(word);
    post_display_news();
}

bool read_pointer_page() {
    const image_record* page = display_image.load(std::memory_order_acquire);
    return page != nullptr && snapshot_page(page, 0, pointer.page);
}

cell_position pointer_cell(const picture_area& picture, int32_t x, int32_t y) {
    return cell_at_pixel(picture, grid_of(pointer.page), x, y);
}

} // namespace

bool mark_button(bool pressed, int32_t x, int32_t y, const picture_area& picture,
                 std::string& copied) {
    if (!read_pointer_page()) return false;
    mark_gesture& gesture = pointer.gesture;
    if (pressed) {
        gesture_press(gesture, pointer.page, pointer_cell(picture, x, y), platform_monotonic_ns());
        publish(gesture.span, true);
        return false;
    }
    if (!gesture.held) return false; // a release whose press went elsewhere
    gesture_release(gesture, pointer.page, pointer_cell(picture, x, y));
    publish(gesture.span, false);
    // What is still marked, read from the page at the moment of the copy.
    if (pointer.published_word == 0 || marked_cells_word.load() != pointer.published_word)
        return false;
    // Reached only if the shared word still equals the published one; had the display thread
    // cleared it to 0, the clipboard text would come from cells no longer shown as marked.
    copied = marked_text(pointer.page, gesture.span);
    return true;
}

void mark_motion(int32_t x, int32_t y, const picture_area& picture) {
    // held is tested first, so movement without the button costs no page snapshot.
    if (!pointer.gesture.held || !read_pointer_page()) return;
    gesture_drag(pointer.gesture, pointer.page, pointer_cell(picture, x, y));
    publish(pointer.gesture.span, false);
}

} // namespace vorlix
