#include "process/display_loop.h"

#include "core/shared_flags.h"
#include "core/time_base.h"
#include "frames/frame_pass.h"
#include "input/keyboard.h"
#include "platform/platform.h"

namespace vorlix {

const display_clock system_display_clock = {platform_monotonic_ns, platform_wait_while_equal_until};
std::atomic<int32_t> display_tick_count{0};
std::atomic<int64_t> display_wake_up_count{0};
std::atomic<int64_t> display_pass_count{0};
std::atomic<int64_t> early_pass_count{0};

namespace {

void counted_pass(int32_t tick_count) {
    run_frame_pass(tick_count);
    display_pass_count.fetch_add(1, std::memory_order_relaxed);
}

// Sleeps until deadline; news on the way brings one early pass (when one is still allowed).
void wait_for_wake_up(const display_clock& clock, int64_t deadline) {
    bool early_allowed = true;
    for (;;) {
        const uint32_t news = display_news.load();
        if (clock.now_ns() >= deadline) return;
        if (news != 0 && early_allowed && auto_frames.load() != 0) {
            early_allowed = false;
            // The early frame shows the blink phase of the last frame step, not the next one's.
            const int32_t steps = display_tick_count.load(std::memory_order_relaxed);
            counted_pass(steps > 0 ? steps - 1 : 0);
            early_pass_count.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // With the early pass spent, news left standing keeps the word at 1: the wait then lasts
        // to the deadline, however much more news comes.
        clock.wait_until(display_news, news, deadline);
    }
}

} // namespace

void display_thread_loop(const display_clock& clock) {
    bool frame_step  = false;
    int64_t deadline = clock.now_ns() + display_wake_up_ns;
    for (;;) {
        if (exit_request_bits.load() != 0 && exit_trapped.load() == 0) return;
        const time_base_values base = time_base();
        store_bios_ticks(
            bios_tick_count(platform_clock_ms(), base.start_clock, base.midnight_offset_at_start));
        wait_for_wake_up(clock, deadline);
        // Absolute deadlines keep the cadence whatever a wake-up did; after a long hold-up (a
        // box open on this thread) the cadence starts afresh rather than catching up.
        deadline += display_wake_up_ns;
        if (const int64_t now = clock.now_ns(); deadline <= now)
            deadline = now + display_wake_up_ns;
        if (exit_requested.load() != 0) return;
        frame_step = !frame_step;
        if (frame_step) {
            const int32_t steps = display_tick_count.load(std::memory_order_relaxed);
            if (auto_frames.load() != 0) counted_pass(steps);
            display_tick_count.store(steps + 1, std::memory_order_relaxed);
        } else {
            sync_lock_states();
        }
        display_wake_up_count.fetch_add(1, std::memory_order_release);
    }
}

} // namespace vorlix
