// Runtime errors: recorded by raise_error, reported by the program thread at the
// next statement boundary; critical codes end the process at once.
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// Message box styles and answers, in the values the runtime has always used.
constexpr int32_t box_style_ok           = 0x0;
constexpr int32_t box_style_yes_no       = 0x4;
constexpr int32_t box_style_system_modal = 0x1000;
constexpr int32_t box_result_ok          = 1;
constexpr int32_t box_result_yes         = 6;
constexpr int32_t box_result_no          = 7;

extern uint32_t error_line;            // line given to the check that reports the error
extern uint32_t error_include_line;    // second line given to that check (0 here)
extern const char* error_include_name; // place name given to that check (none here)
extern std::string error_program_name; // file-name part of argument 0, rebuilt by each dialog

// The program's argument 0 (null when there is none), handed in at start-up before any thread
// starts; the error dialog names the program by its file-name part.
void set_program_name(const char* argument_0);

// Records code (any thread); critical codes show their box and end the process with code 0.
void raise_error(int32_t code);
// Name of an error code; "Unprintable error" for codes without one.
const char* error_name(int32_t code);
// Program thread, after a statement whose end found event_pending set.
void statement_event_check(uint32_t line, uint32_t include_line, const char* include_name);
// Shows the pending error; called only by statement_event_check.
void error_dialog();
// Takes the program thread out of service for good (marks bit 0 of threads_stopped).
[[noreturn]] void program_thread_park();
// Runs handlers of trapped events; this system defines none.
void dispatch_events();

// A modal box with the given style; returns box_result_ok, box_result_yes or box_result_no.
int32_t message_box(const std::string& text, const std::string& title, int32_t style);
// An "Alert" box with an OK button for internal failures; processing continues.
void alert(const std::string& text);
void alert_number(int64_t n);

} // namespace vorlix
