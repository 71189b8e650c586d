// The Linux services the runtime stands on: threads, a recursive mutex, sleeps,
// clocks, the executable's path, the working directory and ending the process.
// Nothing outside src/platform includes a system window or dialog header.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vorlix {

using thread_body = void (*)();

// Starts a detached thread at normal priority with the default stack size.
// Returns false, with errno set, when the system refuses the thread.
bool platform_start_thread(thread_body body);

// Names the calling thread (at most 15 bytes are kept), as shown by ps, top and debuggers.
void platform_set_thread_name(const char* name);

// The one lock kind the runtime uses: recursive, held by one thread at a time.
struct platform_mutex {
    std::recursive_mutex lock; // taken by platform_mutex_lock, released by platform_mutex_unlock
};
void platform_mutex_lock(platform_mutex& m);
void platform_mutex_unlock(platform_mutex& m);

// Sleeps for ms milliseconds; 0 only yields the processor.
void platform_sleep_ms(uint32_t ms);

// Sleeps until word no longer holds seen (another thread called platform_wake_all on it) or
// ms milliseconds have passed, whichever comes first; may also return early for no reason.
// A thread that waits for another's news this way costs nothing while nothing happens.
void platform_wait_while_equal(const std::atomic<uint32_t>& word, uint32_t seen, uint32_t ms);
// The same until the monotonic clock (platform_monotonic_ns) reaches deadline_ns.
void platform_wait_while_equal_until(const std::atomic<uint32_t>& word, uint32_t seen,
                                     int64_t deadline_ns);
// Changes word and ends the wait of every thread in platform_wait_while_equal on it.
void platform_wake_all(std::atomic<uint32_t>& word);
// Ends the wait of every thread waiting on word, which the caller has changed itself.
void platform_wake_waiters(std::atomic<uint32_t>& word);

// Monotonic process clock in milliseconds, counted from the first call (wraps after ~49 days).
uint32_t platform_clock_ms();

// The system's monotonic clock (CLOCK_MONOTONIC) in ns: the same clock in every process.
int64_t platform_monotonic_ns();

// Calendar time in milliseconds since the epoch, or -1 when unavailable.
int64_t platform_calendar_ms();

// Local wall-clock time of a calendar second; false when no local time is available.
bool platform_local_time(int64_t seconds, int& hour, int& minute, int& second);

// Full path of the running executable ("" when it cannot be read).
std::string platform_executable_path();

// Current working directory; false when it cannot be read (e.g. it was deleted).
bool platform_current_directory(std::string& out);
bool platform_change_directory(const std::string& path);

// Ends the process with code from any thread: flushes stdout and stderr, then _exit.
// (exit() from a thread other than the window thread races freeglut's at-exit handler.)
[[noreturn]] void platform_exit_process(int code);

// Sets the x87 control word of the calling thread (inherited by threads it starts later).
void platform_set_x87_control(uint16_t word);

} // namespace vorlix
