// The time base: the process clock and the local time of day taken together at start-up,
// from which the emulated BIOS timer tick count is derived.
#pragma once

#include <cstdint>

namespace vorlix {

extern uint32_t start_clock;              // process clock (ms) right after a whole second began
extern uint32_t midnight_offset_at_start; // ms since local midnight at that second, 0 if unknown

// Waits for the calendar second to change, then sets start_clock and midnight_offset_at_start.
void take_time_base();

// BIOS tick count for a process clock reading: 18.2 ticks a second since local midnight.
uint32_t bios_tick_count(uint32_t clock_ms, uint32_t start_clock_ms, uint32_t midnight_offset);
// Stores the low three bytes of ticks at 0x46C..0x46E of the emulated memory.
void store_bios_ticks(uint32_t ticks);

} // namespace vorlix
