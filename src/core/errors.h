// Runtime errors: recorded by raise_error, reported by the program thread at the
// next statement boundary; critical codes end the process at once.
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// The error codes: every code that has a name (error_name, shown by the error dialog) and every
// code the runtime raises. Rows in ascending code order; errors.cpp checks both lists.
// clang-format off
#define VORLIX_NAMED_ERROR_CODES(X) \
    X(no_error,                        0, "No error") \
    X(next_without_for,                1, "NEXT without FOR") \
    X(syntax_error,                    2, "Syntax error") \
    X(return_without_gosub,            3, "RETURN without GOSUB") \
    X(out_of_data,                     4, "Out of DATA") \
    X(illegal_function_call,           5, "Illegal function call") \
    X(overflow,                        6, "Overflow") \
    X(out_of_memory,                   7, "Out of memory") \
    X(label_not_defined,               8, "Label not defined") \
    X(subscript_out_of_range,          9, "Subscript out of range") \
    X(duplicate_definition,           10, "Duplicate definition") \
    X(illegal_in_direct_mode,         12, "Illegal in direct mode") \
    X(type_mismatch,                  13, "Type mismatch") \
    X(out_of_string_space,            14, "Out of string space") \
    X(string_formula_too_complex,     16, "String formula too complex") \
    X(cannot_continue,                17, "Cannot continue") \
    X(function_not_defined,           18, "Function not defined") \
    X(no_resume,                      19, "No RESUME") \
    X(resume_without_error,           20, "RESUME without error") \
    X(device_timeout,                 24, "Device timeout") \
    X(device_fault,                   25, "Device fault") \
    X(for_without_next,               26, "FOR without NEXT") \
    X(out_of_paper,                   27, "Out of paper") \
    X(while_without_wend,             29, "WHILE without WEND") \
    X(wend_without_while,             30, "WEND without WHILE") \
    X(duplicate_label,                33, "Duplicate label") \
    X(subprogram_not_defined,         35, "Subprogram not defined") \
    X(argument_count_mismatch,        37, "Argument-count mismatch") \
    X(array_not_defined,              38, "Array not defined") \
    X(variable_required,              40, "Variable required") \
    X(field_overflow,                 50, "FIELD overflow") \
    X(internal_error,                 51, "Internal error") \
    X(bad_file_name_or_number,        52, "Bad file name or number") \
    X(file_not_found,                 53, "File not found") \
    X(bad_file_mode,                  54, "Bad file mode") \
    X(file_already_open,              55, "File already open") \
    X(field_statement_active,         56, "FIELD statement active") \
    X(device_io_error,                57, "Device I/O error") \
    X(file_already_exists,            58, "File already exists") \
    X(bad_record_length,              59, "Bad record length") \
    X(disk_full,                      61, "Disk full") \
    X(input_past_end_of_file,         62, "Input past end of file") \
    X(bad_record_number,              63, "Bad record number") \
    X(bad_file_name,                  64, "Bad file name") \
    X(too_many_files,                 67, "Too many files") \
    X(device_unavailable,             68, "Device unavailable") \
    X(communication_buffer_overflow,  69, "Communication-buffer overflow") \
    X(permission_denied,              70, "Permission denied") \
    X(disk_not_ready,                 71, "Disk not ready") \
    X(disk_media_error,               72, "Disk-media error") \
    X(feature_unavailable,            73, "Feature unavailable") \
    X(rename_across_disks,            74, "Rename across disks") \
    X(path_file_access_error,         75, "Path/File access error") \
    X(path_not_found,                 76, "Path not found") \
    X(invalid_handle,                258, "Invalid handle") \
    X(memory_region_out_of_range,    300, "Memory region out of range") \
    X(invalid_size,                  301, "Invalid size") \
    X(source_out_of_range,           302, "Source memory region out of range") \
    X(destination_out_of_range,      303, "Destination memory region out of range") \
    X(both_out_of_range,             304, "Source and destination memory regions out of range") \
    X(source_freed,                  305, "Source memory has been freed") \
    X(destination_freed,             306, "Destination memory has been freed") \
    X(memory_already_freed,          307, "Memory already freed") \
    X(memory_freed,                  308, "Memory has been freed") \
    X(memory_not_initialized,        309, "Memory not initialized") \
    X(source_not_initialized,        310, "Source memory not initialized") \
    X(destination_not_initialized,   311, "Destination memory not initialized") \
    X(both_not_initialized,          312, "Source and destination memory not initialized") \
    X(both_freed,                    313, "Source and destination memory have been freed") \
    X(assert_failed,                 314, "_ASSERT failed") \
    X(assert_failed_see_console,     315, "_ASSERT failed (check console for description)")

// Codes that end the process with their own box at once (critical_codes in errors.cpp), and so
// have no name row; ascending order.
#define VORLIX_UNNAMED_ERROR_CODES(X) \
    X(division_by_zero,            11) /* the arithmetic-fault signal */ \
    X(image_table_exhausted,      502) /* the image table cannot grow */ \
    X(image_free_stack_exhausted, 503) /* the stack of free image slots cannot grow */ \
    X(variable_pool_exhausted,    504) /* no block for the variable pool */ \
    X(release_stack_exhausted,    508) /* the stack of released string records cannot grow */ \
    X(low_memory_list_exhausted,  509) /* the low-memory string list cannot grow */ \
    X(string_list_exhausted,      510) /* the string list cannot grow */ \
    X(temp_list_exhausted,        511) /* the list of temporaries cannot grow */ \
    X(string_heap_exhausted,      512) /* the string heap cannot grow */ \
    X(low_memory_area_exhausted,  513) /* the low-memory string area is full */ \
    X(low_memory_refs_exhausted,  514) /* no room for a low-memory back-reference */ \
    X(input_backup_exhausted,     516) /* line input cannot copy the page it restores */ \
    X(input_work_exhausted,       517) /* line input cannot copy the page it draws on */

enum class error_code : int32_t {
#define VORLIX_ERROR_CODE_ENUMERATOR(identifier, code, ...) identifier = code,
    VORLIX_NAMED_ERROR_CODES(VORLIX_ERROR_CODE_ENUMERATOR)
    VORLIX_UNNAMED_ERROR_CODES(VORLIX_ERROR_CODE_ENUMERATOR)
#undef VORLIX_ERROR_CODE_ENUMERATOR
};
// clang-format on

// Message box styles and answers, numbered as the Win32 MessageBox call numbers them: the low
// four bits of a style choose the buttons (0 OK alone, 4 Yes and No), 0x1000 makes the box
// system-modal; the answer is 1 for OK, 6 for Yes and 7 for No.
constexpr int32_t box_style_ok           = 0x0;
constexpr int32_t box_style_yes_no       = 0x4;
constexpr int32_t box_style_system_modal = 0x1000;
constexpr int32_t box_result_ok          = 1;
constexpr int32_t box_result_yes         = 6;
constexpr int32_t box_result_no          = 7;

// The program's argument 0 (null when there is none), handed in at start-up before any thread
// starts; the error dialog names the program by its file-name part.
void set_program_name(const char* argument_0);

// Records code (any thread); critical codes show their box and end the process with code 0.
// A code of 0 or below records illegal_function_call. Tests raise arbitrary numbers as
// error_code{n}.
void raise_error(error_code code);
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
