// The time base: start_clock and midnight_offset_at_start from one reading of both clocks, and
// the BIOS tick count derived from them, against the tick count of the wall clock itself, and
// the tick count stored in the BIOS data area.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/emulated_memory.h"
#include "core/time_base.h"
#include "platform/platform.h"

using namespace vorlix;

namespace {

constexpr uint32_t day_ms          = 86400000;
constexpr int64_t some_midnight_ms = int64_t{20000} * day_ms; // a local midnight (UTC here)
uint32_t wall_ticks(uint64_t ms_of_day) {
    return static_cast<uint32_t>(static_cast<uint32_t>(ms_of_day % day_ms) * 0.0182);
}

} // namespace

TEST(time_base, ticks_follow_the_wall_clock_from_any_reading) {
    struct row {
        const char* when;
        uint32_t ms_of_day; // local time of the reading
        uint32_t clock_ms;  // process clock at the reading
    };
    const row rows[] = {
        {"on a second boundary", 12 * 3600000u, 4000},
        {"just past a second", 12 * 3600000u + 1, 17},
        {"half a second before midnight", day_ms - 500, 250},
        {"at the last ms of the day", day_ms - 1, 0xFFFFFF00u},
        {"just after midnight", 250, 3},
        {"at midnight", 0, 999},
    };
    const uint32_t later[] = {0, 1, 499, 500, 501, 999, 1000, 54945, 3600000, day_ms - 1, day_ms};
    for (const row& r : rows) {
        const int64_t calendar      = some_midnight_ms + r.ms_of_day;
        const int32_t second        = static_cast<int32_t>(r.ms_of_day / 1000);
        const time_base_values base = derive_time_base(r.clock_ms, calendar, second);
        EXPECT_EQ(base.midnight_offset_at_start % 1000, 0u) << r.when;
        for (uint32_t d : later) {
            EXPECT_EQ(
                bios_tick_count(r.clock_ms + d, base.start_clock, base.midnight_offset_at_start),
                wall_ticks(uint64_t{r.ms_of_day} + d))
                << r.when << ", " << d << " ms later";
        }
    }
}

TEST(time_base, equals_the_base_a_wait_for_the_next_second_would_give) {
    // Waiting until the second changed gave: start = the clock then, offset = that second.
    const uint32_t ms_of_day     = 23 * 3600000u + 59 * 60000u + 58 * 1000u + 640; // 23:59:58.640
    const uint32_t clock         = 70000;
    const time_base_values now   = derive_time_base(clock, some_midnight_ms + ms_of_day,
                                                    static_cast<int32_t>(ms_of_day / 1000));
    const uint32_t waited_start  = clock + 360;
    const uint32_t waited_offset = (ms_of_day / 1000 + 1) * 1000;
    for (uint32_t d = 360; d < 5000; d += 97) {
        EXPECT_EQ(bios_tick_count(clock + d, now.start_clock, now.midnight_offset_at_start),
                  bios_tick_count(clock + d, waited_start, waited_offset))
            << d;
    }
}

TEST(time_base, without_local_time_or_calendar_the_day_starts_at_the_reading) {
    const time_base_values no_local = derive_time_base(5000, some_midnight_ms + 1234, -1);
    EXPECT_EQ(no_local.midnight_offset_at_start, 0u);
    EXPECT_EQ(bios_tick_count(5000 - 234 + 1000, no_local.start_clock, 0), wall_ticks(1000));
    const time_base_values no_calendar = derive_time_base(5000, -1, -1);
    EXPECT_EQ(no_calendar.midnight_offset_at_start, 0u);
    EXPECT_EQ(bios_tick_count(5000, no_calendar.start_clock, 0), 0u);
}

TEST(time_base, taken_at_start_up_matches_the_local_time) {
    take_time_base();
    const time_base_values& base = time_base();
    EXPECT_EQ(base.midnight_offset_at_start % 1000, 0u);
    EXPECT_LT(base.midnight_offset_at_start, day_ms);
    // The wall clock's own tick count now, from its local time of day.
    const uint32_t clock = platform_clock_ms();
    const int64_t now    = platform_calendar_ms();
    int hour = 0, minute = 0, second = 0;
    ASSERT_TRUE(platform_local_time(now / 1000, hour, minute, second));
    const uint64_t ms_of_day = (hour * 3600 + minute * 60 + second) * uint64_t{1000} + now % 1000;
    const uint32_t derived =
        bios_tick_count(clock, base.start_clock, base.midnight_offset_at_start);
    const uint32_t wall = wall_ticks(ms_of_day);
    // A tick is 55 ms; the two readings lie within a few ms (unless midnight falls between).
    if (ms_of_day > 1000) {
        EXPECT_LE(derived > wall ? derived - wall : wall - derived, 1u);
    }
}

TEST(bios_ticks, count_from_local_midnight) {
    struct row {
        uint32_t clock, start, midnight;
        uint32_t ticks;
    } rows[] = {
        {1000, 1000, 0, 0},                 // midnight
        {2000, 1000, 0, 18},                // one second: 18.2 truncated
        {6000, 1000, 0, 91},                // five seconds
        {1000, 1000, 86399999, 1572479},    // just before midnight
        {1001, 1000, 86399999, 0},          // wraps at 86 400 000 ms
        {500, 4294967000u, 3600000, 65534}, // process clock wrapped: unsigned difference
    };
    for (const row& r : rows) {
        EXPECT_EQ(bios_tick_count(r.clock, r.start, r.midnight), r.ticks) << r.clock;
    }
    emulated_memory[0x46F] = 0xAB;
    store_bios_ticks(0x17FE7F);
    EXPECT_EQ(emulated_memory[0x46C], 0x7F);
    EXPECT_EQ(emulated_memory[0x46D], 0xFE);
    EXPECT_EQ(emulated_memory[0x46E], 0x17);
    EXPECT_EQ(emulated_memory[0x46F], 0xAB) << "the fourth byte is not written";
}
