// A fresh keyboard with scripted system key states, and readers for the key buffers.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/key_states.h"

namespace vorlix {

// What the scripted system reports while the keyboard tests run.
extern platform_key_states scripted_key_states;

// Clears the flags the keyboard writes, the full-screen words and the key buffers, scripts the
// system's key states, and runs keyboard_start.
void keyboard_fresh_start(const platform_key_states& states = {}, bool scroll_lock_on = false);

// Takes every typed key out of the typed-key buffer as (character, scan) pairs, oldest first.
std::vector<std::pair<int, int>> take_typed_keys();
// The unread entries of the key-event ring, oldest first.
std::vector<int64_t> unread_key_events();
// The scan-code queue, oldest first.
std::vector<int> queued_scan_codes();
// The codes in keys_down, in the order they were added.
std::vector<int32_t> held_key_codes();

} // namespace vorlix
