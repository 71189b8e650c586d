#include "input/paste.h"

#include <utility>

#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/key_translation.h"
#include "screen/code_page.h"

namespace vorlix {

namespace {

constexpr uint8_t key_tab   = 9;
constexpr uint8_t key_enter = 13;

// Codes whose pictures are skipped: the Backspace, Tab, Ctrl+Enter, Enter and Escape keys
// type them (bit n for code n).
constexpr uint32_t key_of_its_own = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 13) | (1u << 27);

// Free slots of the typed-key buffer a paste leaves for a key the user types into it.
constexpr int32_t spare_slots = 1;

// The code is used directly as a row number, which works because the first 256 rows are indexed by
// character code.
typed_key key_for(uint8_t code) {
    return {code, static_cast<uint8_t>(key_translation_table[code].scan)};
}

} // namespace

std::vector<typed_key> paste_keys(std::u32string_view text) {
    std::vector<typed_key> keys;
    keys.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            keys.push_back(key_for(key_enter));
            // The line feed of a pair is stepped over, so CR LF gives one Enter while LF LF gives
            // two.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') i++;
            continue;
        }
        if (c == U'\t') {
            keys.push_back(key_for(key_tab));
            continue;
        }
        const int32_t code = unicode_to_cp437(c);
        // The test for codes below 32 also keeps the shift within the 32 bits of the mask.
        if (code < 0 || (code < 32 && (key_of_its_own >> code & 1) != 0)) continue;
        keys.push_back(key_for(static_cast<uint8_t>(code)));
    }
    return keys;
}

void paste_ends_pause() {
    keyboard_lock lock; // as the key presses that set and end Pause
    program_paused.fetch_and(static_cast<uint8_t>(~1u));
}

void paste_feed_start(paste_feed& feed, std::vector<typed_key> keys, uint32_t presses_at_click) {
    feed = {std::move(keys), 0, presses_at_click};
}

bool paste_feed_step(paste_feed& feed) {
    // With nothing waiting the call ends here without taking the keyboard lock.
    if (feed.next == feed.keys.size()) return false;
    if (stop_threads.load() != 0) {
        feed = {};
        return false;
    }
    // Held to the end of the call, so no press handled under the same lock can come between the
    // check of the press count and the keys put in.
    keyboard_lock lock;
    // The emptied feed has next and size both 0, so the loop below puts nothing and returns false.
    if (key_presses_so_far() != feed.presses) feed = {};
    for (;;) {
        // With 5 free slots, 4 keys go in and the fifth slot stays free.
        while (feed.next < feed.keys.size() && bios_key_buffer_room() > spare_slots) {
            const typed_key& key = feed.keys[feed.next];
            bios_key_buffer_put(key.character, key.scan);
            feed.next++;
        }
        if (feed.next == feed.keys.size()) {
            feed = {};
            return false;
        }
        // The room is looked at again while asking for the notice, because slots may have been
        // freed since the inner loop stopped. If there is enough now, filling goes on at once
        // instead of waiting.
        if (bios_key_buffer_ask_for_room() <= spare_slots) return true;
    }
}

} // namespace vorlix
