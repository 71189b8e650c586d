/*
 * Applies each key change to the shared keyboard state and hands typed characters to the program
 * through a ring in emulated memory. key_buffers_apply runs under keyboard_mutex and updates the
 * set of held codes first, since the flag bytes are computed from it, and queues the typed
 * character last. Taking a character needs no mutex: the put moves just the tail, the take just
 * the head, and acquire/release pairs on those two bytes keep the key bytes visible in order. The
 * atomic signals carry press counts, finished event passes and the request for room between
 * threads.
 */
#include "input/key_buffers.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "input/key_codes.h"

namespace vorlix {

namespace {

// keyboard_mutex guards the held codes, the event ring and the scan code queue; the signals are
// atomics and are used without it.
key_buffer_state buffers;

// The operations below, for callers that hold keyboard_mutex already.

bool in_set(int32_t code) {
    const std::vector<int32_t>& codes = buffers.keys_down.codes;
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Keeps each code in the set once, so an auto-repeated press adds nothing and a single removal is
// enough on release.
void keys_down_add(int32_t code) {
    if (!in_set(code)) buffers.keys_down.codes.push_back(code);
}

void keys_down_remove(int32_t code) {
    std::vector<int32_t>& codes = buffers.keys_down.codes;
    auto found                  = std::find(codes.begin(), codes.end(), code);
    if (found != codes.end()) codes.erase(found);
}

// A code also counts as held when its keypad twin is in the set; a twin of 0 means the code has
// none.
bool held(int32_t code) {
    if (in_set(code)) return true;
    int32_t twin = keypad_twin(code);
    return twin != 0 && in_set(twin);
}

// Head is the next slot to write and tail the oldest entry. When the ring is full the oldest entry
// is dropped, so head equal to tail can only mean empty.
void key_event_push(int64_t entry) {
    int32_t& head = buffers.key_event_head;
    int32_t& tail = buffers.key_event_tail;
    int32_t next  = (head + 1) & key_event_ring_mask;
    if (next == tail) tail = (tail + 1) & key_event_ring_mask;
    buffers.key_event_ring[head] = entry;
    head                         = next;
}

// A release is queued as the scan code plus 128: scan 30 gives 30 when pressed and 158 when
// released. With 256 bytes held, the oldest is shifted out to make room.
void scan_code_push(uint8_t scan, bool release) {
    uint8_t byte        = release ? static_cast<uint8_t>(scan + 128) : scan;
    scan_code_record& q = buffers.scan_code_queue;
    if (q.count > 0 && q.bytes[q.count - 1] == byte) return; // a held key's repeats
    if (q.count == 256) {
        std::memmove(q.bytes, q.bytes + 1, 255);
        q.count = 255;
    }
    q.bytes[q.count++] = byte;
}

// Rebuilds the three flag bytes from the held set alone, so it must run after the set has changed.
// Lock and insert states are codes in that same set, which is why they are tested like keys.
void update_keyboard_flag_bytes() {
    auto bit = [](int32_t code, int shift) { return static_cast<uint8_t>(held(code) << shift); };
    emulated_memory[keyboard_flags_address] =
        static_cast<uint8_t>(bit(key_code_right_shift, 0) | bit(key_code_left_shift, 1) |
                             ((held(key_code_right_ctrl) || held(key_code_left_ctrl)) << 2) |
                             ((held(key_code_right_alt) || held(key_code_left_alt)) << 3) |
                             bit(key_code_scroll_lock_on, 4) | bit(key_code_num_lock, 5) |
                             bit(key_code_caps_lock, 6) | bit(key_code_insert_mode_on, 7));
    emulated_memory[keyboard_flags2_address] = static_cast<uint8_t>(
        bit(key_code_left_ctrl, 0) | bit(key_code_left_alt, 1) | bit(key_code_sys_req, 2) |
        bit(key_code_pause, 3) | bit(key_code_scroll_lock, 4) | bit(key_code_insert, 7));
    emulated_memory[keyboard_flags3_address] =
        static_cast<uint8_t>(bit(key_code_right_ctrl, 0) | bit(key_code_right_alt, 1) | 0x10);
}

std::atomic_ref<uint8_t> offset_byte(uint32_t address) {
    return std::atomic_ref<uint8_t>(emulated_memory[address]);
}

// Each entry takes two bytes, character then scan code, so offsets advance by 2 and wrap to the
// first after the last.
uint8_t next_offset(uint8_t offset) {
    uint8_t next = static_cast<uint8_t>(offset + 2);
    return next > bios_key_last_offset ? bios_key_first_offset : next;
}

} // namespace

keyboard_lock::keyboard_lock() {
    platform_mutex_lock(buffers.keyboard_mutex);
}

keyboard_lock::~keyboard_lock() {
    platform_mutex_unlock(buffers.keyboard_mutex);
}

const key_buffer_state& key_buffer_contents() {
    return buffers;
}

void key_buffers_init() {
    keyboard_lock lock;
    buffers.keys_down.codes.clear();
    buffers.keys_down.codes.reserve(16);
    std::memset(buffers.key_event_ring, 0, sizeof buffers.key_event_ring);
    buffers.key_event_head  = 0;
    buffers.key_event_tail  = 0;
    buffers.scan_code_queue = {{129}, 0};
}

int32_t key_is_down(int32_t code) {
    keyboard_lock lock;
    return held(code) ? 1 : 0;
}

// One slot stays empty to tell full from empty. With 16 slots and the tail one entry behind the
// head, (-1 + 16) % 16 gives 15 used and room 0.
int32_t bios_key_buffer_room() {
    const int32_t tail  = offset_byte(bios_key_tail_address).load(std::memory_order_relaxed);
    const int32_t head  = offset_byte(bios_key_head_address).load(std::memory_order_acquire);
    const int32_t slots = (bios_key_last_offset - bios_key_first_offset) / 2 + 1;
    const int32_t used  = ((tail - head) / 2 + slots) % slots;
    return slots - 1 - used;
}

// The request stays set until a take clears it, even when this call already finds room.
int32_t bios_key_buffer_ask_for_room() {
    buffers.signals.room_wanted.store(true, std::memory_order_relaxed);
    // Orders the asking before the look at the head, as the take orders its head before its
    // look at the asking: one of the two sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return bios_key_buffer_room();
}

void bios_key_buffer_set_room_notice(void (*notice)()) {
    buffers.signals.room_notice.store(notice, std::memory_order_release);
}

uint32_t key_presses_so_far() {
    return buffers.signals.presses.load(std::memory_order_acquire);
}

uint32_t wait_ending_presses_so_far() {
    // Acquire: what the caller does next (the end prompt prints its message) is not done before.
    return buffers.signals.wait_ending_presses.load(std::memory_order_acquire);
}

void key_events_pass_done() {
    // Release: the keys handled in the pass are in the buffers before the pass is counted.
    buffers.signals.event_passes.fetch_add(1, std::memory_order_release);
}

// Returns at once if no pass has been counted. Otherwise it waits for two more, so a start of 7
// ends at 9, or until the time is up; the unsigned difference stays right when the counter wraps.
void wait_for_key_events_read(int32_t bound_ms) {
    const uint32_t start = buffers.signals.event_passes.load(std::memory_order_acquire);
    if (start == 0) return;
    // The pass under way may have read the events before this call; the one after it has not.
    const int64_t give_up = platform_monotonic_ns() + int64_t{bound_ms} * 1'000'000;
    while (buffers.signals.event_passes.load(std::memory_order_acquire) - start < 2) {
        if (platform_monotonic_ns() >= give_up) return;
        platform_sleep_ms(1);
    }
}

// Returns false and drops the key when the ring is full. Both bytes are written before the tail's
// release store, so a reader that sees the new tail also sees the key.
bool bios_key_buffer_put(uint8_t character, uint8_t scan) {
    uint8_t tail = offset_byte(bios_key_tail_address).load(std::memory_order_relaxed);
    uint8_t next = next_offset(tail);
    if (next == offset_byte(bios_key_head_address).load(std::memory_order_acquire)) return false;
    emulated_memory[bios_data_base + tail]     = character;
    emulated_memory[bios_data_base + tail + 1] = scan;
    offset_byte(bios_key_tail_address).store(next, std::memory_order_release);
    timeline_mark(vorlix_timeline.key_queued);
    platform_wake_all(program_wake_word); // line_input may be asleep until a key comes
    return true;
}

void bios_key_buffer_clear() {
    offset_byte(bios_key_head_address).store(bios_key_first_offset);
    offset_byte(bios_key_tail_address).store(bios_key_first_offset);
    emulated_memory[bios_key_head_address + 1] = 0;
    emulated_memory[bios_key_tail_address + 1] = 0;
}

// Returns 0 when empty and leaves text untouched, 2 for a zero character with a nonzero scan code,
// otherwise 1.
int32_t bios_key_buffer_take(uint8_t text[2]) {
    uint8_t head = offset_byte(bios_key_head_address).load(std::memory_order_relaxed);
    if (head == offset_byte(bios_key_tail_address).load(std::memory_order_acquire)) return 0;
    uint8_t character = emulated_memory[bios_data_base + head];
    uint8_t scan      = emulated_memory[bios_data_base + head + 1];
    // Moved only after both bytes are read, because the put may reuse the slot as soon as it sees
    // the new head.
    offset_byte(bios_key_head_address).store(next_offset(head), std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    key_buffer_signals& signals = buffers.signals;
    if (signals.room_wanted.load(std::memory_order_relaxed) &&
        signals.room_wanted.exchange(false)) {
        if (void (*notice)() = signals.room_notice.load(std::memory_order_acquire)) notice();
    }
    text[0] = character;
    text[1] = scan;
    return character == 0 && scan != 0 ? 2 : 1;
}

// With an error pending the result is empty and the key stays in the buffer for a later read.
string_desc* read_key_string() {
    uint8_t text[2] = {0, 0};
    int32_t length  = error_pending.load() != 0 ? 0 : bios_key_buffer_take(text);
    string_desc* s  = string_new(length, true);
    if (length > 0) std::memcpy(s->text, text, static_cast<size_t>(length));
    return s;
}

// One lock covers all four answers, so they describe the same moment.
held_keys key_buffers_held(int32_t code) {
    keyboard_lock lock;
    return {held(key_code_right_shift) || held(key_code_left_shift),
            held(key_code_right_ctrl) || held(key_code_left_ctrl),
            held(key_code_right_alt) || held(key_code_left_alt), held(code)};
}

void key_buffers_apply(const key_change& change) {
    keyboard_lock lock;
    if (change.held == held_change::add) {
        buffers.signals.presses.fetch_add(1, std::memory_order_release);
        keys_down_add(change.code);
    }
    if (change.ends_wait)
        buffers.signals.wait_ending_presses.fetch_add(1, std::memory_order_release);
    if (change.held == held_change::remove) keys_down_remove(change.code);
    if (change.recorded) key_event_push(change.ring_entry);
    if (change.scan != 0) scan_code_push(change.scan, change.scan_release);
    // A toggled state changes sides on each such change: in the set if it was out, out if it was
    // in.
    if (change.flipped_state != 0) {
        if (held(change.flipped_state))
            keys_down_remove(change.flipped_state);
        else
            keys_down_add(change.flipped_state);
    }
    if (change.flags_changed) update_keyboard_flag_bytes();
    // Comes after the flag bytes, so a program that receives the key finds the flags already up to
    // date.
    if (change.typed) bios_key_buffer_put(change.typed_character, change.typed_scan);
}

// Discards recorded events and typed keys but keeps the held codes, from which the flag bytes are
// set.
void key_buffers_finish_start() {
    keyboard_lock lock;
    update_keyboard_flag_bytes();
    buffers.key_event_tail = buffers.key_event_head;
    bios_key_buffer_clear();
}

} // namespace vorlix
