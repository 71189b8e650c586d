// The bodies of the three threads the process entry starts.
#pragma once

#include <cstdint>

namespace vorlix {

// The program the process runs on its program thread; it ends the process and never returns.
using program_body = void (*)();

// The program thread: names itself and runs body.
void program_thread_entry(program_body body);

// The timer thread. Ends (bit 1 of threads_stopped) once stop_threads is set and
// program_wake_word changes.
void timer_thread_loop();
// Longest idle wait of the timer thread while no timer is switched on (the shutdown ends it
// early). Set before the thread starts; tests set a long one, so that only the shutdown's news
// can end the wait.
constexpr uint32_t timer_idle_limit_default_ms = 1000;
void set_timer_idle_limit_ms(uint32_t ms);

// The display thread: frame steps, the BIOS tick count, the lock-key sync, and the shutdown
// once an exit is asked for. Ends only by ending the process.
[[noreturn]] void display_thread_main();

} // namespace vorlix
