// Runtime strings: records from a recycled pool, bytes bump-allocated in one heap
// with 32 bytes of slack per string, and per-statement temporaries.
// Used by the program thread only (and by process_entry before the threads start).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix {

struct string_desc {
    uint8_t* text;                  // first byte: in string_heap, low memory, a literal or a buffer
    int32_t length;                 // number of bytes, 0 = empty
    uint8_t in_low_memory;          // bytes live in the low-memory string area
    uint16_t* low_memory_ref;       // back-reference {length, offset} in low memory, or null
    uint16_t low_memory_ref_offset; // offset of that back-reference from the low-memory base
    uint32_t heap_slot;             // index of this record in its area's string list
    uint8_t is_temporary;           // listed in temp_string_list
    uint32_t temp_slot;             // index in temp_string_list, 0 = not listed
    uint8_t is_fixed_width;         // text is a fixed-width buffer owned elsewhere
    uint8_t is_borrowed;            // text is a literal: never written, moved or freed
    void* file_field_binding;       // file record attachment; always null here
};

// A freed slot of a string list or of temp_string_list holds all bits set.
inline string_desc* freed_slot() {
    return reinterpret_cast<string_desc*>(~uintptr_t{0});
}

// The strings of one storage area, in ascending address order of their text.
struct string_list {
    string_desc** slots = nullptr; // capacity + 1 slots; a freed slot holds freed_slot()
    uint32_t count      = 0;       // slots in use, live or freed
    uint32_t capacity   = 0;       // the array always has capacity + 1 slots
};

struct string_record_block;

// The low-memory area in emulated_memory from low_memory_string_base: texts upward from offset
// low_memory_first_text, back-reference records downward from low_memory_area_top (lowered by 8
// when the process entry makes the area).
constexpr uint32_t low_memory_first_text = 256;
constexpr uint32_t low_memory_area_top   = 65536;

// The whole string machinery, owned by string_heap.cpp: made before process_entry runs (static
// initialisation), then used by the program thread alone. Other units read it through
// string_state(): the program takes empty_string, space_string and its temp_list_count marks
// from it, the tests and benchmarks look at the rest.
struct string_machinery {
    string_desc* empty_string = nullptr; // permanent, length 0, in low memory
    string_desc* space_string = nullptr; // permanent, one space, in low memory

    string_desc** temp_string_list = nullptr; // temporaries by temp_slot; slot 0 is never used
    uint32_t temp_list_count       = 1;       // one past the highest used temp slot
    uint32_t temp_list_capacity    = 0;       // the array has temp_list_capacity + 1 slots

    uint8_t* string_heap         = nullptr; // the main heap block
    uint32_t string_heap_size    = 0;       // its size in bytes
    uint32_t string_heap_used    = 0;       // where the next new string is placed
    string_list string_heap_list = {};      // strings whose bytes lie in string_heap

    string_list low_memory_list = {};                    // strings in the low-memory area
    uint32_t low_memory_end     = low_memory_first_text; // offset where the next string goes
    uint32_t low_memory_top     = low_memory_area_top;   // offset of the lowest back-reference

    string_record_block* current_block = nullptr; // records are carved from here
    uint32_t current_block_next        = 0;       // next unused record of current_block
    string_desc** release_stack        = nullptr; // released records, reused last-released-first
    uint32_t release_stack_capacity    = 0;       // entries the stack can hold
    uint32_t string_release_count      = 0;       // records waiting on the release stack

    size_t allocation_limit = 0; // tests: growth to more bytes than this fails; 0 = no limit
};

const string_machinery& string_state();

// Tests only: throws away every string and starts from the static-initialisation state.
void strings_reset();
// Process entry: low-memory area in emulated_memory, empty_string and space_string.
void strings_make_low_memory_strings();

string_desc* string_new(int32_t length, bool temporary);
string_desc* string_new_text(const char* text, int32_t length);
string_desc* string_new_cstr(const char* text);
void string_free(string_desc* s);
int32_t release_temporaries(uint32_t mark, int32_t value);
string_desc* string_assign(string_desc* dest, string_desc* src);
string_desc* string_concat(string_desc* a, string_desc* b);
int32_t string_equal(const string_desc* a, const string_desc* b);
int32_t string_not_equal(const string_desc* a, const string_desc* b);
string_desc* string_right(string_desc* s, int32_t n);
string_desc* string_mid(string_desc* s, int32_t start, int32_t count, bool count_given);

// The first invariant of the string machinery that does not hold, or null when all hold: each
// string list in address order within the used part of its area, every record naming its own
// slot, the temporaries where their slots say, the back-references current. It walks every
// list: debug builds assert it after each statement, release builds never call it.
const char* string_heap_fault();

// ---- Internals, exposed for the runtime's own tests ----

// Closes gaps of more than 32 bytes; grows the heap when extra more bytes would not fit well.
void string_heap_compact(uint32_t extra);
// A permanent string of length bytes (contents undefined) in the low-memory area,
// with its back-reference record.
string_desc* string_new_low_memory(int32_t length);
// Tests only: any later growth of the string machinery's memory to more than bytes fails
// as if memory were exhausted (0 = no limit).
void strings_set_allocation_limit(size_t bytes);

} // namespace vorlix
