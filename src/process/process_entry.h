// Process entry: prepares all shared state on the first thread, starts the program, timer and
// display threads, then becomes the window thread.
#pragma once

#include <string>

#include "process/thread_loops.h"

namespace vorlix {

// Runs every start-up step, then the body on the program thread; never returns.
[[noreturn]] void process_entry(int argc, char** argv, program_body body);

// Every start-up step up to the input devices, without starting threads or the window (tests
// that stand in for those threads start the runtime with it).
void prepare_process(int argc, char** argv);

// The folder part of an executable path: cut before the last '/', "/" for a file in
// the root, "" when the path has no '/'.
std::string executable_folder(const std::string& path);

} // namespace vorlix
