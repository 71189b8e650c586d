// The emulated PC real-mode memory: offsets equal real-mode linear addresses.
// It holds the BIOS data area (typed-key buffer at 0x41A, keyboard flags at 0x417,
// timer ticks at 0x46C), the low-memory string area from 0x500 and the text pages
// at 0xB8000 + 4096 * page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix {

constexpr size_t emulated_memory_size   = 1114099;
constexpr size_t low_memory_string_base = 0x500;   // start of the low-memory string area
constexpr size_t text_pages_offset      = 0xB8000; // page p's cells start 4096 * p above this

// Zeroed by process_entry. The key-buffer offset bytes are the only words in it that cross
// threads with ordering (window thread writes the tail, program thread the head; see key buffers).
// The text pages are read by the display thread while the program thread writes them.
extern uint8_t emulated_memory[emulated_memory_size];

} // namespace vorlix
