/*
 * Manages length-counted strings whose records stay at fixed addresses while their bytes may move.
 * A new heap string takes a record from the release stack or the current block, gets bytes at the
 * end of the used heap, and enters a list kept in address order, so compaction can slide texts
 * down in one pass. Temporaries also enter a second list, which release_temporaries empties from a
 * mark upward. Creating or growing a string may compact or reallocate the heap, so text pointers
 * must be read again from the record afterwards. The shared state is filled by static
 * initialisation; strings_make_low_memory_strings must run before empty_string and space_string
 * are used.
 */
#include "strings/string_heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/emulated_memory.h"
#include "core/errors.h"

namespace vorlix {

namespace {

constexpr uint32_t records_per_block     = 65536;
constexpr uint32_t initial_release_stack = 65536;
// The arrays get one slot more than their capacity, so this makes 65536 slots.
constexpr uint32_t initial_list_capacity = 65535;
constexpr uint32_t initial_heap_size     = 1048576;
// Unused bytes kept behind a new string, so that it can grow a little in place.
// string_heap_compact also takes this as the largest gap it leaves alone.
constexpr uint32_t string_slack          = 32;
constexpr uint32_t low_memory_reserved   = 8;
// Two uint16_t values, the length and the text offset.
constexpr uint32_t back_reference_size   = 4;

} // namespace

// Records are handed out by address, so a block is not resized or moved; when it is used up
// another one is chained in front of it.
struct string_record_block {
    string_record_block* previous;          // the block used up before this one
    string_desc records[records_per_block]; // zero-filled when the block is made
};

namespace {

// Constant initialisation gives the fields their defaults before the constructor of
// strings_initializer runs and fills them.
constinit string_machinery strings;

uint8_t* low_memory_base() {
    return emulated_memory + low_memory_string_base;
}

// The critical box ends the process; should it ever return, nothing may go on.
[[noreturn]] void out_of_memory(error_code code) {
    raise_error(code);
    std::abort();
}

// Growth of the heap, the lists and the release stack goes through here, so allocation_limit can
// make any of it fail. On null the old block is still valid and unchanged, which is why callers
// store the result only after checking it.
void* resize_block(void* block, size_t bytes) {
    if (strings.allocation_limit != 0 && bytes > strings.allocation_limit) return nullptr;
    return std::realloc(block, bytes);
}

bool is_freed(const string_desc* s) {
    return s == freed_slot();
}

bool in_main_heap(const string_desc* s) {
    return !s->is_fixed_width && !s->is_borrowed && !s->in_low_memory;
}

// Tells whether a string's text pointer and length may be changed directly: the record must be a
// temporary and its bytes must lie in the main heap.
bool owned_and_movable(const string_desc* s) {
    return s->is_temporary && !s->is_fixed_width && !s->is_borrowed && !s->in_low_memory;
}

#define VORLIX_HOT [[gnu::always_inline]] inline
#define VORLIX_COLD [[gnu::noinline, gnu::cold]]

// The hot helpers come in two forms: checked (the default) takes every rare step itself;
// plain leaves them out, for callers that have made sure none is due, so that the common
// path of string_concat runs without a single call.
constexpr bool plain = false;

// Most strings are short: copying them inline saves a library call per operand. Every load
// happens before the first store, so overlapping ranges are copied correctly too.
template <size_t width> VORLIX_HOT void copy_ends(uint8_t* to, const uint8_t* from, size_t n) {
    // Needs width <= n <= 2 * width, so that the two pieces cover the range, overlapping in the
    // middle. With n = 11 and width 8, head holds bytes 0 to 7 and tail bytes 3 to 10.
    uint8_t head[width], tail[width];
    std::memcpy(head, from, width);
    std::memcpy(tail, from + n - width, width);
    std::memcpy(to, head, width);
    std::memcpy(to + n - width, tail, width);
}

template <bool checked = true>
VORLIX_HOT void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
    // The plain form has no branch for more than 32 bytes and would leave the middle uncopied;
    // join_is_plain admits only operands of up to 32 bytes.
    if (checked && n > 32) {
        std::memmove(to, from, n);
    } else if (n >= 16) {
        copy_ends<16>(to, from, n);
    } else if (n >= 8) {
        copy_ends<8>(to, from, n);
    } else if (n >= 4) {
        copy_ends<4>(to, from, n);
    } else if (n != 0) {
        // Covers one to three bytes without a loop: n = 1 uses index 0 three times, n = 2 uses 0,
        // 1, 1 and n = 3 uses 0, 1, 2.
        uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0]     = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

// Called when the current block has no unused record left, and once at start. The zero fill
// matters: take_record hands out fresh records without clearing them.
VORLIX_COLD void new_record_block() {
    auto* block = static_cast<string_record_block*>(std::calloc(1, sizeof(string_record_block)));
    if (block == nullptr) out_of_memory(error_code::release_stack_exhausted);
    block->previous            = strings.current_block;
    strings.current_block      = block;
    strings.current_block_next = 0;
}

// Gives a record with all fields zero. The plain form pops the release stack without looking, so
// string_release_count must not be 0 there.
template <bool checked = true> VORLIX_HOT string_desc* take_record() {
    if (!checked || strings.string_release_count != 0) {
        // A released record still holds its old flags and slots, so it is cleared here, at reuse,
        // rather than at release.
        string_desc* s = strings.release_stack[--strings.string_release_count];
        *s             = string_desc{};
        return s;
    }
    if (strings.current_block_next == records_per_block) new_record_block();
    return &strings.current_block->records[strings.current_block_next++];
}

VORLIX_COLD void grow_release_stack() {
    uint32_t capacity = strings.release_stack_capacity * 2;
    void* grown       = resize_block(strings.release_stack, sizeof(string_desc*) * capacity);
    if (grown == nullptr) out_of_memory(error_code::release_stack_exhausted);
    strings.release_stack          = static_cast<string_desc**>(grown);
    strings.release_stack_capacity = capacity;
}

// Pushes the record for reuse; its fields stay as they were until take_record clears them. The
// plain form needs a free entry on the stack.
template <bool checked = true> VORLIX_HOT void return_record(string_desc* s) {
    if (checked && strings.string_release_count == strings.release_stack_capacity)
        grow_release_stack();
    strings.release_stack[strings.string_release_count++] = s;
}

// Removes freed slots in order; doubles the capacity when the list stays at least half full.
VORLIX_COLD void list_compact(string_list& list, error_code failure) {
    // Since live never passes i, the slots can be rewritten in the same array. Order is kept, and
    // with it the address order of the texts; each moved record gets its new heap_slot, so a slot
    // number read before this call may be out of date.
    uint32_t live = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        string_desc* s = list.slots[i];
        if (is_freed(s)) continue;
        list.slots[live] = s;
        s->heap_slot     = live;
        ++live;
    }
    list.count = live;
    // With capacity 65535 the half is 32767: 32766 live records leave enough room and the array
    // stays, while 32767 double it to 131070.
    if (live < list.capacity / 2) return;
    uint32_t capacity = list.capacity * 2;
    void* grown       = resize_block(list.slots, sizeof(string_desc*) * (size_t{capacity} + 1));
    if (grown == nullptr) out_of_memory(failure);
    list.slots    = static_cast<string_desc**>(grown);
    list.capacity = capacity;
}

template <bool checked = true>
VORLIX_HOT void list_append(string_list& list, string_desc* s, error_code failure) {
    // The array has capacity + 1 slots, so count may equal capacity and one more record still
    // fits. Only count == capacity + 1 means full. The caller must have placed the text behind all
    // listed ones, or the address order breaks.
    if (checked && list.count > list.capacity) list_compact(list, failure);
    s->heap_slot             = list.count;
    list.slots[list.count++] = s;
}

// Doubles the array without removing freed slots, unlike list_compact: each temporary keeps its
// temp_slot, and marks held for release_temporaries keep their meaning.
VORLIX_COLD void grow_temp_list() {
    uint32_t capacity = strings.temp_list_capacity * 2;
    void* grown =
        resize_block(strings.temp_string_list, sizeof(string_desc*) * (size_t{capacity} + 1));
    if (grown == nullptr) out_of_memory(error_code::temp_list_exhausted);
    strings.temp_string_list   = static_cast<string_desc**>(grown);
    strings.temp_list_capacity = capacity;
}

// Since temp_list_count starts at 1, a listed record gets a nonzero temp_slot, which
// release_string relies on to tell listed records from others.
template <bool checked = true> VORLIX_HOT void list_temporary(string_desc* s) {
    if (checked && strings.temp_list_count > strings.temp_list_capacity) grow_temp_list();
    s->temp_slot                                        = strings.temp_list_count;
    strings.temp_string_list[strings.temp_list_count++] = s;
    s->is_temporary                                     = 1;
}

// Must be called whenever the length or place of a string with a back-reference changes. The
// offset fits 16 bits because texts lie below low_memory_top, itself below 65536 once the area is
// made.
void write_back_reference(string_desc* s) {
    s->low_memory_ref[0] = static_cast<uint16_t>(s->length);
    s->low_memory_ref[1] = static_cast<uint16_t>(s->text - low_memory_base());
}

// The first live record after slot in list, passing over skip; last_kept is raised to the
// slot of skip when skip lies there, so that the caller does not drop it from the list.
string_desc* next_live(const string_list& list, uint32_t slot, const string_desc* skip,
                       uint32_t& last_kept) {
    last_kept = slot;
    for (uint32_t i = slot + 1; i < list.count; ++i) {
        string_desc* s = list.slots[i];
        if (is_freed(s)) continue;
        if (s == skip) {
            last_kept = i;
            continue;
        }
        return s;
    }
    return nullptr;
}

// Packs the low-memory strings tightly from the first text offset.
void low_memory_compact() {
    // Ascending address order ensures that end is never above the text being moved, so no text is
    // overwritten before it has been moved. Freed slots stay in the list; only their bytes are
    // reclaimed.
    uint8_t* base = low_memory_base();
    uint32_t end  = low_memory_first_text;
    for (uint32_t i = 0; i < strings.low_memory_list.count; ++i) {
        string_desc* s = strings.low_memory_list.slots[i];
        if (is_freed(s)) continue;
        if (s->text != base + end) {
            std::memmove(base + end, s->text, static_cast<size_t>(s->length));
            s->text = base + end;
        }
        end += static_cast<uint32_t>(s->length);
        if (s->low_memory_ref != nullptr) write_back_reference(s);
    }
    strings.low_memory_end = end;
}

// Room for length more bytes at the low-memory area's end, compacting when needed.
void low_memory_make_room(uint32_t length) {
    // The sum is taken in 64 bits, so a huge length cannot wrap round and appear to fit.
    if (uint64_t{strings.low_memory_end} + length <= strings.low_memory_top) return;
    low_memory_compact();
    if (uint64_t{strings.low_memory_end} + length > strings.low_memory_top)
        out_of_memory(error_code::low_memory_area_exhausted);
}

// A storage area as an assignment grows a string in it: the main heap or the low-memory area.
struct string_area {
    string_list& list;                  // its strings, in address order
    uint32_t& used;                     // offset from base where the next string goes
    uint32_t limit;                     // offset that no string may pass
    uint8_t* (*base)();                 // its first byte (the main heap moves when it grows)
    void (*make_room)(uint32_t length); // room for length more bytes at used, or a critical error
    error_code list_failure;            // the critical error when its list cannot grow
};

// The list and used members refer to the live fields, but limit is a copy of the heap size at this
// moment. grow_in_area reads it only before make_room, which may change that size.
string_area main_heap_area() {
    return {strings.string_heap_list,
            strings.string_heap_used,
            strings.string_heap_size,
            [] { return strings.string_heap; },
            [](uint32_t length) {
                if (strings.string_heap_size < uint64_t{strings.string_heap_used} + length)
                    string_heap_compact(length);
            },
            error_code::string_list_exhausted};
}

string_area low_memory_area() {
    return {strings.low_memory_list, strings.low_memory_end, strings.low_memory_top,
            low_memory_base,         low_memory_make_room,   error_code::low_memory_list_exhausted};
}

// dest takes src's longer value: in place when the bytes after it are free, otherwise at the end
// of dest's area, its old bytes left to compaction.
void grow_in_area(const string_area& area, string_desc* dest, string_desc* src) {
    // Tries three places in turn: the gap before the next live string, the open end of the area
    // when no live string follows, and fresh room at the end. Expects src to be longer than dest,
    // and leaves releasing a temporary src to assign_by_copy.
    uint32_t length = static_cast<uint32_t>(src->length);
    uint32_t last_kept;
    string_desc* next =
        next_live(area.list, dest->heap_slot, src->is_temporary ? src : nullptr, last_kept);
    if (next != nullptr) {
        // The slack counts as free room. A 5-byte string made at offset 0 has its successor at 37,
        // so a new value of 37 bytes still fits in place, but one of 38 must move.
        if (next->text >= dest->text + length) {
            std::memmove(dest->text, src->text, length);
            dest->length = src->length;
            return;
        }
    } else {
        // No live record but possibly src follows dest, so the freed slots behind the last kept
        // one are dropped.
        area.list.count    = last_kept + 1;
        size_t dest_offset = static_cast<size_t>(dest->text - area.base());
        if (dest_offset + length <= area.limit) {
            std::memmove(dest->text, src->text, length);
            dest->length = src->length;
            // This is the exact end of the new bytes, with no slack added, so the next string may
            // begin directly behind them.
            uint32_t end = static_cast<uint32_t>(dest_offset + length);
            // A temporary source still lying behind dest keeps its bytes until it is freed.
            area.used = last_kept == dest->heap_slot ? end : std::max(end, area.used);
            return;
        }
    }
    // The slot is freed before room is made, so that compaction passes over dest and can reclaim
    // its old bytes. From here on dest->text is out of date until it is set below.
    area.list.slots[dest->heap_slot] = freed_slot();
    area.make_room(length);
    list_append(area.list, dest, area.list_failure);
    // The base is asked for again because make_room may have reallocated the heap. src->text is
    // likewise read only in the final copy, after compaction has updated it.
    dest->text   = area.base() + area.used;
    dest->length = src->length;
    area.used += length;
    std::memcpy(dest->text, src->text, length);
}

// Zero fill leaves slot 0 of the temp list null, which differs from freed_slot(). That null stops
// the trimming loop in release_string.
string_desc** new_slot_array(uint32_t capacity) {
    return static_cast<string_desc**>(std::calloc(size_t{capacity} + 1, sizeof(string_desc*)));
}

// Static initialisation: the first record block, the release stack, the three lists and the
// heap, all empty.
void make_strings() {
    // Resets every field to its default, including allocation_limit, so a limit set by a test does
    // not outlive strings_reset.
    strings = string_machinery{};
    new_record_block();
    strings.release_stack =
        static_cast<string_desc**>(std::malloc(sizeof(string_desc*) * initial_release_stack));
    strings.release_stack_capacity = initial_release_stack;
    strings.string_heap_list   = {new_slot_array(initial_list_capacity), 0, initial_list_capacity};
    strings.low_memory_list    = {new_slot_array(initial_list_capacity), 0, initial_list_capacity};
    strings.temp_string_list   = new_slot_array(initial_list_capacity);
    strings.temp_list_capacity = initial_list_capacity;
    strings.string_heap        = static_cast<uint8_t*>(std::malloc(initial_heap_size));
    strings.string_heap_size   = initial_heap_size;
    // The four arrays and the heap are checked together here, after the last of them is requested;
    // new_record_block checks its own allocation.
    if (strings.release_stack == nullptr || strings.string_heap_list.slots == nullptr ||
        strings.low_memory_list.slots == nullptr || strings.temp_string_list == nullptr ||
        strings.string_heap == nullptr)
        out_of_memory(error_code::string_heap_exhausted);
}

// Every string of the static-initialisation state exists before process_entry runs.
struct strings_static_initializer {
    strings_static_initializer() { make_strings(); }
} const strings_initializer;

} // namespace

