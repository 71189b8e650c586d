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
constexpr uint32_t initial_list_capacity = 65535;
constexpr uint32_t initial_heap_size     = 1048576;
constexpr uint32_t string_slack          = 32;
constexpr uint32_t low_memory_first_text = 256;
constexpr uint32_t low_memory_area_top   = 65536;
constexpr uint32_t low_memory_reserved   = 8;
constexpr uint32_t back_reference_size   = 4;

struct record_block {
    record_block* previous;                 // the block used up before this one
    string_desc records[records_per_block]; // zero-filled when the block is made
};

record_block* current_block     = nullptr; // records are carved from here
uint32_t current_block_next     = 0;       // next unused record of current_block
string_desc** release_stack     = nullptr; // released records, reused last-released-first
uint32_t release_stack_capacity = 0;       // entries the stack can hold
size_t allocation_limit         = 0;       // tests: growth above this fails; 0 = none

uint8_t* low_memory_base() {
    return emulated_memory + low_memory_string_base;
}

// The critical box ends the process; should it ever return, nothing may go on.
[[noreturn]] void out_of_memory(error_code code) {
    raise_error(code);
    std::abort();
}

void* resize_block(void* block, size_t bytes) {
    if (allocation_limit != 0 && bytes > allocation_limit) return nullptr;
    return std::realloc(block, bytes);
}

bool is_freed(const string_desc* s) {
    return s == freed_slot();
}

bool in_main_heap(const string_desc* s) {
    return !s->is_fixed_width && !s->is_borrowed && !s->in_low_memory;
}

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
    uint8_t head[width], tail[width];
    std::memcpy(head, from, width);
    std::memcpy(tail, from + n - width, width);
    std::memcpy(to, head, width);
    std::memcpy(to + n - width, tail, width);
}

template <bool checked = true>
VORLIX_HOT void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (checked && n > 32) {
        std::memmove(to, from, n);
    } else if (n >= 16) {
        copy_ends<16>(to, from, n);
    } else if (n >= 8) {
        copy_ends<8>(to, from, n);
    } else if (n >= 4) {
        copy_ends<4>(to, from, n);
    } else if (n != 0) {
        uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0]     = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

VORLIX_COLD void new_record_block() {
    auto* block = static_cast<record_block*>(std::calloc(1, sizeof(record_block)));
    if (block == nullptr) out_of_memory(error_code::release_stack_exhausted);
    block->previous    = current_block;
    current_block      = block;
    current_block_next = 0;
}

template <bool checked = true> VORLIX_HOT string_desc* take_record() {
    if (!checked || string_release_count != 0) {
        string_desc* s = release_stack[--string_release_count];
        *s             = string_desc{};
        return s;
    }
    if (current_block_next == records_per_block) new_record_block();
    return &current_block->records[current_block_next++];
}

VORLIX_COLD void grow_release_stack() {
    uint32_t capacity = release_stack_capacity * 2;
    void* grown       = resize_block(release_stack, sizeof(string_desc*) * capacity);
    if (grown == nullptr) out_of_memory(error_code::release_stack_exhausted);
    release_stack          = static_cast<string_desc**>(grown);
    release_stack_capacity = capacity;
}

template <bool checked = true> VORLIX_HOT void return_record(string_desc* s) {
    if (checked && string_release_count == release_stack_capacity) grow_release_stack();
    release_stack[string_release_count++] = s;
}

// Removes freed slots in order; doubles the capacity when the list stays at least half full.
VORLIX_COLD void list_compact(string_list& list, error_code failure) {
    uint32_t live = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        string_desc* s = list.slots[i];
        if (is_freed(s)) continue;
        list.slots[live] = s;
        s->heap_slot     = live;
        ++live;
    }
    list.count = live;
    if (live < list.capacity / 2) return;
    uint32_t capacity = list.capacity * 2;
    void* grown       = resize_block(list.slots, sizeof(string_desc*) * (size_t{capacity} + 1));
    if (grown == nullptr) out_of_memory(failure);
    list.slots    = static_cast<string_desc**>(grown);
    list.capacity = capacity;
}

template <bool checked = true>
VORLIX_HOT void list_append(string_list& list, string_desc* s, error_code failure) {
    if (checked && list.count > list.capacity) list_compact(list, failure);
    s->heap_slot             = list.count;
    list.slots[list.count++] = s;
}

VORLIX_COLD void grow_temp_list() {
    uint32_t capacity = temp_list_capacity * 2;
    void* grown = resize_block(temp_string_list, sizeof(string_desc*) * (size_t{capacity} + 1));
    if (grown == nullptr) out_of_memory(error_code::temp_list_exhausted);
    temp_string_list   = static_cast<string_desc**>(grown);
    temp_list_capacity = capacity;
}

