#include "process/thread_loops.h"

#include "core/shared_flags.h"
#include "core/timer_table.h"
#include "platform/platform.h"
#include "process/display_loop.h"
#include "process/shutdown.h"

namespace vorlix {

namespace {

struct timer_thread_settings {
    uint32_t idle_limit_ms = timer_idle_limit_default_ms;
};
timer_thread_settings timer_settings;

} // namespace

void set_timer_idle_limit_ms(uint32_t ms) {
    timer_settings.idle_limit_ms = ms;
}

void program_thread_entry(program_body body) {
    platform_set_thread_name("vorlix-program");
    body();
}

void timer_thread_loop() {
    platform_set_thread_name("vorlix-timer");
    for (;;) {
        // Taken before stop_threads is looked at: a shutdown after that look changes the word
        // and so ends the idle wait below at once.
        const uint32_t seen = program_wake_word.load();
        if (stop_threads.load() != 0) {
            threads_stopped.fetch_or(2);
            return;
        }
        int32_t pause = timer_pause_state.load();
        if (pause == 1) timer_pause_state.store(pause = 2);
        if (pause == 0) timer_table_fire_due(platform_clock_ms() * 0.001);
        // With no timer switched on nothing can fall due and the thread only waits for the
        // shutdown: a wake-up every millisecond would cost more than all the others together.
        if (timer_table_any_active()) {
            platform_sleep_ms(1);
        } else {
            platform_wait_while_equal(program_wake_word, seen, timer_settings.idle_limit_ms);
        }
    }
}

void display_thread_main() {
    platform_set_thread_name("vorlix-display");
    display_thread_loop(system_display_clock);
    shutdown();
}

} // namespace vorlix
