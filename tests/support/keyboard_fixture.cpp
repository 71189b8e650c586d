#include "support/keyboard_fixture.h"

#include "core/display_state.h"
#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"

namespace vorlix {

platform_key_states scripted_key_states{};

namespace {
// Without held keys, only the Caps Lock and Num Lock states are passed on.
platform_key_states scripted(bool with_held) {
    platform_key_states states = scripted_key_states;
    if (!with_held) {
        platform_key_states toggles{};
        toggles.caps_lock_on = states.caps_lock_on;
        toggles.num_lock_on  = states.num_lock_on;
        return toggles;
    }
    return states;
}
} // namespace

void keyboard_fresh_start(const platform_key_states& states, bool scroll_lock_on) {
    scripted_key_states = states;
    platform_set_key_state_hook(scripted);
    if (platform_scroll_lock_on() != scroll_lock_on) platform_scroll_lock_pressed();
    event_pending.store(0);
    error_pending.store(0);
    exit_requested.store(0);
    exit_request_bits.store(0);
    exit_trapped.store(0);
    program_paused.store(0);
    reset_display_state();
    for (uint32_t a = 0x417; a <= 0x43D; ++a) emulated_memory[a] = 0;
    emulated_memory[0x496] = 0;
    key_buffers_init();
    keyboard_start();
}

std::vector<std::pair<int, int>> take_typed_keys() {
    std::vector<std::pair<int, int>> keys;
    uint8_t text[2];
    while (bios_key_buffer_take(text) != 0) keys.emplace_back(text[0], text[1]);
    return keys;
}

std::vector<int64_t> unread_key_events() {
    const key_buffer_state& b = key_buffer_contents();
    std::vector<int64_t> events;
    // Equal tail and head mean an empty ring, and the mask wraps the index past its last slot.
    for (int32_t i = b.key_event_tail; i != b.key_event_head; i = (i + 1) & key_event_ring_mask)
        events.push_back(b.key_event_ring[i]);
    return events;
}

std::vector<int> queued_scan_codes() {
    const scan_code_record& q = key_buffer_contents().scan_code_queue;
    return std::vector<int>(q.bytes, q.bytes + q.count);
}

std::vector<int32_t> held_key_codes() {
    return key_buffer_contents().keys_down.codes;
}

} // namespace vorlix
