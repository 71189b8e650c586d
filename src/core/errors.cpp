/*
 * Records runtime errors and reports them from the program thread. raise_error shows a box and
 * exits at once for codes in critical_codes; any other code goes into error_pending and sets
 * event_pending. statement_event_check later finds the pending code and passes it, with the line
 * it was given, to error_dialog. The dialog clears the code and returns, ends the process, or
 * requests an exit and parks the thread. Compile-time checks keep the named codes and the critical
 * ranges apart.
 */
#include "core/errors.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "core/shared_flags.h"
#include "platform/message_box.h"
#include "platform/platform.h"

namespace vorlix {

namespace {

// What the error dialog reports besides the code: written by the program thread's statement
// check and dialog (program_name once at start-up, before the threads), read by the dialog.
struct error_report {
    const char* program_name       = nullptr; // argument 0, null when there is none
    uint32_t error_line            = 0;       // line given to the check that reports the error
    uint32_t error_include_line    = 0;       // second line given to that check (0 here)
    const char* error_include_name = nullptr; // place name given to that check (none here)
    std::string error_program_name;           // argument 0 without its folder, per dialog
};
error_report report;

struct error_name_row {
    int32_t code;
    const char* name;
};

// Built from the same list as the error_code enumerators, so a new named code needs just one row
// in the header.
constexpr error_name_row error_names[] = {
#define VORLIX_ERROR_NAME_ROW(identifier, code, name) {code, name},
    VORLIX_NAMED_ERROR_CODES(VORLIX_ERROR_NAME_ROW)
#undef VORLIX_ERROR_NAME_ROW
};

// Read by every_code_has_its_report alone, to prove at compile time that each code without a name
// has a critical row.
constexpr error_code unnamed_codes[] = {
#define VORLIX_UNNAMED_CODE(identifier, code) error_code::identifier,
    VORLIX_UNNAMED_ERROR_CODES(VORLIX_UNNAMED_CODE)
#undef VORLIX_UNNAMED_CODE
};

// Codes that end the process at once: the box raise_error shows for each.
struct critical_row {
    int32_t first, last; // inclusive code range
    const char* title;   // "" = numbered "Critical Error #" + (code - 500), or #1 for 257
    const char* text;
};

// clang-format off
constexpr critical_row critical_codes[] = {
    { 11,  11, "Critical Error",    "Division by zero"},
    {256, 256, "Critical Error",    "Out of stack space"},
    {257, 257, "Critical Error #1", "Out of memory"},
    {259, 259, "Critical Error",    "Cannot find dynamic library file"},
    {260, 261, "Critical Error",    "Sub/Function does not exist in dynamic library"},
    {270, 270, "Critical Error",    "_GL command called outside of SUB _GL's scope"},
    {271, 271, "Critical Error",    "END/SYSTEM called within SUB _GL's scope"},
    {502, 518, "",                  "Out of memory"},
};
// clang-format on

constexpr bool names_sorted_and_unique() {
    for (size_t i = 1; i < std::size(error_names); ++i)
        if (error_names[i - 1].code >= error_names[i].code) return false;
    return true;
}

constexpr bool ranges_sorted_and_apart() {
    for (size_t i = 0; i < std::size(critical_codes); ++i) {
        if (critical_codes[i].first > critical_codes[i].last) return false;
        if (i > 0 && critical_codes[i - 1].last >= critical_codes[i].first) return false;
    }
    return true;
}

// Null means that raise_error records the code instead of ending the process; 510 finds the row
// 502 to 518.
constexpr const critical_row* find_critical(int32_t code) {
    for (const critical_row& row : critical_codes)
        if (code >= row.first && code <= row.last) return &row;
    return nullptr;
}

// A named code must reach the dialog that shows its name; an unnamed one must show its own box.
constexpr bool every_code_has_its_report() {
    for (const error_name_row& row : error_names)
        if (find_critical(row.code) != nullptr) return false;
    for (size_t i = 0; i < std::size(unnamed_codes); ++i) {
        int32_t code = static_cast<int32_t>(unnamed_codes[i]);
        if (find_critical(code) == nullptr) return false;
        if (i > 0 && static_cast<int32_t>(unnamed_codes[i - 1]) >= code) return false;
    }
    return true;
}

static_assert(names_sorted_and_unique(), "error name rows must ascend by code, each code once");
static_assert(ranges_sorted_and_apart(), "critical ranges must ascend and must not overlap");
static_assert(every_code_has_its_report(),
              "a named code may not be critical; an unnamed one must be, each once, ascending");

// Formats into memory of exactly the measured size plus one; ends the process when it fails.
template <typename... Args> std::string format_exact(const char* format, Args... args) {
    // This pass only measures; the same arguments are formatted again once the buffer exists.
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n < 0) platform_exit_process(0);
    std::vector<char> buffer;
    try {
        // The extra byte takes the terminating zero, which the returned string leaves out.
        buffer.resize(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        // Raising an out-of-memory code here would lead back into this function, since raise_error
        // formats the numbered titles with it.
        platform_exit_process(0);
    }
    std::snprintf(buffer.data(), buffer.size(), format, args...);
    return std::string(buffer.data(), static_cast<size_t>(n));
}

} // namespace

// Keeps the pointer and no copy, so the string must stay valid as long as a dialog may be shown.
void set_program_name(const char* argument_0) {
    report.program_name = argument_0;
}

const char* error_name(int32_t code) {
    for (const error_name_row& row : error_names)
        if (row.code == code) return row.name;
    return "Unprintable error";
}

void raise_error(error_code code_name) {
    auto code = static_cast<int32_t>(code_name);
    if (const critical_row* row = find_critical(code)) {
        // Code 502 gives "Critical Error #2" and 518 gives "Critical Error #18".
        std::string title =
            *row->title != '\0' ? row->title : format_exact("Critical Error #%d", code - 500);
        message_box(row->text, title, box_style_system_modal | box_style_ok);
        platform_exit_process(0);
    }
    // Zero in error_pending means no error, so a recorded code must be positive; 0 and -3 both
    // become 5.
    if (code <= 0) code = static_cast<int32_t>(error_code::illegal_function_call);
    int32_t none = 0;
    // The first error wins: if 7 is pending when 5 is raised, 5 is dropped. The code is stored
    // before event_pending is set, so a check started by the flag finds it.
    if (error_pending.compare_exchange_strong(none, code)) event_pending.store(1);
}

void statement_event_check(uint32_t line, uint32_t include_line, const char* include_name) {
    // Cleared before error_pending is read, so an error raised from here on sets the flag again.
    // Clearing it at the end could wipe out the flag of a new error.
    event_pending.store(0);
    // A paused program waits here in 10 ms steps. stop_threads is tested inside the loop too, so a
    // stop request also takes effect during a pause.
    while (program_paused.load() != 0 || stop_threads.load() != 0) {
        if (stop_threads.load() != 0) program_thread_park();
        platform_sleep_ms(10);
    }
    // A pending error takes precedence: events are dispatched only by a check that finds none.
    if (error_pending.load() == 0) {
        dispatch_events();
        return;
    }
    report.error_line         = line;
    report.error_include_line = include_line;
    report.error_include_name = include_name;
    error_dialog();
}

// Returns only when the user answers Yes, with no code left pending from this error; the other
// paths exit or park the thread.
void error_dialog() {
    int32_t code = error_pending.load();
    // Errors of raw memory blocks offer no way to go on.
    bool critical = code >= static_cast<int32_t>(error_code::memory_region_out_of_range) &&
                    code <= static_cast<int32_t>(error_code::assert_failed_see_console);

    std::string& name = report.error_program_name;
    name              = report.program_name != nullptr ? report.program_name : "";
    // Either slash ends the folder part: "C:\tools\menu.exe" becomes "menu.exe", and a name
    // without slashes stays whole.
    size_t cut        = name.find_last_of("/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);

    const error_report& r = report;
    // A nonzero include line replaces the main line; the place name changes only if a name came
    // with it.
    unsigned shown_line   = r.error_include_line != 0 ? r.error_include_line : r.error_line;
    const char* place     = r.error_include_line != 0 && r.error_include_name != nullptr
                                ? r.error_include_name
                                : "main module";
    std::string text = format_exact("Line: %u (in %s)\n%s%s", shown_line, place, error_name(code),
                                    critical ? "" : "\nContinue?");
    std::string title =
        format_exact("%s%u - %s", critical ? "Critical Error #" : "Unhandled Error #",
                     static_cast<unsigned>(code), name.c_str());

    if (critical) {
        message_box(text, title, box_style_ok);
        platform_exit_process(0);
    }
    if (message_box(text, title, box_style_yes_no | box_style_system_modal) == box_result_yes) {
        // raise_error stores only over 0, so this also lets the next error be recorded.
        error_pending.store(0);
        return;
    }
    // error_pending stays set on this path, so later noncritical errors are dropped while the
    // program shuts down.
    exit_requested.store(1);
    program_thread_park();
}

void program_thread_park() {
    // An atomic OR leaves the other bits of threads_stopped as they are.
    threads_stopped.fetch_or(1);
    while (stop_threads.load() == 0) platform_sleep_ms(16);
    // The thread must not return to its caller even after the stop request, so it sleeps until the
    // process ends.
    for (;;) platform_sleep_ms(16);
}

void dispatch_events() {}

int32_t message_box(const std::string& text, const std::string& title, int32_t style) {
    // The mask drops the system-modal bit: 0x1004 & 0xF is 4, so the box gets Yes and No.
    bool yes_no       = (style & 0xF) == box_style_yes_no;
    box_answer answer = platform_message_box(
        box_request{title, text, yes_no ? box_buttons::yes_no : box_buttons::ok});
    switch (answer) {
    case box_answer::yes:
        return box_result_yes;
    case box_answer::no:
        return box_result_no;
    // Every other answer counts as OK, which error_dialog treats as a refusal to continue because
    // it tests for Yes.
    default:
        return box_result_ok;
    }
}

void alert(const std::string& text) {
    message_box(text, "Alert", box_style_ok);
}

void alert_number(int64_t n) {
    alert(std::to_string(n));
}

} // namespace vorlix
