// The display thread: frames, the BIOS tick count, lock-key sync and the shutdown.
//
// Every second wake-up (about every 32 ms) produce_software_frame rasterises the displayed text
// page into a frame-pool slot, but only when something visible changed; a changed frame starts
// from a copy of the previous one and redraws only the cells that differ, blink, or carry (or
// carried) the cursor. All state below belongs to the display thread unless said otherwise.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

extern int32_t display_tick_count;    // frame steps so far; bit 3 drives blinking
extern uint8_t* previous_cells;       // cells as last drawn: character, attribute
extern int32_t previous_cells_length; // bytes of previous_cells; 1 never matches a page
extern uint32_t palette_copy[256];    // page palette used for the last frame
extern int32_t blink_phase;           // (display_tick_count & 8) != 0 for this pass
extern int32_t cursor_phase;          // same value: the cursor blinks with the text
extern int32_t previous_blink_phase;  // phases of the last produced frame
extern int32_t previous_cursor_phase;
extern int32_t previous_cursor_column; // 0-based cursor cell of the last produced frame
extern int32_t previous_cursor_row;
extern int32_t previous_cursor_look; // visible flag and shape of that cursor, -1 = none yet
extern int32_t newest_frame_slot;    // slot of the newest published frame, -1 = none

// Called by the display thread after each published frame so the window thread can draw it
// at once; set by the window host once its window exists, null before.
extern std::atomic<void (*)()> frame_ready_notify;

// Back to the start-up values (tests; the process starts with them).
void display_state_reset();

// One production pass over display_image.
void produce_software_frame();

// Pixel rows of a gh-row cell that the cursor with scan lines start..stop covers (bit n = row n).
uint32_t cursor_row_mask(uint8_t start, uint8_t stop, int32_t gh);

} // namespace vorlix
