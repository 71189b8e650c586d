// The two command lines a desktop program answers without starting: "--help" and "--version",
// each alone. Every other command line is the program's own (the process entry joins it).
#pragma once

#include <string>

namespace vorlix {

// The text to print on stdout for the command line, or "" when the program is to start.
std::string command_line_answer(int argc, char** argv);

} // namespace vorlix
