/*
 * Keeps one start-up reading of the clocks in taken, whose two values let bios_tick_count turn a
 * later clock reading into BIOS ticks for store_bios_ticks to write into emulated memory.
 */
#include "core/time_base.h"

#include <atomic>

#include "core/emulated_memory.h"
#include "platform/platform.h"

namespace vorlix {

namespace {

time_base_values taken = {0, 0};

} // namespace

time_base_values derive_time_base(uint32_t clock_ms, int64_t calendar_ms, int32_t local_second) {
    if (calendar_ms < 0) return {clock_ms, 0};
    const uint32_t past_second = static_cast<uint32_t>(calendar_ms % 1000);
    const uint32_t midnight = local_second >= 0 ? static_cast<uint32_t>(local_second) * 1000u : 0u;
    // The subtraction may wrap: clock 250 read 700 ms into a second gives 2^32 - 450, and
    // bios_tick_count's own unsigned subtraction at clock 250 brings back 700.
    return {clock_ms - past_second, midnight};
}

void take_time_base() {
    // Both clocks are read back to back, so the reading is one moment within a millisecond.
    const uint32_t clock = platform_clock_ms();
    const int64_t now    = platform_calendar_ms();
    int hour = 0, minute = 0, second = 0;
    int32_t local_second = -1;
    if (now >= 0 && platform_local_time(now / 1000, hour, minute, second))
        local_second = hour * 3600 + minute * 60 + second;
    taken = derive_time_base(clock, now, local_second);
}

const time_base_values& time_base() {
    return taken;
}

uint32_t bios_tick_count(uint32_t clock_ms, uint32_t start_clock_ms, uint32_t midnight_offset) {
    uint32_t t = clock_ms - start_clock_ms + midnight_offset;
    // The remainder restarts the count at local midnight, so the result is at most 1572479.
    t          = t % 86400000u;
    return static_cast<uint32_t>(t * 0.0182);
}

void store_bios_ticks(uint32_t ticks) {
    for (int i = 0; i < 3; i++) {
        std::atomic_ref<uint8_t>(emulated_memory[0x46C + i])
            .store(static_cast<uint8_t>(ticks >> (8 * i)), std::memory_order_relaxed);
    }
}

} // namespace vorlix
