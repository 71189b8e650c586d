// The window host: the freeglut window, its callbacks and the main loop.
#pragma once

#include "strings/string_heap.h"

namespace vorlix {

// Runs on the first thread after process_entry; never returns.
[[noreturn]] void window_host_run(int argc, char** argv);
// The title statement (program thread).
void set_window_title(string_desc* text);

} // namespace vorlix