const string_machinery& string_state() {
    return strings;
}

void strings_reset() {
    // Follows the previous links from the newest block to the first. Every string_desc pointer
    // handed out earlier becomes invalid, and empty_string and space_string are null until
    // strings_make_low_memory_strings runs again.
    while (strings.current_block != nullptr) {
        string_record_block* previous = strings.current_block->previous;
        std::free(strings.current_block);
        strings.current_block = previous;
    }
    std::free(strings.release_stack);
    std::free(strings.string_heap_list.slots);
    std::free(strings.low_memory_list.slots);
    std::free(strings.temp_string_list);
    std::free(strings.string_heap);
    make_strings();
}

namespace {

// The fault of the first live record of list that is out of place: records must name their own
// slots, belong to the list's area and lie in ascending address order, each ending where the
// next may begin and none beyond end.
const char* list_fault(const string_list& list, bool low_memory, const uint8_t* start,
                       const uint8_t* end) {
    const uint8_t* previous_end = start;
    for (uint32_t i = 0; i < list.count; ++i) {
        const string_desc* s = list.slots[i];
        if (is_freed(s)) continue;
        // A wrong heap_slot would keep release_string from clearing the record's slot and could
        // make grow_in_area search from the wrong place.
        if (s->heap_slot != i) return "a string list slot holds a record of another slot";
        if (s->is_borrowed || s->is_fixed_width || (s->in_low_memory != 0) != low_memory)
            return "a string list holds a record of another area";
        if (s->length < 0) return "a listed string has a negative length";
        // Equal addresses pass, so an empty string may share its address with the string after it.
        if (s->text < previous_end) return "listed strings overlap or are out of order";
        previous_end = s->text + s->length;
        if (previous_end > end) return "a listed string ends beyond the used part of its area";
    }
    return nullptr;
}

} // namespace

