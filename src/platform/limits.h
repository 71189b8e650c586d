// What the system allows the process: its standard streams, and the limits a user or a
// launcher may have lowered (ulimit -n, -u, -v). The process looks at them at start, so that
// what runs short is named in a line instead of showing as a hang, a crash or a wrong message.
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Without it the first
// files and connections the process opens would take those numbers, and what the program
// writes to stderr would go into them.
void platform_open_missing_standard_streams();

enum class limit_kind {
    descriptors,   // files open at once (ulimit -n)
    threads,       // processes and threads of the user (ulimit -u)
    address_space, // bytes of address space (ulimit -v, in KiB there)
};

// The soft limit, or -1 when there is none.
int64_t platform_limit(limit_kind kind);

// The limit as the shell's ulimit names it, for a line that says what ran short:
// "ulimit -n allows 8", "ulimit -v allows 420 MB"; "" when there is none.
std::string platform_limit_note(limit_kind kind);

// How many more descriptors the process may open now (the limit less those open below it),
// or INT32_MAX when there is no limit.
int32_t platform_free_descriptors();
// Whether a descriptor could not be opened now because the process or the system has none left.
bool platform_out_of_descriptors();

// How many threads could run at once besides those running now, trying up to wanted (each is
// started, then all end before this returns, and the system has counted them off); error gets
// the reason the first one that failed gave, 0 when none failed.
int32_t platform_threads_available(int32_t wanted, int& error);

// The address space the process has mapped now, in bytes (-1 when it cannot be read).
int64_t platform_address_space_in_use();
// Under an address-space limit, every thread allocates from the one heap: the C library would
// reserve 64 MB of address space for each thread's heap of its own, which then runs out long
// before memory does. Call before any other thread starts.
void platform_fit_heap_to_address_space();

// A std::bad_alloc that nobody catches (on any thread) ends the process with one line,
// "vorlix: out of memory" and the address-space limit, and exit code 1, instead of an abort.
void platform_end_uncaught_out_of_memory();

// Writes "vorlix: " and why on one line and ends the process with code 1: the end of the lost X
// server (x_server.h), so that of all these ends, however many threads get there, one line is
// written.
[[noreturn]] void platform_end_with_line(const char* why);

} // namespace vorlix
