// Lines on stderr that never make the program wait. stderr may be a pipe that nobody reads (a
// launcher that never drains it): a write that cannot go at once is dropped, so that no thread
// blocks in it, and no end of the process is delayed by it. Every line the program writes to
// stderr goes through here.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorlix {

// Writes text to fd without waiting: whole, or as much as goes at once, or nothing. A pipe or
// terminal is written through a descriptor of its own opened without blocking, so the mode of
// fd, which other processes share, stays as it is; a socket is sent to without waiting; a file
// is written as usual. True when all of it was written. Async-signal-safe.
bool platform_write_without_waiting(int fd, const char* text, size_t length);

// The same to stderr.
bool platform_write_stderr(const char* text, size_t length);
bool platform_write_stderr(std::string_view text);

// "vorlix: why" and a newline on stderr, in one write.
void platform_write_vorlix_line(std::string_view why);

} // namespace vorlix
