/*
 * Turns the three start-up texts into permanent strings and keeps their descriptors in one shared
 * set.
 */
#include "strings/start_strings.h"

namespace vorlix {

namespace {

start_string_set made;

string_desc* permanent_copy(std::string_view text) {
    // Passing false makes the descriptor non-temporary; the text is then assigned into it.
    string_desc* s = string_new(0, false);
    return string_assign(s, string_new_text(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

void make_start_strings(std::string_view start_directory, std::string_view executable_directory,
                        std::string_view command_line_text) {
    made.start_directory      = permanent_copy(start_directory);
    made.executable_directory = permanent_copy(executable_directory);
    made.command_line_text    = permanent_copy(command_line_text);
}

// The reference stays valid; a later make_start_strings call changes what it shows.
const start_string_set& start_strings() {
    return made;
}

} // namespace vorlix