template <bool checked = true> VORLIX_HOT void list_temporary(string_desc* s) {
    if (checked && temp_list_count > temp_list_capacity) grow_temp_list();
    s->temp_slot                        = temp_list_count;
    temp_string_list[temp_list_count++] = s;
    s->is_temporary                     = 1;
}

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
    uint8_t* base = low_memory_base();
    uint32_t end  = low_memory_first_text;
    for (uint32_t i = 0; i < low_memory_list.count; ++i) {
        string_desc* s = low_memory_list.slots[i];
        if (is_freed(s)) continue;
        if (s->text != base + end) {
            std::memmove(base + end, s->text, static_cast<size_t>(s->length));
            s->text = base + end;
        }
        end += static_cast<uint32_t>(s->length);
        if (s->low_memory_ref != nullptr) write_back_reference(s);
    }
    low_memory_end = end;
}

// Room for length more bytes at the low-memory area's end, compacting when needed.
void low_memory_make_room(uint32_t length) {
    if (uint64_t{low_memory_end} + length <= low_memory_top) return;
    low_memory_compact();
    if (uint64_t{low_memory_end} + length > low_memory_top)
        out_of_memory(error_code::low_memory_area_exhausted);
}

void grow_in_main_heap(string_desc* dest, string_desc* src) {
    uint32_t length = static_cast<uint32_t>(src->length);
    uint32_t last_kept;
    string_desc* next =
        next_live(string_heap_list, dest->heap_slot, src->is_temporary ? src : nullptr, last_kept);
    size_t dest_offset = static_cast<size_t>(dest->text - string_heap);
    if (next != nullptr) {
        if (next->text >= dest->text + length) {
            std::memmove(dest->text, src->text, length);
            dest->length = src->length;
            return;
        }
    } else {
        string_heap_list.count = last_kept + 1;
        if (dest_offset + length <= string_heap_size) {
            std::memmove(dest->text, src->text, length);
            dest->length = src->length;
            uint32_t end = static_cast<uint32_t>(dest_offset + length);
            // A temporary source still lying behind dest keeps its bytes until it is freed.
            string_heap_used = last_kept == dest->heap_slot ? end : std::max(end, string_heap_used);
            return;
        }
    }
    // Relocate to the end of the heap; the old bytes are left to compaction.
    string_heap_list.slots[dest->heap_slot] = freed_slot();
    if (string_heap_size < uint64_t{string_heap_used} + length) string_heap_compact(length);
    list_append(string_heap_list, dest, error_code::string_list_exhausted);
    dest->text   = string_heap + string_heap_used;
    dest->length = src->length;
    string_heap_used += length;
    std::memcpy(dest->text, src->text, length);
}

void grow_in_low_memory(string_desc* dest, string_desc* src) {
    uint8_t* base   = low_memory_base();
    uint32_t length = static_cast<uint32_t>(src->length);
    uint32_t last_kept;
    string_desc* next =
        next_live(low_memory_list, dest->heap_slot, src->is_temporary ? src : nullptr, last_kept);
    uint32_t dest_offset = static_cast<uint32_t>(dest->text - base);
    if (next != nullptr) {
        if (next->text >= dest->text + length) {
            std::memmove(dest->text, src->text, length);
            dest->length = src->length;
            return;
        }
    } else {
        low_memory_list.count = last_kept + 1;
        if (uint64_t{dest_offset} + length <= low_memory_top) {
            std::memmove(dest->text, src->text, length);
            dest->length   = src->length;
            uint32_t end   = dest_offset + length;
            low_memory_end = last_kept == dest->heap_slot ? end : std::max(end, low_memory_end);
            return;
        }
    }
    low_memory_list.slots[dest->heap_slot] = freed_slot();
    low_memory_make_room(length);
    list_append(low_memory_list, dest, error_code::low_memory_list_exhausted);
    dest->text   = base + low_memory_end;
    dest->length = src->length;
    low_memory_end += length;
    std::memcpy(dest->text, src->text, length);
}

// Every string of the static-initialisation state exists before process_entry runs.
struct strings_static_initializer {
    strings_static_initializer() { strings_static_init(); }
} const strings_initializer;

} // namespace

string_desc* empty_string = nullptr;
string_desc* space_string = nullptr;
uint32_t temp_list_count  = 1;