const char* string_heap_fault() {
    // The counts are checked before the lists are walked, so that a corrupt count is reported
    // instead of leading the walk beyond the array.
    if (strings.string_heap_used > strings.string_heap_size)
        return "strings.string_heap_used is beyond the heap";
    if (strings.string_heap_list.count > strings.string_heap_list.capacity + 1)
        return "the string list counts beyond its array";
    if (const char* fault = list_fault(strings.string_heap_list, false, strings.string_heap,
                                       strings.string_heap + strings.string_heap_used))
        return fault;

    if (strings.temp_string_list[0] != nullptr) return "temp slot 0 is used";
    if (strings.temp_list_count < 1 || strings.temp_list_count > strings.temp_list_capacity + 1)
        return "strings.temp_list_count is outside the temp list";
    // Freed slots are allowed in the middle of the list, because temporaries need not be released
    // in order.
    for (uint32_t i = 1; i < strings.temp_list_count; ++i) {
        const string_desc* s = strings.temp_string_list[i];
        if (!is_freed(s) && (!s->is_temporary || s->temp_slot != i))
            return "a temp slot holds a record that is not its temporary";
    }

    if (strings.low_memory_end > strings.low_memory_top)
        return "low-memory texts reach the back-references";
    if (strings.low_memory_list.count > strings.low_memory_list.capacity + 1)
        return "the low-memory list counts beyond its array";
    // With an empty list, as before the low-memory area is set up, nothing in emulated memory is
    // read.
    if (strings.low_memory_list.count != 0) {
        const uint8_t* base = low_memory_base();
        if (const char* fault =
                list_fault(strings.low_memory_list, true, base + low_memory_first_text,
                           base + strings.low_memory_end))
            return fault;
        for (uint32_t i = 0; i < strings.low_memory_list.count; ++i) {
            const string_desc* s = strings.low_memory_list.slots[i];
            if (is_freed(s) || s->low_memory_ref == nullptr) continue;
            // The pointer and the stored offset must agree, and the whole 4-byte record must lie
            // between low_memory_top and the area's upper end.
            if (reinterpret_cast<const uint8_t*>(s->low_memory_ref) !=
                    base + s->low_memory_ref_offset ||
                s->low_memory_ref_offset < strings.low_memory_top ||
                s->low_memory_ref_offset + back_reference_size > low_memory_area_top)
                return "a back-reference lies outside its region";
            if (s->low_memory_ref[0] != s->length || s->low_memory_ref[1] != s->text - base)
                return "a back-reference is not current";
        }
    }

    if (strings.string_release_count > strings.release_stack_capacity)
        return "the release stack overflowed";
    return nullptr;
}

