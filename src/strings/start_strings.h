// The permanent strings the process entry makes at start-up for the program to read.
#pragma once

#include <string_view>

#include "strings/string_heap.h"

namespace vorlix {

struct start_string_set {
    string_desc* start_directory = nullptr; // working directory at process start
    string_desc* executable_directory =
        nullptr;                              // working directory after moving to the exe's folder
    string_desc* command_line_text = nullptr; // arguments 1.. joined with single spaces
};

// Process entry, before the other threads start: each text becomes a permanent string.
void make_start_strings(std::string_view start_directory, std::string_view executable_directory,
                        std::string_view command_line_text);
// The strings made last (all null before).
const start_string_set& start_strings();

} // namespace vorlix
