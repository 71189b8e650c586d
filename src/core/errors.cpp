#include "core/errors.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/shared_flags.h"
#include "platform/message_box.h"
#include "platform/platform.h"

namespace vorlix {

uint32_t error_line            = 0;
uint32_t error_include_line    = 0;
const char* error_include_name = nullptr;
std::string error_program_name;

namespace {

const char* program_name = nullptr; // argument 0, set at start-up

struct error_name_row {
    int32_t code;
    const char* name;
};

// clang-format off
constexpr std::array<error_name_row, 73> error_names{{
    {  0, "No error"},                        {  1, "NEXT without FOR"},
    {  2, "Syntax error"},                    {  3, "RETURN without GOSUB"},
    {  4, "Out of DATA"},                     {  5, "Illegal function call"},
    {  6, "Overflow"},                        {  7, "Out of memory"},
    {  8, "Label not defined"},               {  9, "Subscript out of range"},
    { 10, "Duplicate definition"},            { 12, "Illegal in direct mode"},
    { 13, "Type mismatch"},                   { 14, "Out of string space"},
    { 16, "String formula too complex"},      { 17, "Cannot continue"},
    { 18, "Function not defined"},            { 19, "No RESUME"},
    { 20, "RESUME without error"},            { 24, "Device timeout"},
    { 25, "Device fault"},                    { 26, "FOR without NEXT"},
    { 27, "Out of paper"},                    { 29, "WHILE without WEND"},
    { 30, "WEND without WHILE"},              { 33, "Duplicate label"},
    { 35, "Subprogram not defined"},          { 37, "Argument-count mismatch"},
    { 38, "Array not defined"},               { 40, "Variable required"},
    { 50, "FIELD overflow"},                  { 51, "Internal error"},
    { 52, "Bad file name or number"},         { 53, "File not found"},
    { 54, "Bad file mode"},                   { 55, "File already open"},
    { 56, "FIELD statement active"},          { 57, "Device I/O error"},
    { 58, "File already exists"},             { 59, "Bad record length"},
    { 61, "Disk full"},                       { 62, "Input past end of file"},
    { 63, "Bad record number"},               { 64, "Bad file name"},
    { 67, "Too many files"},                  { 68, "Device unavailable"},
    { 69, "Communication-buffer overflow"},   { 70, "Permission denied"},
    { 71, "Disk not ready"},                  { 72, "Disk-media error"},
    { 73, "Feature unavailable"},             { 74, "Rename across disks"},
    { 75, "Path/File access error"},          { 76, "Path not found"},
    {258, "Invalid handle"},                  {300, "Memory region out of range"},
    {301, "Invalid size"},                    {302, "Source memory region out of range"},
    {303, "Destination memory region out of range"},
    {304, "Source and destination memory regions out of range"},
    {305, "Source memory has been freed"},    {306, "Destination memory has been freed"},
    {307, "Memory already freed"},            {308, "Memory has been freed"},
    {309, "Memory not initialized"},          {310, "Source memory not initialized"},
    {311, "Destination memory not initialized"},
    {312, "Source and destination memory not initialized"},
    {313, "Source and destination memory have been freed"},
    {314, "_ASSERT failed"},                  {315, "_ASSERT failed (check console for description)"},
}};
static_assert(error_names.size() == 73);

// Codes that end the process at once: the box raise_error shows for each.
struct critical_row {
    int32_t first, last; // inclusive code range
    const char* title;   // "" = numbered "Critical Error #" + (code - 500), or #1 for 257
    const char* text;
};

constexpr std::array<critical_row, 8> critical_codes{{
    { 11,  11, "Critical Error", "Division by zero"},
    {256, 256, "Critical Error", "Out of stack space"},
    {257, 257, "Critical Error #1", "Out of memory"},
    {259, 259, "Critical Error", "Cannot find dynamic library file"},
    {260, 261, "Critical Error", "Sub/Function does not exist in dynamic library"},
    {270, 270, "Critical Error", "_GL command called outside of SUB _GL's scope"},
    {271, 271, "Critical Error", "END/SYSTEM called within SUB _GL's scope"},
    {502, 518, "",               "Out of memory"},
}};
static_assert(critical_codes.size() == 8);
// clang-format on

const critical_row* find_critical(int32_t code) {
    for (const critical_row& row : critical_codes)
        if (code >= row.first && code <= row.last) return &row;
    return nullptr;
}

// Formats into memory of exactly the measured size plus one; ends the process when it fails.
template <typename... Args> std::string format_exact(const char* format, Args... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n < 0) platform_exit_process(0);
    std::vector<char> buffer;
    try {
        buffer.resize(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc&) {
        platform_exit_process(0);
    }
    std::snprintf(buffer.data(), buffer.size(), format, args...);
    return std::string(buffer.data(), static_cast<size_t>(n));
}

} // namespace

void set_program_name(const char* argument_0) {
    program_name = argument_0;
}

const char* error_name(int32_t code) {
    for (const error_name_row& row : error_names)
        if (row.code == code) return row.name;
    return "Unprintable error";
}

void raise_error(int32_t code) {
    if (const critical_row* row = find_critical(code)) {
        std::string title =
            *row->title != '\0' ? row->title : format_exact("Critical Error #%d", code - 500);
        message_box(row->text, title, box_style_system_modal | box_style_ok);
        platform_exit_process(0);
    }
    int32_t none = 0;
    if (error_pending.compare_exchange_strong(none, code <= 0 ? 5 : code)) event_pending.store(1);
}

void statement_event_check(uint32_t line, uint32_t include_line, const char* include_name) {
    event_pending.store(0);
    while (program_paused.load() != 0 || stop_threads.load() != 0) {
        if (stop_threads.load() != 0) program_thread_park();
        platform_sleep_ms(10);
    }
    if (error_pending.load() == 0) {
        dispatch_events();
        return;
    }
    error_line         = line;
    error_include_line = include_line;
    error_include_name = include_name;
    error_dialog();
}

void error_dialog() {
    int32_t code  = error_pending.load();
    bool critical = code >= 300 && code <= 315;

    error_program_name = program_name != nullptr ? program_name : "";
    size_t cut         = error_program_name.find_last_of("/\\");
    if (cut != std::string::npos) error_program_name.erase(0, cut + 1);

    unsigned shown_line = error_include_line != 0 ? error_include_line : error_line;
    const char* place   = error_include_line != 0 && error_include_name != nullptr
                              ? error_include_name
                              : "main module";
    std::string text = format_exact("Line: %u (in %s)\n%s%s", shown_line, place, error_name(code),
                                    critical ? "" : "\nContinue?");
    std::string title =
        format_exact("%s%u - %s", critical ? "Critical Error #" : "Unhandled Error #",
                     static_cast<unsigned>(code), error_program_name.c_str());

    if (critical) {
        message_box(text, title, box_style_ok);
        platform_exit_process(0);
    }
    if (message_box(text, title, box_style_yes_no | box_style_system_modal) == box_result_yes) {
        error_pending.store(0);
        return;
    }
    exit_requested.store(1);
    program_thread_park();
}

void program_thread_park() {
    threads_stopped.fetch_or(1);
    while (stop_threads.load() == 0) platform_sleep_ms(16);
    for (;;) platform_sleep_ms(16);
}

void dispatch_events() {}

int32_t message_box(const std::string& text, const std::string& title, int32_t style) {
    bool yes_no       = (style & 0xF) == box_style_yes_no;
    box_answer answer = platform_message_box(
        box_request{title, text, yes_no ? box_buttons::yes_no : box_buttons::ok});
    switch (answer) {
    case box_answer::yes:
        return box_result_yes;
    case box_answer::no:
        return box_result_no;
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