void strings_set_allocation_limit(size_t bytes) {
    strings.allocation_limit = bytes;
}

// Texts grow upward while back-references grow downward, and the area is full when they meet. Room
// for the text is made first, then the 4 bytes of the back-reference are checked separately.
// Running out of either is a critical error, so the result is never null.
string_desc* string_new_low_memory(int32_t length) {
    uint32_t n = static_cast<uint32_t>(length);
    low_memory_make_room(n);
    string_desc* s = take_record();
    s->length      = length;
    s->text        = low_memory_base() + strings.low_memory_end;
    strings.low_memory_end += n;
    s->in_low_memory = 1;
    list_append(strings.low_memory_list, s, error_code::low_memory_list_exhausted);
    if (strings.low_memory_top < strings.low_memory_end + back_reference_size)
        out_of_memory(error_code::low_memory_refs_exhausted);
    // After the 8 reserved bytes the top is 65528, so the first back-reference lies at 65524 and
    // the second at 65520.
    strings.low_memory_top -= back_reference_size;
    s->low_memory_ref_offset = static_cast<uint16_t>(strings.low_memory_top);
    s->low_memory_ref = reinterpret_cast<uint16_t*>(low_memory_base() + strings.low_memory_top);
    write_back_reference(s);
    return s;
}

// Starts the area afresh; strings already listed there are dropped from the list without being
// released. empty_string is placed at offset 256 with no bytes, so space_string also begins at 256
// and low_memory_end becomes 257.
void strings_make_low_memory_strings() {
    strings.low_memory_list.count = 0;
    strings.low_memory_end        = low_memory_first_text;
    strings.low_memory_top        = low_memory_area_top - low_memory_reserved;
    std::memset(low_memory_base() + strings.low_memory_top, 0, low_memory_reserved);
    strings.empty_string          = string_new_low_memory(0);
    strings.space_string          = string_new_low_memory(1);
    strings.space_string->text[0] = ' ';
}

