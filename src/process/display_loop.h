// The display thread's loop: a wake-up every 16 ms on absolute deadlines; every second one is a
// frame step (a frame pass, then display_tick_count + 1), the others sync the lock keys; the
// BIOS tick count is stored at every wake-up. News of a changed screen between two wake-ups
// brings one early pass at once (at most one a wake-up, and none while auto_frames is 0); it is
// no frame step, so blinking keeps its period and phase.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

// The time the loop runs on: the system's monotonic clock, or a test's.
struct display_clock {
    int64_t (*now_ns)(); // nanoseconds on a monotonic clock
    // Sleeps until word no longer holds seen or the clock reaches deadline_ns; may return early.
    void (*wait_until)(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadline_ns);
};
extern const display_clock system_display_clock;
constexpr int64_t display_wake_up_ns = 16000000; // one wake-up every 16 ms

// Frame steps so far (bit 3 drives blinking). Written by the display thread only; read by tests
// once the loop has counted a wake-up.
extern std::atomic<int32_t> display_tick_count;

// Wake-ups done and passes run so far: every pass, and of those the early ones (on news, between
// two wake-ups). Written by the display thread (a wake-up is counted with release order once its
// step is done); read by tests.
extern std::atomic<int64_t> display_wake_up_count;
extern std::atomic<int64_t> display_pass_count;
extern std::atomic<int64_t> early_pass_count;

// Runs until an exit is asked for; the caller then runs the shutdown.
void display_thread_loop(const display_clock& clock);

} // namespace vorlix
