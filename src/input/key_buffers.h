// Key buffers: the keys held down, the typed-key buffer (bios_key_buffer_*), the key-event
// ring, the scan-code queue and the BIOS keyboard flag bytes. The key handlers (window thread,
// display thread, and the first thread at start-up) change them under keyboard_mutex; only the
// typed-key buffer is also read by the program thread, without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "strings/string_heap.h"

namespace vorlix {

// The set of keys held down and the lock states, in the order they were added.
struct key_set {
    std::vector<int32_t> codes; // each key code at most once
};

// Record of every press and release (nothing in this program reads it).
constexpr int32_t key_event_ring_size  = 8192;
constexpr int32_t key_event_ring_mask  = key_event_ring_size - 1;
constexpr int64_t key_event_keypad_bit = int64_t{1} << 32;

// Make and break codes as a PC keyboard controller delivers them.
struct scan_code_record {
    uint8_t bytes[256]; // oldest first
    int32_t count;      // 0 to 256
};

// What a writer that waits for room in the typed-key buffer (the paste feed) hears from the
// others, and what ends a paste.
struct key_buffer_signals {
    // Counts the user's key presses: written by key_buffers_apply (under keyboard_mutex); read
    // by the window thread at a middle click and by the paste feed, which ends when it moves.
    std::atomic<uint32_t> presses{0};
    // Counts the presses that end the wait at the end prompt (key_change::ends_wait): written by
    // key_buffers_apply (under keyboard_mutex); read by the program thread in that wait.
    std::atomic<uint32_t> wait_ending_presses{0};
    // Counts the window thread's passes over the X events it has been sent: written by the
    // window thread after each pass; read by the program thread at the end prompt.
    std::atomic<uint32_t> event_passes{0};
    // Set by the waiting writer when it found no room; cleared by the program thread's take,
    // which then calls room_notice.
    std::atomic<bool> room_wanted{false};
    // Set once by the owner of the waiting writer (the window thread, before that writer's
    // thread starts); called by the program thread.
    std::atomic<void (*)()> room_notice{nullptr};
};

// What the key handlers keep besides the typed-key buffer, all of it under keyboard_mutex.
struct key_buffer_state {
    // Recursive: sync_lock_states and keyboard_start hold it across the key_down and key_up
    // calls they make.
    platform_mutex keyboard_mutex;
    key_set keys_down;
    int64_t key_event_ring[key_event_ring_size] = {}; // code, negated for a release; bit 32 keypad
    int32_t key_event_head                      = 0;  // next write index
    int32_t key_event_tail                      = 0;  // oldest unread entry
    scan_code_record scan_code_queue            = {{129}, 0};
    key_buffer_signals signals;
};
// The records as they are; read only while no key handler runs (tests).
const key_buffer_state& key_buffer_contents();

// Holds keyboard_mutex for the lifetime of the guard.
struct keyboard_lock {
    keyboard_lock();
    ~keyboard_lock();
    keyboard_lock(const keyboard_lock&)            = delete;
    keyboard_lock& operator=(const keyboard_lock&) = delete;
};

// Layout of the BIOS typed-key buffer in emulated_memory. Head and tail are offsets relative
// to 0x400 and take the values 30, 32, ... 60; the slot at 0x400 + offset holds the character
// byte, then the scan byte.
constexpr uint32_t bios_key_head_address   = 0x41A; // written by the program thread (reader)
constexpr uint32_t bios_key_tail_address   = 0x41C; // written by the writer, under the lock
constexpr uint32_t bios_data_base          = 0x400;
constexpr uint8_t bios_key_first_offset    = 30;
constexpr uint8_t bios_key_last_offset     = 60;
constexpr uint32_t keyboard_flags_address  = 0x417; // shift and lock states
constexpr uint32_t keyboard_flags2_address = 0x418; // left keys, SysReq, Pause, Scroll, Insert key
constexpr uint32_t keyboard_flags3_address = 0x496; // right Ctrl and Alt

// Process entry: empties keys_down, the ring and the scan-code queue (first byte 129).
void key_buffers_init();

// 1 when the code, or its twin on the numeric keypad, is held; otherwise 0.
int32_t key_is_down(int32_t code);

// The typed-key buffer, called bios_key_buffer in code: the BIOS's ring of 15 typed keys.
// Writer side: one producer at a time, under keyboard_mutex (the key handlers and the paste
// feed). Returns false when the buffer is full and the key was dropped.
bool bios_key_buffer_put(uint8_t character, uint8_t scan);
// Head and tail 30, bytes 0x41B and 0x41D 0 (only while no key is being put or taken).
void bios_key_buffer_clear();
// Writer side: how many more keys the buffer takes now (0 to 15).
int32_t bios_key_buffer_room();
// Writer side, for a writer that waits for room: asks the program thread to call the room
// notice after its next take, then returns the room there is, so that a take made just before
// the asking is not missed.
int32_t bios_key_buffer_ask_for_room();
// Called by the program thread after a take that made room a writer asked for (outside any
// lock); set once before the writer's thread starts, nullptr for none.
void bios_key_buffer_set_room_notice(void (*notice)());
// The user's key presses so far (see key_buffer_signals::presses).
uint32_t key_presses_so_far();
// The presses so far that end the wait at the end prompt, typed or not.
uint32_t wait_ending_presses_so_far();

// The window thread has handled every X event it had been sent (once per turn of its loop).
void key_events_pass_done();
// Waits until the window thread has handled the X events it had been sent when this was
// called: a key the user typed may still be unread on a busy machine. At most bound_ms, and
// not at all where no window thread reads events.
void wait_for_key_events_read(int32_t bound_ms);
// Reader side (program thread): takes the oldest slot (character byte, scan byte) into text and
// returns the length of its key string: 0 when the buffer is empty, 2 for an extended key
// (character byte 0, scan byte not 0), otherwise 1.
int32_t bios_key_buffer_take(uint8_t text[2]);
// A new temporary of 0, 1 or 2 characters: the oldest typed key, or "" when there is none or
// a runtime error is pending (the keys then stay queued).
string_desc* read_key_string();

// What the translation of a key event reads before it works the event out.
struct held_keys {
    bool shift;     // either Shift key is down
    bool ctrl;      // either Ctrl key is down
    bool alt;       // either Alt key is down
    bool code_down; // the asked code (or its keypad twin) is down
};
held_keys key_buffers_held(int32_t code);

// Everything one key event does to the buffers, worked out whole by the translation and
// handed over in one call. key_buffers_apply carries it out under one hold of the lock, in
// this order: keys_down (a code added when absent, removed when present), the ring (its oldest
// entry dropped when full), the scan-code queue (a repeat of its last byte skipped, its oldest
// byte dropped when full), the state flip, the flag bytes at 0x417, 0x418 and 0x496 rebuilt
// from keys_down, and last the typed key, which the program thread may take at once. A change
// that adds a key to keys_down (a press) counts in key_buffer_signals::presses (and with
// ends_wait in wait_ending_presses) before its key is typed: the paste in progress ends there,
// and this key follows its last pasted one.
enum class held_change : uint8_t { none, add, remove };
struct key_change {
    held_change held        = held_change::none; // what happens to code in keys_down
    int32_t code            = 0;                 // the key pressed or released
    bool recorded           = false;             // ring_entry goes into key_event_ring
    int64_t ring_entry      = 0;                 // as key_event_push takes it
    uint8_t scan            = 0;                 // for scan_code_queue; 0 queues nothing
    bool scan_release       = false;             // its break code instead of its make code
    int32_t flipped_state   = 0;                 // state code added when absent, else removed
    bool flags_changed      = false;             // rebuild the keyboard flag bytes
    bool ends_wait          = false;             // a press that ends the end prompt's wait
    bool typed              = false;             // a key goes into bios_key_buffer:
    uint8_t typed_character = 0;                 //   its character byte
    uint8_t typed_scan      = 0;                 //   and its scan byte
};
void key_buffers_apply(const key_change& change);

// The end of the start-up: the flag bytes rebuilt, the start-up's presses taken out of the
// ring (they were no typing) and the typed-key buffer emptied.
void key_buffers_finish_start();

} // namespace vorlix
