// The display thread: frames, the BIOS tick count, lock-key sync and the shutdown.
//
// Every second wake-up (about every 32 ms) produce_software_frame rasterises the displayed text
// page into a frame-pool slot, but only when something visible changed; a changed frame starts
// from a copy of the previous one and redraws only the cells that differ, blink, or carry (or
// carried) the cursor. A pass takes a snapshot of the page, plans from it and from the record
// of the last frame which cells to draw, and rasterises those. All state below belongs to the
// display thread unless said otherwise.
#pragma once

#include <atomic>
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

// What a pass reads of the displayed page, and the phase of its frame step.
struct page_snapshot {
    bool compare_valid = false; // frame_compare_valid as the pass began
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
    int32_t blink_phase    = 0; // (display_tick_count & 8) != 0 for this pass
    int32_t cursor_phase   = 0; // same value: the cursor blinks with the text
    // The cells drawn selected (inverse colours).
    cell_span selection = {};
};

// What the newest frame shows, for the next pass to compare with.
struct last_drawn {
    std::vector<uint8_t> previous_cells; // cells as last drawn; empty never matches a page
    uint32_t palette_copy[256]     = {}; // page palette used for the last frame
    int32_t previous_blink_phase   = 0;  // phases of the last produced frame
    int32_t previous_cursor_phase  = 0;
    int32_t previous_cursor_column = -1; // 0-based cursor cell of the last produced frame
    int32_t previous_cursor_row    = -1;
    int32_t previous_cursor_look   = -1; // visible flag and shape of that cursor, -1 = none yet
    cell_span previous_selection   = {}; // the cells that frame shows selected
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
// The plan from the record of the last frame and the snapshot alone: no frame, no pool.
frame_plan plan_frame(const last_drawn& last, const page_snapshot& now);
// The same into plan, reusing its buffers (the pass's form: no allocation once they have grown).
void plan_frame(const last_drawn& last, const page_snapshot& now, frame_plan& plan);

// Reads the page into now, reusing its buffers: the fields with relaxed loads (the program
// thread may be writing them), the cells and the palette copied. False when the page cannot be
// drawn (no built-in font, no cells or no palette). The selection is left as it is.
bool snapshot_page(const image_record* page, int32_t tick_count, page_snapshot& now);

struct display_thread_state {
    int32_t display_tick_count = 0; // frame steps so far; bit 3 drives blinking
    last_drawn last;                // what the newest frame shows
    page_snapshot now;              // the current pass's snapshot, its buffers kept
    frame_plan plan;                // the current pass's plan, its buffers kept
    int32_t newest_frame_slot = -1; // slot of the newest published frame, -1 = none
    // The selection word whose cells the display thread keeps (0 = none), and those cells as the
    // first pass that drew it saw them: a change of them clears the selection.
    uint64_t selection_seen = 0;
    std::vector<uint8_t> selection_cells;
};
// The display thread's state; the process starts with the defaults, tests reset it with
// display = {}.
extern display_thread_state display;

// Called by the display thread after each published frame so the window thread can draw it
// at once; set by the window host once its window exists, null before.
extern std::atomic<void (*)()> frame_ready_notify;

// One production pass over display_image. The caller counts the frame steps.
void produce_software_frame();

// The time the display thread's loop runs on: the system's monotonic clock, or a test's.
struct display_clock {
    int64_t (*now_ns)(); // nanoseconds on a monotonic clock
    // Sleeps until word no longer holds seen or the clock reaches deadline_ns; may return early.
    void (*wait_until)(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadline_ns);
};
extern const display_clock system_display_clock;
constexpr int64_t display_wake_up_ns = 16000000; // one wake-up every 16 ms

// Wake-ups done and passes run so far: every pass, and of those the early ones (on news, between
// two wake-ups). Written by the display thread (a wake-up is counted with release order once its
// step is done); read by tests.
extern std::atomic<int64_t> display_wake_up_count;
extern std::atomic<int64_t> display_pass_count;
extern std::atomic<int64_t> early_pass_count;

// The display thread's loop. A wake-up every 16 ms on absolute deadlines; every second one is a
// frame step (a pass, then display_tick_count + 1), the others sync the lock keys. News of a
// changed screen between two wake-ups brings one early pass at once (at most one a wake-up, and
// none while auto_frames is 0); it is no frame step, so blinking keeps its period and phase.
// Returns when an exit is asked for; the caller runs the shutdown.
void display_thread_loop(const display_clock& clock);

// Pixel rows of a gh-row cell that the cursor with scan lines start..stop covers (bit n = row n).
uint32_t cursor_row_mask(uint8_t start, uint8_t stop, int32_t gh);

} // namespace vorlix
