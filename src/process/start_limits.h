// What the process needs of the limits the system sets it (ulimit -n, -v, -u), looked at on
// the first thread before any other thread or X connection exists. Below them the window
// would not come up, or the GL driver would crash or wait for ever, or a lost X server would be
// reported where a file descriptor ran short; instead one line names what ran short.
#pragma once

#include <cstdint>

namespace vorlix {

// Ends the process with code 1 and one line when the process cannot have the file descriptors,
// the address space or the threads its window needs; gives the GL driver fewer threads of its
// own when only those can be had. Call after the driver's environment is set.
void require_start_limits();

// The GL driver's threads of its own when spare threads can start besides the program's and it
// wants wanted: all it wants when it can have them, else as many as it can have, but none
// rather than one (one draws no sooner than the window thread, which waits for it, and is left
// to copy and paste).
int32_t driver_threads_given(int32_t spare, int32_t wanted);

} // namespace vorlix