uint8_t* string_heap         = nullptr;
uint32_t string_heap_size    = 0;
uint32_t string_heap_used    = 0;
string_list string_heap_list = {};

string_desc** temp_string_list = nullptr;
uint32_t temp_list_capacity    = 0;

string_list low_memory_list = {};
uint32_t low_memory_end     = low_memory_first_text;
uint32_t low_memory_top     = low_memory_area_top;

uint32_t string_release_count = 0;

void strings_static_init() {
    new_record_block();
    release_stack =
        static_cast<string_desc**>(std::malloc(sizeof(string_desc*) * initial_release_stack));
    release_stack_capacity = initial_release_stack;
    string_release_count   = 0;

    string_heap_list.slots =
        static_cast<string_desc**>(std::calloc(initial_list_capacity + 1, sizeof(string_desc*)));
    string_heap_list.count    = 0;
    string_heap_list.capacity = initial_list_capacity;
    low_memory_list.slots =
        static_cast<string_desc**>(std::calloc(initial_list_capacity + 1, sizeof(string_desc*)));
    low_memory_list.count    = 0;
    low_memory_list.capacity = initial_list_capacity;
    temp_string_list =
        static_cast<string_desc**>(std::calloc(initial_list_capacity + 1, sizeof(string_desc*)));
    temp_list_capacity = initial_list_capacity;
    temp_list_count    = 1;

    string_heap      = static_cast<uint8_t*>(std::malloc(initial_heap_size));
    string_heap_size = initial_heap_size;
    string_heap_used = 0;
    if (release_stack == nullptr || string_heap_list.slots == nullptr ||
        low_memory_list.slots == nullptr || temp_string_list == nullptr || string_heap == nullptr)
        out_of_memory(error_code::string_heap_exhausted);
}

void strings_reset() {
    while (current_block != nullptr) {
        record_block* previous = current_block->previous;
        std::free(current_block);
        current_block = previous;
    }
    std::free(release_stack);
    std::free(string_heap_list.slots);
    std::free(low_memory_list.slots);
    std::free(temp_string_list);
    std::free(string_heap);
    empty_string     = nullptr;
    space_string     = nullptr;
    low_memory_end   = low_memory_first_text;
    low_memory_top   = low_memory_area_top;
    allocation_limit = 0;
    strings_static_init();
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
        if (s->heap_slot != i) return "a string list slot holds a record of another slot";
        if (s->is_borrowed || s->is_fixed_width || (s->in_low_memory != 0) != low_memory)
            return "a string list holds a record of another area";
        if (s->length < 0) return "a listed string has a negative length";
        if (s->text < previous_end) return "listed strings overlap or are out of order";
        previous_end = s->text + s->length;
        if (previous_end > end) return "a listed string ends beyond the used part of its area";
    }
    return nullptr;
}

} // namespace

const char* string_heap_fault() {
    if (string_heap_used > string_heap_size) return "string_heap_used is beyond the heap";
    if (string_heap_list.count > string_heap_list.capacity + 1)
        return "the string list counts beyond its array";
    if (const char* fault =
            list_fault(string_heap_list, false, string_heap, string_heap + string_heap_used))
        return fault;

    if (temp_string_list[0] != nullptr) return "temp slot 0 is used";
    if (temp_list_count < 1 || temp_list_count > temp_list_capacity + 1)
        return "temp_list_count is outside the temp list";
    for (uint32_t i = 1; i < temp_list_count; ++i) {
        const string_desc* s = temp_string_list[i];
        if (!is_freed(s) && (!s->is_temporary || s->temp_slot != i))
            return "a temp slot holds a record that is not its temporary";
    }

    if (low_memory_end > low_memory_top) return "low-memory texts reach the back-references";
    if (low_memory_list.count > low_memory_list.capacity + 1)
        return "the low-memory list counts beyond its array";
    if (low_memory_list.count != 0) {
        const uint8_t* base = low_memory_base();
        if (const char* fault = list_fault(low_memory_list, true, base + low_memory_first_text,
                                           base + low_memory_end))
            return fault;
        for (uint32_t i = 0; i < low_memory_list.count; ++i) {
            const string_desc* s = low_memory_list.slots[i];
            if (is_freed(s) || s->low_memory_ref == nullptr) continue;
            if (reinterpret_cast<const uint8_t*>(s->low_memory_ref) !=
                    base + s->low_memory_ref_offset ||
                s->low_memory_ref_offset < low_memory_top ||
                s->low_memory_ref_offset + back_reference_size > low_memory_area_top)
                return "a back-reference lies outside its region";
            if (s->low_memory_ref[0] != s->length || s->low_memory_ref[1] != s->text - base)
                return "a back-reference is not current";
        }
    }

    if (string_release_count > release_stack_capacity) return "the release stack overflowed";
    return nullptr;
}

