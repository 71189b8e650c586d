// The permanent strings the process entry makes at start-up for the program to read.
#pragma once

#include "strings/string_heap.h"

namespace vorlix {

extern string_desc* start_directory;      // working directory at process start
extern string_desc* executable_directory; // working directory after moving to the exe's folder
extern string_desc* command_line_text;    // arguments 1.. joined with single spaces

} // namespace vorlix