// Works in two steps: slide the live texts down, then enlarge the heap if it would still be rather
// full. Records keep their slots, but their text pointers may change in either step.
void string_heap_compact(uint32_t extra) {
    string_desc** slots = strings.string_heap_list.slots;
    uint32_t count      = strings.string_heap_list.count;
    if (count != 0) {
        uint8_t* destination = strings.string_heap;
        for (uint32_t i = 0; i < count; ++i) {
            string_desc* s = slots[i];
            if (is_freed(s)) continue;
            // Example: A has 5 bytes at 0, B 3 bytes at 37 and C lies at 72. With all live, B is
            // exactly 32 bytes behind A and stays. With B freed, C is 67 bytes behind A's end and
            // moves to offset 5, directly behind A.
            if (s->text > destination + string_slack) {
                std::memmove(destination, s->text, static_cast<size_t>(s->length));
                s->text = destination;
            }
            destination = s->text + s->length;
        }
        strings.string_heap_used = static_cast<uint32_t>(destination - strings.string_heap);
    }
    // The heap is kept only if less than about half of it is in use, so that compaction is not
    // soon needed again. For the initial 1048576 bytes and extra = 1000, up to 523771 used bytes
    // pass; one more makes the heap grow to 2098152.
    if (uint64_t{extra} + 2 * uint64_t{strings.string_heap_used} + string_slack <
        strings.string_heap_size)
        return;

    uint64_t size = uint64_t{extra} + 2 * uint64_t{strings.string_heap_size};
    // Heap size and offsets are held in 32 bits, so a larger heap could not be described.
    if (size > UINT32_MAX) out_of_memory(error_code::string_heap_exhausted);
    // The old address is kept as an integer because the old pointer may no longer be used after a
    // successful realloc. Each text is rebased by its distance from this start.
    uintptr_t old_start = reinterpret_cast<uintptr_t>(strings.string_heap);
    void* grown         = resize_block(strings.string_heap, size);
    if (grown == nullptr) out_of_memory(error_code::string_heap_exhausted);
    strings.string_heap      = static_cast<uint8_t*>(grown);
    strings.string_heap_size = static_cast<uint32_t>(size);
    for (uint32_t i = 0; i < strings.string_heap_list.count; ++i) {
        string_desc* s = strings.string_heap_list.slots[i];
        if (is_freed(s)) continue;
        s->text = strings.string_heap + (reinterpret_cast<uintptr_t>(s->text) - old_start);
    }
}