void strings_set_allocation_limit(size_t bytes) {
    allocation_limit = bytes;
}

string_desc* string_new_low_memory(int32_t length) {
    uint32_t n = static_cast<uint32_t>(length);
    low_memory_make_room(n);
    string_desc* s = take_record();
    s->length      = length;
    s->text        = low_memory_base() + low_memory_end;
    low_memory_end += n;
    s->in_low_memory = 1;
    list_append(low_memory_list, s, error_code::low_memory_list_exhausted);
    if (low_memory_top < low_memory_end + back_reference_size)
        out_of_memory(error_code::low_memory_refs_exhausted);
    low_memory_top -= back_reference_size;
    s->low_memory_ref_offset = static_cast<uint16_t>(low_memory_top);
    s->low_memory_ref        = reinterpret_cast<uint16_t*>(low_memory_base() + low_memory_top);
    write_back_reference(s);
    return s;
}

void strings_make_low_memory_strings() {
    low_memory_list.count = 0;
    low_memory_end        = low_memory_first_text;
    low_memory_top        = low_memory_area_top - low_memory_reserved;
    std::memset(low_memory_base() + low_memory_top, 0, low_memory_reserved);
    empty_string          = string_new_low_memory(0);
    space_string          = string_new_low_memory(1);
    space_string->text[0] = ' ';
}

void string_heap_compact(uint32_t extra) {
    string_desc** slots = string_heap_list.slots;
    uint32_t count      = string_heap_list.count;
    if (count != 0) {
        uint8_t* destination = string_heap;
        for (uint32_t i = 0; i < count; ++i) {
            string_desc* s = slots[i];
            if (is_freed(s)) continue;
            if (s->text > destination + string_slack) {
                std::memmove(destination, s->text, static_cast<size_t>(s->length));
                s->text = destination;
            }
            destination = s->text + s->length;
        }
        string_heap_used = static_cast<uint32_t>(destination - string_heap);
    }
    if (uint64_t{extra} + 2 * uint64_t{string_heap_used} + string_slack < string_heap_size) return;

    uint64_t size = uint64_t{extra} + 2 * uint64_t{string_heap_size};
    if (size > UINT32_MAX) out_of_memory(error_code::string_heap_exhausted);
    uintptr_t old_start = reinterpret_cast<uintptr_t>(string_heap);
    void* grown         = resize_block(string_heap, size);
    if (grown == nullptr) out_of_memory(error_code::string_heap_exhausted);
    string_heap      = static_cast<uint8_t*>(grown);
    string_heap_size = static_cast<uint32_t>(size);
    for (uint32_t i = 0; i < string_heap_list.count; ++i) {
        string_desc* s = string_heap_list.slots[i];
        if (is_freed(s)) continue;
        s->text = string_heap + (reinterpret_cast<uintptr_t>(s->text) - old_start);
    }
}

namespace {

template <bool checked = true> VORLIX_HOT string_desc* new_string(int32_t length, bool temporary) {
    uint32_t n = static_cast<uint32_t>(length);
    if (checked && string_heap_size < uint64_t{string_heap_used} + n + string_slack)
        string_heap_compact(n + string_slack);
    string_desc* s = take_record<checked>();
    s->length      = length;
    s->text        = string_heap + string_heap_used;
    string_heap_used += n + string_slack;
    list_append<checked>(string_heap_list, s, error_code::string_list_exhausted);
    if (temporary) list_temporary<checked>(s);
    return s;
}

} // namespace

string_desc* string_new(int32_t length, bool temporary) {
    return new_string(length, temporary);
}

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

