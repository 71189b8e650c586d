// The display thread's frame pass: the displayed text page rasterised into a frame-pool slot,
// but only when something visible changed. A changed frame starts from a copy of the previous
// one and redraws only the cells that differ, blink, or carry (or carried) the cursor. A pass
// takes a snapshot of the page, plans from it and from the record of the last frame which cells
// to draw, and rasterises those. Display thread only, unless said otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "screen/page_snapshot.h"

namespace vorlix {

// What the newest frame shows, for the next pass to compare with.
struct last_drawn {
    std::vector<uint8_t> previous_cells; // cells as last drawn; empty never matches a page
    uint32_t palette_copy[256]     = {}; // page palette used for the last frame
    int32_t previous_blink_phase   = 0;  // phases of the last produced frame
    int32_t previous_cursor_phase  = 0;
    int32_t previous_cursor_column = -1; // 0-based cursor cell of the last produced frame
    int32_t previous_cursor_row    = -1;
    int32_t previous_cursor_look   = -1; // visible flag and shape of that cursor, -1 = none yet
    cell_span previous_marked      = {}; // the cells that frame shows marked
};

// An inclusive rectangle of cells.
struct cell_rect {
    int32_t left, top, right, bottom;
    bool operator==(const cell_rect&) const = default;
};

// What a pass draws.
struct frame_plan {
    bool changed = false;             // something visible changed: a new frame is due
    bool whole   = false;             // nothing to build on: every cell is drawn
    std::vector<cell_position> cells; // cells to draw, row-major; empty when not changed
    cell_rect changed_cells{};        // what the frame changes; the whole page when whole
    last_drawn next;                  // the record once the frame is drawn (when changed)
};
// The plan from the record of the last frame and the snapshot alone (no frame, no pool), into
// plan, reusing its buffers: no allocation once they have grown.
void plan_frame(const last_drawn& last, const page_snapshot& now, frame_plan& plan);

struct frame_pass_state {
    last_drawn last;                // what the newest frame shows
    page_snapshot now;              // the current pass's snapshot, its buffers kept
    frame_plan plan;                // the current pass's plan, its buffers kept
    int32_t newest_frame_slot = -1; // slot of the newest published frame, -1 = none
    // The marked-cells word whose cells the display thread keeps (0 = none), and those cells as the
    // first pass that drew it saw them: a change of them clears the marking.
    uint64_t marked_word_seen = 0;
    std::vector<uint8_t> marked_cells_seen;
};
// What the passes so far drew (display thread; before it starts, the process entry).
extern frame_pass_state frame_pass;
// Forgets every pass: the next one draws the whole page.
void frame_pass_reset();

// Called by the display thread after each published frame so the window thread can draw it
// at once; set by the window host once its window exists, null before.
extern std::atomic<void (*)()> frame_ready_notify;
// Called by the display thread after each published frame for the screen reader support; set
// by the process entry before the display thread starts, null before.
extern std::atomic<void (*)()> frame_shown_notify;

// One pass over display_image: takes the display news first (so that a change made while the
// pass reads the page is news for the next one), then publishes a new frame showing the blink
// phase of tick_count when something visible changed.
void run_frame_pass(int32_t tick_count);

// Pixel rows of a gh-row cell that the cursor with scan lines start..stop covers (bit n = row n).
uint32_t cursor_row_mask(uint8_t start, uint8_t stop, int32_t gh);

} // namespace vorlix