namespace {

// Room is made first, since compaction changes string_heap_used, from which the new text's address
// is taken. In an empty heap a 5-byte string gets offset 0 and string_heap_used becomes 37. The
// bytes are not initialised; the caller must fill them.
template <bool checked = true> VORLIX_HOT string_desc* new_string(int32_t length, bool temporary) {
    uint32_t n = static_cast<uint32_t>(length);
    if (checked && strings.string_heap_size < uint64_t{strings.string_heap_used} + n + string_slack)
        string_heap_compact(n + string_slack);
    string_desc* s = take_record<checked>();
    s->length      = length;
    s->text        = strings.string_heap + strings.string_heap_used;
    strings.string_heap_used += n + string_slack;
    list_append<checked>(strings.string_heap_list, s, error_code::string_list_exhausted);
    if (temporary) list_temporary<checked>(s);
    return s;
}

} // namespace

// The bytes are left for the caller to write. A string that is not temporary lives until
// string_free, as release_temporaries does not reach it.
string_desc* string_new(int32_t length, bool temporary) {
    return new_string(length, temporary);
}

// Copies no bytes: the record points at text, which must stay valid as long as the record is used.
// No heap slot is taken, so the record appears only in the temp list.
string_desc* string_new_text(const char* text, int32_t length) {
    string_desc* s = take_record();
    s->length      = length;
    s->text        = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    list_temporary(s);
    s->is_borrowed = 1;
    return s;
}

string_desc* string_new_cstr(const char* text) {
    // A null text becomes a valid empty one, so the byte routines never get a null pointer.
    if (text == nullptr) text = "";
    return string_new_text(text, static_cast<int32_t>(std::strlen(text)));
}

