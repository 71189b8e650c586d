// The single-word flags through which the threads ask things of each other.
// Each flag has one writer per transition; the others poll it. Sequentially
// consistent order is used throughout: these words are touched a few times a
// second, and the stronger order keeps every hand-over easy to reason about.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

// Writers: raise_error, key_down (Pause), the display thread (shutdown). Cleared by the
// program thread's statement check. Readers: the program thread after each statement.
extern std::atomic<int32_t> event_pending;
// Pending runtime error code, 0 = none. Set by raise_error (first error wins, compare-exchange
// from 0) on any thread; cleared by the error dialog (Yes). Read by the program thread.
extern std::atomic<int32_t> error_pending;
// Set to 1 by the display thread when the shutdown begins; read by the program and timer threads.
extern std::atomic<uint8_t> stop_threads;
// News for threads that sleep until something happens: changed (platform_wake_all) by
// bios_key_buffer_put on the window thread and by the shutdown after it sets stop_threads;
// waited on by the program thread's key wait in line_input and by the idle timer thread.
extern std::atomic<uint32_t> program_wake_word;
// Bit 0: program thread parked (program thread); bit 1: timer thread ended (timer thread).
// Set with fetch_or; read by the display thread's shutdown.
extern std::atomic<int32_t> threads_stopped;
// Request to end the process: written by end_program, the error dialog (No) and the exit keys;
// read by the display thread.
extern std::atomic<uint8_t> exit_requested;
// Exit requests from the window (bit 0, window host) and from keys while exits are trapped
// (bits 0 and 1, key_down); set with fetch_or, read by the display thread.
extern std::atomic<int32_t> exit_request_bits;
// 1 = the program polls exit requests itself; written only by end_program (0), read by key_down
// and the display thread. Never 1 in this system.
extern std::atomic<int32_t> exit_trapped;
// Pause key state, bit 0: set and cleared by key_down (window thread), read by the statement check.
extern std::atomic<uint8_t> program_paused;
// Set by process_entry before the window host opens the window; read by the window host.
extern std::atomic<int32_t> window_may_open;
// 1 from just before the display thread is started (process_entry); read by set_screen_mode.
extern std::atomic<int32_t> display_thread_started;
// 1 = timer pause asked, 2 = timer paused; written by the timer thread only in this system.
extern std::atomic<int32_t> timer_pause_state;
// Exit code used by the shutdown; never changed in this system.
extern std::atomic<int64_t> process_exit_code;

} // namespace vorlix
