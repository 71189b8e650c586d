// The time base: the process clock and the local time of day taken together at start-up,
// from which the emulated BIOS timer tick count is derived.
#pragma once

#include <cstdint>

namespace vorlix {

struct time_base_values {
    // The process clock (ms) at which the whole second of the start-up reading began; it may
    // lie before the clock's origin, so it is only ever used in wrapping unsigned differences.
    uint32_t start_clock;
    // ms since local midnight at that whole second, 0 when no local time is known.
    uint32_t midnight_offset_at_start;
};

// The time base from one reading taken together: the process clock, the calendar time in ms
// (-1 = unknown) and the local seconds since midnight of its whole second (-1 = no local
// time). Every time of day derived from it is what it would have been had start-up waited for
// the next whole second.
time_base_values derive_time_base(uint32_t clock_ms, int64_t calendar_ms, int32_t local_second);

// Reads the clocks and keeps the time base they give; never waits. First thread, before the
// other threads start (which then only read it).
void take_time_base();
// The time base taken last ({0, 0} before the first).
const time_base_values& time_base();

// BIOS tick count for a process clock reading: 18.2 ticks a second since local midnight.
uint32_t bios_tick_count(uint32_t clock_ms, uint32_t start_clock_ms, uint32_t midnight_offset);
// Stores the low three bytes of ticks at 0x46C..0x46E of the emulated memory.
void store_bios_ticks(uint32_t ticks);

} // namespace vorlix