namespace {

// Undoes the listing steps in turn: temp slot, area slot, then the record itself. The record goes
// on the release stack and may be handed out by the next take_record, so s must not be used
// afterwards.
template <bool checked = true> VORLIX_HOT void release_string(string_desc* s) {
    if (s->temp_slot != 0) {
        strings.temp_string_list[s->temp_slot] = freed_slot();
        // Trims freed slots from the end and stops at slot 0 at the latest, which holds null.
        while (is_freed(strings.temp_string_list[strings.temp_list_count - 1]))
            --strings.temp_list_count;
    }
    if (!s->is_fixed_width && !s->is_borrowed) {
        string_list& list = s->in_low_memory ? strings.low_memory_list : strings.string_heap_list;
        uint32_t slot     = s->heap_slot;
        // Only the record that holds the slot may clear it.
        if (slot < list.count && list.slots[slot] == s) {
            list.slots[slot] = freed_slot();
            // In low memory just the last slot is dropped and low_memory_end stays; the bytes come
            // back with the next low_memory_compact.
            if (s->in_low_memory) {
                if (slot + 1 == list.count) --list.count;
            } else {
                while (list.count != 0 && is_freed(list.slots[list.count - 1])) --list.count;
                if (list.count != 0) {
                    const string_desc* last = list.slots[list.count - 1];
                    uint64_t end            = uint64_t(last->text - strings.string_heap) +
                                   uint32_t(last->length) + string_slack;
                    strings.string_heap_used =
                        static_cast<uint32_t>(std::min<uint64_t>(end, strings.string_heap_size));
                } else {
                    strings.string_heap_used = 0;
                }
            }
        }
    }
    return_record<checked>(s);
}

} // namespace

void string_free(string_desc* s) {
    release_string(s);
}

// Releases the temporaries from slot mark upward, newest first, and passes value through
// unchanged. With mark 3 and count 6, slots 5, 4 and 3 are released; if slot 2 was already freed,
// the count drops below the mark.
int32_t release_temporaries(uint32_t mark, int32_t value) {
    // Slot 0 is never a temporary.
    if (mark < 1) mark = 1;
    uint32_t count = strings.temp_list_count;
    while (mark < count) {
        string_desc* s = strings.temp_string_list[--count];
        if (is_freed(s)) continue;
        strings.temp_list_count = count;
        release_string(s); // may lower strings.temp_list_count further
        count = strings.temp_list_count;
    }
    strings.temp_list_count = count;
    return value;
}

namespace {

// Every form of string_assign but the take-over of a temporary.
[[gnu::noinline]] string_desc* assign_by_copy(string_desc* dest, string_desc* src) {
    // A fixed-width target keeps its length: a 5-byte buffer given 2 bytes is padded with 3
    // spaces, and given 7 bytes it takes the first 5.
    if (dest->is_fixed_width) {
        int32_t n = std::min(src->length, dest->length);
        std::memmove(dest->text, src->text, static_cast<size_t>(n));
        std::memset(dest->text + n, ' ', static_cast<size_t>(dest->length - n));
    } else if (src->length <= dest->length) {
        std::memmove(dest->text, src->text, static_cast<size_t>(src->length));
        // Only the length shrinks; the bytes behind it become a gap that grow_in_area can use for
        // a later, longer value.
        dest->length = src->length;
    } else {
        grow_in_area(dest->in_low_memory ? low_memory_area() : main_heap_area(), dest, src);
    }
    // A temporary source is used up by the assignment, and may be released only now that its bytes
    // have been copied.
    if (src->is_temporary) release_string(src);
    if (dest->low_memory_ref != nullptr) write_back_reference(dest);
    return dest;
}

} // namespace

string_desc* string_assign(string_desc* dest, string_desc* src) {
    // Without this test, assigning a temporary to itself would reach the take-over and put its own
    // record on the release stack while still in use.
    if (dest == src) return dest;
    if (!src->is_temporary || !in_main_heap(src) || !in_main_heap(dest))
        return assign_by_copy(dest, src);
    // Take-over: dest keeps src's bytes and list slot; its own old bytes become a gap.
    string_desc** slots = strings.string_heap_list.slots;
    if (dest->heap_slot < strings.string_heap_list.count && slots[dest->heap_slot] == dest)
        slots[dest->heap_slot] = freed_slot();
    // Slot and bytes change owner together, so the list stays in address order without a search or
    // a copy.
    slots[src->heap_slot]                    = dest;
    dest->heap_slot                          = src->heap_slot;
    strings.temp_string_list[src->temp_slot] = freed_slot();
    // Drops at most this one slot; freed slots below it are trimmed by a later release_string or
    // release_temporaries.
    if (src->temp_slot + 1 == strings.temp_list_count) --strings.temp_list_count;
    dest->text   = src->text;
    dest->length = src->length;
    return_record(src);
    return dest;
}

