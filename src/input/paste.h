// Pasted text as typed keys: Unicode text turned into the character and scan bytes of the
// typed-key buffer, and the feed that puts them in as fast as the program takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// One slot of the typed-key buffer.
struct typed_key {
    uint8_t character; // code page 437 code
    uint8_t scan;      // the scan code a typed key would have, 0 when no key types it
    bool operator==(const typed_key&) const = default;
};

// The keys that type the text: a newline (or a carriage return, or the two together) is Enter,
// a tab is Tab, and every other character that code page 437 draws is its code with the scan
// code of its key. Characters the code page lacks are skipped, and so are the pictures of the
// codes that the Backspace, Tab, Enter and Escape keys type (8, 9, 10, 13, 27): as keys they
// would edit the line rather than show the picture.
std::vector<typed_key> paste_keys(std::u32string_view text);

// The user asked for a paste (the middle button's click, on the window thread). It is input as
// a key press is, so it ends Pause first: the pasted keys then go in while the screen shows
// them, and a key typed after them is typed, not used up ending Pause.
void paste_ends_pause();

// The keys of the one paste going into the typed-key buffer. Belongs to the thread that feeds.
struct paste_feed {
    std::vector<typed_key> keys; // in typing order
    size_t next      = 0;        // the first key not yet put
    uint32_t presses = 0;        // key_presses_so_far() at the paste's click
};
// Starts a paste's keys in place of any still waiting: a new paste replaces the one before.
// presses_at_click: key_presses_so_far() when the paste was asked for.
void paste_feed_start(paste_feed& feed, std::vector<typed_key> keys, uint32_t presses_at_click);
// Puts waiting keys into the typed-key buffer under keyboard_mutex (the buffer has one producer
// at a time) while it has room for more than one: the last free slot is left for a key the
// user presses. True while keys are still waiting; the buffer's room notice then says when
// there is room again. A key the user has pressed since the click ends the paste (its keys
// already in the buffer stay), and so does the shutdown.
bool paste_feed_step(paste_feed& feed);

} // namespace vorlix