template <bool checked = true> VORLIX_HOT void release_string(string_desc* s) {
    if (s->temp_slot != 0) {
        temp_string_list[s->temp_slot] = freed_slot();
        while (is_freed(temp_string_list[temp_list_count - 1])) --temp_list_count;
    }
    if (!s->is_fixed_width && !s->is_borrowed) {
        string_list& list = s->in_low_memory ? low_memory_list : string_heap_list;
        uint32_t slot     = s->heap_slot;
        // Only the record that holds the slot may clear it.
        if (slot < list.count && list.slots[slot] == s) {
            list.slots[slot] = freed_slot();
            if (s->in_low_memory) {
                if (slot + 1 == list.count) --list.count;
            } else {
                while (list.count != 0 && is_freed(list.slots[list.count - 1])) --list.count;
                if (list.count != 0) {
                    const string_desc* last = list.slots[list.count - 1];
                    uint64_t end =
                        uint64_t(last->text - string_heap) + uint32_t(last->length) + string_slack;
                    string_heap_used =
                        static_cast<uint32_t>(std::min<uint64_t>(end, string_heap_size));
                } else {
                    string_heap_used = 0;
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

int32_t release_temporaries(uint32_t mark, int32_t value) {
    // Slot 0 is never a temporary.
    if (mark < 1) mark = 1;
    uint32_t count = temp_list_count;
    while (mark < count) {
        string_desc* s = temp_string_list[--count];
        if (is_freed(s)) continue;
        temp_list_count = count;
        release_string(s); // may lower temp_list_count further
        count = temp_list_count;
    }
    temp_list_count = count;
    return value;
}

namespace {

// Every form of string_assign but the take-over of a temporary.
[[gnu::noinline]] string_desc* assign_by_copy(string_desc* dest, string_desc* src) {
    if (dest->is_fixed_width) {
        int32_t n = std::min(src->length, dest->length);
        std::memmove(dest->text, src->text, static_cast<size_t>(n));
        std::memset(dest->text + n, ' ', static_cast<size_t>(dest->length - n));
    } else if (src->length <= dest->length) {
        std::memmove(dest->text, src->text, static_cast<size_t>(src->length));
        dest->length = src->length;
    } else if (dest->in_low_memory) {
        grow_in_low_memory(dest, src);
    } else {
        grow_in_main_heap(dest, src);
    }
    if (src->is_temporary) release_string(src);
    if (dest->low_memory_ref != nullptr) write_back_reference(dest);
    return dest;
}

} // namespace

string_desc* string_assign(string_desc* dest, string_desc* src) {
    if (dest == src) return dest;
    if (!src->is_temporary || !in_main_heap(src) || !in_main_heap(dest))
        return assign_by_copy(dest, src);
    // Take-over: dest keeps src's bytes and list slot; its own old bytes become a gap.
    string_desc** slots = string_heap_list.slots;
    if (dest->heap_slot < string_heap_list.count && slots[dest->heap_slot] == dest)
        slots[dest->heap_slot] = freed_slot();
    slots[src->heap_slot]            = dest;
    dest->heap_slot                  = src->heap_slot;
    temp_string_list[src->temp_slot] = freed_slot();
    if (src->temp_slot + 1 == temp_list_count) --temp_list_count;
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
    if (b->is_temporary && b != a) release_string<checked>(b);
    return r;
}

[[gnu::noinline]] string_desc* join_checked(string_desc* a, string_desc* b) {
    return join<true>(a, b);
}

// Short operands, room in the heap, a released record to reuse, room on the release stack
// for both operands and in both lists: then joining takes none of the rare steps.
VORLIX_HOT bool join_is_plain(const string_desc* a, const string_desc* b) {
    uint32_t a_length = static_cast<uint32_t>(a->length);
    uint32_t b_length = static_cast<uint32_t>(b->length);
    return a_length <= 32 && b_length <= 32 &&
           uint64_t{string_heap_used} + a_length + b_length + string_slack <= string_heap_size &&
           string_release_count != 0 && string_release_count < release_stack_capacity &&
           string_heap_list.count <= string_heap_list.capacity &&
           temp_list_count <= temp_list_capacity;
}

} // namespace

string_desc* string_concat(string_desc* a, string_desc* b) {
    if (b->length == 0) return a;
    if (a->length == 0) return b;
    if (!join_is_plain(a, b)) return join_checked(a, b);
    return join<plain>(a, b);
}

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
    if (offset == 0 && count == s->length) return s;
    if (owned_and_movable(s)) {
        s->text += offset;
        s->length = count;
        return s;
    }
    string_desc* r = new_string(count, true);
    std::memcpy(r->text, s->text + offset, static_cast<size_t>(count));
    if (s->is_temporary) release_string(s);
    return r;
}

} // namespace

string_desc* string_right(string_desc* s, int32_t n) {
    n = std::clamp(n, 0, s->length);
    return string_part(s, s->length - n, n);
}

string_desc* string_mid(string_desc* s, int32_t start, int32_t count, bool count_given) {
    int64_t first = start;
    int64_t n     = count;
    if (count_given) {
        if (first < 1) {
            n += first - 1;
            first = 1;
        }
        if (n < 1 || first > s->length) {
            first = 1;
            n     = 0;
        } else if (first + n > s->length) {
            n = s->length - first + 1;
        }
    } else {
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
