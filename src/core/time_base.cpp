#include "core/time_base.h"

#include <atomic>

#include "core/emulated_memory.h"
#include "platform/platform.h"

namespace vorlix {

uint32_t start_clock              = 0;
uint32_t midnight_offset_at_start = 0;

void take_time_base() {
    int64_t first = platform_calendar_seconds();
    int64_t now   = first;
    if (first >= 0) {
        while ((now = platform_calendar_seconds()) == first) platform_sleep_ms(1);
    }
    start_clock = platform_clock_ms();
    int hour = 0, minute = 0, second = 0;
    if (now >= 0 && platform_local_time(now, hour, minute, second))
        midnight_offset_at_start =
            static_cast<uint32_t>((hour * 3600 + minute * 60 + second) * 1000);
    else
        midnight_offset_at_start = 0;
}

uint32_t bios_tick_count(uint32_t clock_ms, uint32_t start_clock_ms, uint32_t midnight_offset) {
    uint32_t t = clock_ms - start_clock_ms + midnight_offset;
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