namespace {

template <bool checked> VORLIX_HOT string_desc* join(string_desc* a, string_desc* b) {
    int32_t a_length = a->length;
    string_desc* r   = new_string<checked>(a_length + b->length, true);
    // new_string may have moved a and b; read their texts only now.
    copy_bytes<checked>(r->text, a->text, static_cast<size_t>(a_length));
    copy_bytes<checked>(r->text + a_length, b->text, static_cast<size_t>(b->length));
    if (a->is_temporary) release_string<checked>(a);
    // When both operands are the same temporary, it must be released once only, or its record
    // would stand twice on the release stack and be handed out to two strings.
    if (b->is_temporary && b != a) release_string<checked>(b);
    return r;
}

[[gnu::noinline]] string_desc* join_checked(string_desc* a, string_desc* b) {
    return join<true>(a, b);
}

// Short operands, room in the heap, a released record to reuse, room on the release stack
// for both operands and in both lists: then joining takes none of the rare steps.
VORLIX_HOT bool join_is_plain(const string_desc* a, const string_desc* b) {
    // The unsigned conversion makes a negative length large, so it fails the limit of 32 and takes
    // the checked path.
    uint32_t a_length = static_cast<uint32_t>(a->length);
    uint32_t b_length = static_cast<uint32_t>(b->length);
    // One free entry on the release stack is enough for two operands, because the result first
    // pops a record: from 65535 of 65536 entries the count goes to 65534 and then to 65536 at
    // most.
    return a_length <= 32 && b_length <= 32 &&
           uint64_t{strings.string_heap_used} + a_length + b_length + string_slack <=
               strings.string_heap_size &&
           strings.string_release_count != 0 &&
           strings.string_release_count < strings.release_stack_capacity &&
           strings.string_heap_list.count <= strings.string_heap_list.capacity &&
           strings.temp_list_count <= strings.temp_list_capacity;
}

} // namespace

// An empty operand makes the other one the result, without a copy or a new record, so the result
// may be a caller's own string rather than a temporary. An empty temporary passed over in this way
// stays listed until it is released.
string_desc* string_concat(string_desc* a, string_desc* b) {
    if (b->length == 0) return a;
    if (a->length == 0) return b;
    if (!join_is_plain(a, b)) return join_checked(a, b);
    return join<plain>(a, b);
}

// Returns -1 for equal and 0 for different, comparing bytes exactly. Neither operand is released,
// even if temporary.
int32_t string_equal(const string_desc* a, const string_desc* b) {
    if (a->length != b->length) return 0;
    return std::memcmp(a->text, b->text, static_cast<size_t>(a->length)) == 0 ? -1 : 0;
}

int32_t string_not_equal(const string_desc* a, const string_desc* b) {
    return string_equal(a, b) == 0 ? -1 : 0;
}

namespace {

// The count bytes of s from offset as a string: s itself cut in place when it may be,
// otherwise a new temporary (consuming s when it is one).
string_desc* string_part(string_desc* s, int32_t offset, int32_t count) {
    // Callers must have brought offset and count within s. Taking the whole string returns s
    // itself, whether temporary or not.
    if (offset == 0 && count == s->length) return s;
    // Moving the start within the string's own bytes keeps the address order, so record and slots
    // can stay as they are.
    if (owned_and_movable(s)) {
        s->text += offset;
        s->length = count;
        return s;
    }
    // new_string may move the bytes of s, so s->text is read only after it.
    string_desc* r = new_string(count, true);
    std::memcpy(r->text, s->text + offset, static_cast<size_t>(count));
    if (s->is_temporary) release_string(s);
    return r;
}

} // namespace

// For a string of 5 bytes, n = 2 takes offset 3, n = 9 gives the whole string and n = -1 an empty
// one.
string_desc* string_right(string_desc* s, int32_t n) {
    n = std::clamp(n, 0, s->length);
    return string_part(s, s->length - n, n);
}

string_desc* string_mid(string_desc* s, int32_t start, int32_t count, bool count_given) {
    // Positions count from 1. The arithmetic is done in 64 bits, so extreme values of start and
    // count cannot overflow.
    int64_t first = start;
    int64_t n     = count;
    if (count_given) {
        if (first < 1) {
            // Positions before the string use up part of the count: start 0 with count 3 leaves n
            // = 2, so "hello" gives "he".
            n += first - 1;
            first = 1;
        }
        if (n < 1 || first > s->length) {
            // An empty result is expressed as position 1 with no bytes, which keeps the offset
            // passed to string_part at 0.
            first = 1;
            n     = 0;
        } else if (first + n > s->length) {
            // Cuts the count at the string's end: start 4 and count 9 in 5 bytes give n = 2.
            n = s->length - first + 1;
        }
    } else {
        // Without a count, a start below 1 simply means the beginning, and the rest of the string
        // is taken: start 2 of 5 bytes gives 4.
        if (first < 1) first = 1;
        if (first <= s->length) {
            n = s->length - first + 1;
        } else {
            first = 1;
            n     = 0;
        }
    }
    return string_part(s, static_cast<int32_t>(first - 1), static_cast<int32_t>(n));
}

} // namespace vorlix
