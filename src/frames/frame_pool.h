// Three software frames passed from the display thread to the renderer without locks.
//
// Each slot carries a state word and a serial. The display thread reserves a slot (free or
// ready -> filling), fills it and publishes it (filling -> ready) or hands it back unchanged
// (filling -> free). The renderer takes the newest ready slot (ready -> shown) after dropping
// older ones (ready or shown -> free). Every transition that may meet a transition of the other
// thread is a compare-exchange, so neither side can overwrite a state the other has just set.
//
// The display thread never reserves the slot holding its newest published frame: that frame is
// the source of the next incremental pass, and with at most one slot shown one of the two other
// slots is always free or ready.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

constexpr int32_t frame_free    = 1; // nobody uses the slot
constexpr int32_t frame_filling = 2; // the display thread is writing it
constexpr int32_t frame_ready   = 3; // complete, not yet taken by the renderer
constexpr int32_t frame_shown   = 4; // taken by the renderer, its pixels are on screen

constexpr int32_t frame_pool_size = 3;

// The frame of the 80 x 25 text screen in the 8 x 16 font, and the window's first size.
constexpr int32_t text_frame_width  = 640;
constexpr int32_t text_frame_height = 400;

struct software_frame {
    // Display thread: -> filling (CAS), -> ready and filling -> free (release stores).
    // Renderer: ready -> shown, ready/shown -> free (CAS). Both read it with acquire.
    std::atomic<int32_t> state;
    // Age of the content; written by the display thread right after it reserved the slot,
    // read by the renderer and the display thread.
    std::atomic<int64_t> serial;
    uint32_t* pixels; // width x height words 0xAARRGGBB; written only by the display thread
    int32_t width;    // frame width in pixels (display thread; the renderer reads after ready)
    int32_t height;   // frame height in pixels (same)
    int32_t capacity; // bytes allocated for pixels; grows, never shrinks (display thread)
    // What the frame changed (display thread; the renderer reads after ready): outside the
    // inclusive pixel rectangle it equals the frame of serial base_serial, 0 = drawn whole.
    int64_t base_serial;
    int32_t changed_left, changed_top, changed_right, changed_bottom;
};

extern software_frame frame_pool[frame_pool_size];
// Next serial to hand out; starts at 1. Display thread only (atomic so tests may reset it).
extern std::atomic<int64_t> next_frame_serial;
// Serial of the slot the display thread last published or released unchanged. Written by the
// display thread, read by the renderer.
extern std::atomic<int64_t> last_frame_serial;

void frame_pool_reset(); // process entry: every slot free, serial 0, no pixels

// A consistent copy of the slot states and serials for the decisions below.
struct frame_pool_view {
    int32_t state[frame_pool_size];
    int64_t serial[frame_pool_size];
};
frame_pool_view frame_pool_snapshot();

// The producer's choice: the oldest ready slot, replaced by the highest-numbered free slot when
// there is one; keep_slot (the newest published frame, -1 for none) is never chosen. -1 = none.
int32_t pick_slot_for_filling(const frame_pool_view& view, int32_t keep_slot);

// The renderer's choice: the newest ready slot above the shown one, else the shown one.
struct render_pick {
    int32_t chosen;     // slot to draw, -1 = nothing to draw
    int32_t shown;      // slot shown before this pick, -1 = none
    bool is_new;        // chosen is a ready slot that becomes the shown one
    uint32_t drop_mask; // bit i: slot i (ready or shown, older than chosen) goes back to free
};
render_pick pick_slot_for_render(const frame_pool_view& view);

// Display thread. Reserves a slot for filling and stamps its serial; -1 when none is available.
// A keep_slot found free (the renderer dropped it after it was refilled) is restored to ready.
int32_t frame_pool_reserve(int32_t keep_slot);
void frame_pool_publish(int32_t slot);           // filling -> ready, last_frame_serial
void frame_pool_release_unchanged(int32_t slot); // filling -> free, last_frame_serial

// Renderer. Applies pick_slot_for_render to the live pool: drops the older slots first, then
// marks the chosen one shown, choosing again if the display thread got there first.
struct frame_take {
    int32_t slot; // slot now shown, -1 = nothing to draw
    bool is_new;  // it was ready until this call
};
frame_take frame_pool_take_newest();

} // namespace vorlix
