// Process entry and the thread model: prepares all shared state on the first
// thread, starts the program, timer and display threads, then becomes the window thread.
#pragma once

#include <cstdint>
#include <string>

#include "strings/string_heap.h"

namespace vorlix {

extern uint32_t start_clock;              // process clock (ms) right after a whole second began
extern uint32_t midnight_offset_at_start; // ms since local midnight at that second, 0 if unknown
extern string_desc* start_directory;      // working directory at process start
extern string_desc* executable_directory; // working directory after moving to the exe's folder
extern string_desc* command_line_text;    // arguments 1.. joined with single spaces
extern int program_argc;                  // as passed to the process
extern char** program_argv;               // argument 0 is used by the error dialog

// Runs every start-up step and never returns.
[[noreturn]] void process_entry(int argc, char** argv);

// Start-up steps 1 to 17, without starting threads or the window (tests use this).
void prepare_process(int argc, char** argv);

// The folder part of an executable path: cut before the last '/', "/" for a file in
// the root, "" when the path has no '/'.
std::string executable_folder(const std::string& path);

void program_thread_entry();
// Ends (bit 1 of threads_stopped) once stop_threads is set and program_wake_word changes.
void timer_thread_loop();
// Longest idle wait of the timer thread while no timer is switched on (the shutdown ends it early).
constexpr uint32_t timer_idle_limit_ms = 1000;

} // namespace vorlix
