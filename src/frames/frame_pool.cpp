/*
 * Frame slots move between two threads in three steps: copy the states and serials, decide on that
 * copy alone, then apply the decision to the live pool by compare-exchange, starting over from a
 * new copy when the slot's state has moved on. Serials come from one rising counter, so a larger
 * serial means newer content. The producer follows a successful reserve with a publish or an
 * unchanged release, which is what takes the slot out of filling again.
 */
#include "frames/frame_pool.h"

#include <cstdlib>

namespace vorlix {

software_frame frame_pool[frame_pool_size];
std::atomic<int64_t> next_frame_serial{1};
std::atomic<int64_t> last_frame_serial{0};

// Frees the pixels, so no thread may be using a slot during the call. Static storage starts as
// zero, which is none of the four states: before the first reset neither picker finds a slot.
void frame_pool_reset() {
    for (software_frame& slot : frame_pool) {
        slot.state.store(frame_free);
        slot.serial.store(0);
        std::free(slot.pixels);
        slot.pixels       = nullptr;
        slot.width        = 0;
        slot.height       = 0;
        slot.capacity     = 0;
        slot.base_serial  = 0;
        slot.changed_left = slot.changed_top = slot.changed_right = slot.changed_bottom = 0;
    }
    next_frame_serial.store(1);
    last_frame_serial.store(0);
}

// Slots are read one after another, so the view can mix moments; callers must confirm a choice by
// compare-exchange. A slot just reserved can still show its old serial beside filling, which is
// harmless because neither picker uses filling slots.
frame_pool_view frame_pool_snapshot() {
    frame_pool_view view{};
    for (int32_t i = 0; i < frame_pool_size; i++) {
        // The display thread changes the state before the serial; reading the serial on both
        // sides of the state shows whether the pair belongs together.
        for (;;) {
            int64_t before = frame_pool[i].serial.load();
            int32_t state  = frame_pool[i].state.load();
            if (frame_pool[i].serial.load() != before) continue;
            view.state[i]  = state;
            view.serial[i] = before;
            break;
        }
    }
    return view;
}

int32_t pick_slot_for_filling(const frame_pool_view& view, int32_t keep_slot) {
    int32_t choice = -1;
    for (int32_t i = 0; i < frame_pool_size; i++) {
        if (i == keep_slot || view.state[i] != frame_ready) continue;
        if (choice < 0 || view.serial[i] < view.serial[choice]) choice = i;
    }
    // A free slot wins over a ready one, so a finished frame is overwritten before it was shown
    // only when nothing else is left.
    for (int32_t i = 0; i < frame_pool_size; i++) {
        if (i != keep_slot && view.state[i] == frame_free) choice = i;
    }
    return choice;
}

render_pick pick_slot_for_render(const frame_pool_view& view) {
    render_pick pick{-1, -1, false, 0};
    for (int32_t i = 0; i < frame_pool_size; i++) {
        if (view.state[i] == frame_shown) pick.shown = i;
    }
    // Handed-out serials start at 1, so with nothing shown every published frame passes. Otherwise
    // a ready frame older than the shown one cannot come back on screen.
    int64_t reference = pick.shown >= 0 ? view.serial[pick.shown] : 0;
    for (int32_t i = 0; i < frame_pool_size; i++) {
        if (view.state[i] != frame_ready || view.serial[i] <= reference) continue;
        if (pick.chosen < 0 || view.serial[i] > view.serial[pick.chosen]) pick.chosen = i;
    }
    if (pick.chosen < 0) {
        pick.chosen = pick.shown;
        return pick;
    }
    pick.is_new = true;
    // Example: slot 0 shown with serial 4, slot 1 ready with 6, slot 2 ready with 5. Slot 1 is
    // chosen and drop_mask is binary 101.
    for (int32_t i = 0; i < frame_pool_size; i++) {
        bool held = view.state[i] == frame_ready || view.state[i] == frame_shown;
        if (i != pick.chosen && held && view.serial[i] < view.serial[pick.chosen]) {
            pick.drop_mask |= 1u << i;
        }
    }
    return pick;
}

int32_t frame_pool_reserve(int32_t keep_slot) {
    for (;;) {
        frame_pool_view view = frame_pool_snapshot();
        if (keep_slot >= 0 && view.state[keep_slot] == frame_free) {
            // Only this thread moves a slot out of free, so the restore cannot collide.
            frame_pool[keep_slot].state.store(frame_ready, std::memory_order_release);
            continue;
        }
        int32_t slot = pick_slot_for_filling(view, keep_slot);
        if (slot < 0) return -1;
        int32_t expected = view.state[slot];
        // Fails when the renderer took or dropped the slot after the copy. The serial is stamped
        // only after success, so a frame on screen keeps its own.
        if (!frame_pool[slot].state.compare_exchange_strong(expected, frame_filling)) continue;
        frame_pool[slot].serial.store(next_frame_serial.fetch_add(1));
        return slot;
    }
}

void frame_pool_publish(int32_t slot) {
    // The release store makes the pixels and sizes written before it visible to a renderer that
    // sees ready.
    frame_pool[slot].state.store(frame_ready, std::memory_order_release);
    last_frame_serial.store(frame_pool[slot].serial.load());
}

void frame_pool_release_unchanged(int32_t slot) {
    if (frame_pool[slot].state.load() != frame_filling) return;
    last_frame_serial.store(frame_pool[slot].serial.load());
    frame_pool[slot].state.store(frame_free, std::memory_order_release);
}

frame_take frame_pool_take_newest() {
    for (int attempt = 0;; attempt++) {
        frame_pool_view view = frame_pool_snapshot();
        render_pick pick     = pick_slot_for_render(view);
        if (!pick.is_new) return {pick.chosen, false};
        // Older slots go first, so that no moment has two slots shown.
        for (int32_t i = 0; i < frame_pool_size; i++) {
            if ((pick.drop_mask & (1u << i)) == 0) continue;
            int32_t expected = view.state[i];
            frame_pool[i].state.compare_exchange_strong(expected, frame_free);
        }
        int32_t expected = frame_ready;
        if (frame_pool[pick.chosen].state.compare_exchange_strong(expected, frame_shown)) {
            return {pick.chosen, true};
        }
        // The display thread reserved the chosen slot meanwhile; a newer one is ready by now.
        if (attempt >= 8) return {-1, false};
    }
}

} // namespace vorlix
