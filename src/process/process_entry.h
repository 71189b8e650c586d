// Process entry: prepares all shared state on the first thread, starts the program, timer and
// display threads, then becomes the window thread.
#pragma once

#include <string>

#include "process/thread_loops.h"

namespace vorlix {

extern int program_argc;    // as passed to the process
extern char** program_argv; // argument 0 names the program in the error dialog

// Runs every start-up step, then the body on the program thread; never returns.
[[noreturn]] void process_entry(int argc, char** argv, program_body body);

// Every start-up step up to the input devices, without starting threads or the window (tests).
void prepare_process(int argc, char** argv);

// The folder part of an executable path: cut before the last '/', "/" for a file in
// the root, "" when the path has no '/'.
std::string executable_folder(const std::string& path);

} // namespace vorlix
