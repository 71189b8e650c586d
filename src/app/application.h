// The Vorlix menu program: one straight sequence of numbered statements.
#pragma once

#include "strings/string_heap.h"

namespace vorlix {

// The two sites of the toy browser, listed on line 36 and compared on lines 40 and 44.
constexpr const char* browser_first_site  = "orlapstudios.de";
constexpr const char* browser_second_site = "vorlix-supra.de";

// Program thread; ends in end_program and never returns.
[[noreturn]] void application_main();

// True when the command line ends in the hand-over marker a chaining program leaves behind.
bool has_chain_marker(string_desc* command_line);

} // namespace vorlix
