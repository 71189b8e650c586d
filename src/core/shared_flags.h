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
// bios_key_buffer_put, for a typed key on the window thread and for a pasted one on the
// selection thread's paste feed, and by the shutdown after it sets stop_threads; waited on by
// the program thread's key wait in line_input and by the idle timer thread.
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
// Pause key state, bit 0: set and cleared by key_down and cleared by a paste's click (window
// thread), read by the statement check and the renderer.
extern std::atomic<uint8_t> program_paused;
// Set by process_entry before the window host opens the window; read by the window host.
extern std::atomic<int32_t> window_may_open;
// 1 from just before the display thread is started (process_entry); read by set_screen_mode.
extern std::atomic<int32_t> display_thread_started;
// 1 = timer pause asked, 2 = timer paused; written by the timer thread only in this system.
extern std::atomic<int32_t> timer_pause_state;
// Exit code used by the shutdown; never changed in this system.
extern std::atomic<int64_t> process_exit_code;

// The display thread's frames.
// Handshake with the display thread: 0 run; 1 asked to pause (program thread, compare-exchange
// from 0); 2 paused (display thread, compare-exchange from 1). The program thread sets it back to
// 0.
extern std::atomic<int32_t> screen_change_pause;
// 1: frames are produced automatically; 0: not; -1: one more frame, then 0. Written by line input
// and end_program (program thread) and by the display thread (-1 -> 0); read by both.
extern std::atomic<int32_t> auto_frames;
// News for the display thread: 1 once what a frame shows changed since it last looked (set by
// post_display_news: the page writer on the program thread, the marking with the mouse on the
// window thread), 0 once it looked (display thread, just before a pass). The display thread sleeps
// on it between its wake-ups.
extern std::atomic<uint32_t> display_news;
// Tells the display thread that what a frame shows changed, waking it when it has not heard yet.
// The caller's own stores before the call are seen by the pass that the news brings.
void post_display_news();
// 1 when the display thread may redraw incrementally; cleared by the screen set-up (program
// thread) to force a full frame, set by the display thread after each frame.
extern std::atomic<int32_t> frame_compare_valid;

// The window's display state words are in core/display_state.h.

} // namespace vorlix
