#include "process/start_limits.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/limits.h"
#include "x11/window_host.h"

namespace vorlix {

namespace {

// Descriptors the window takes beyond those open at start: four X connections kept (the display
// check's, the window's, the display thread's lock-key connection and its wake-up), and one file
// open for a moment at a time (the GL driver's libraries and settings, the compose table, the
// user lookup). Measured with Mesa's software driver under strace: with one fewer the compose
// table and the driver's files fail to open, silently; copy and paste need two more (their
// connection and wake-up), and say so when they cannot have them.
constexpr int32_t window_descriptors = 5;

// Address space the window and its GL driver add to what the process has mapped at start
// (about 37 MB), with one heap for all threads: Mesa's software driver with LLVM, its buffers
// for a full screen of up to 3840 x 2160, the threads' stacks (the selection thread's too).
// Measured: the program runs from 330 MB on a screen of 1280 x 1024 and from 350 MB on one of
// 3840 x 2160; below that the driver crashes (SIGSEGV) or runs out of memory in its first draw.
constexpr int64_t window_address_space = 344 * 1024 * 1024;

// The program, timer and display threads process_entry starts.
constexpr int32_t program_threads = 3;

std::string with_note(std::string why, limit_kind kind) {
    const std::string note = platform_limit_note(kind);
    return note.empty() ? why : why + " (" + note + ")";
}

void require_descriptors() {
    const int32_t free = platform_free_descriptors();
    if (free >= window_descriptors) return;
    const int64_t limit = platform_limit(limit_kind::descriptors);
    const int64_t open  = limit - free;
    platform_end_with_line(("too few file descriptors: the window needs " +
                            std::to_string(open + window_descriptors) + ", and ulimit -n allows " +
                            std::to_string(limit))
                               .c_str());
}

void require_address_space() {
    platform_fit_heap_to_address_space();
    const int64_t limit  = platform_limit(limit_kind::address_space);
    const int64_t in_use = platform_address_space_in_use();
    if (limit < 0 || in_use < 0 || limit >= in_use + window_address_space) return;
    constexpr int64_t mib = 1024 * 1024;
    platform_end_with_line(("too little address space: the window and its OpenGL driver need "
                            "about " +
                            std::to_string((in_use + window_address_space + mib - 1) / mib) +
                            " MB, and ulimit -v allows " + std::to_string(limit / mib) + " MB")
                               .c_str());
}

void require_threads() {
    const int32_t driver = window_host_driver_threads();
    int error            = 0;
    const int32_t got    = platform_threads_available(program_threads + driver, error);
    if (got < program_threads) {
        platform_end_with_line(
            with_note(std::string("cannot start a thread: ") + std::strerror(error),
                      limit_kind::threads)
                .c_str());
    }
    const int32_t given = driver_threads_given(got - program_threads, driver);
    if (given != driver) window_host_limit_driver_threads(given);
}

} // namespace

int32_t driver_threads_given(int32_t spare, int32_t wanted) {
    if (spare >= wanted) return wanted;
    return spare >= 2 ? spare : 0;
}

void require_start_limits() {
    require_descriptors();
    require_address_space();
    require_threads();
}

} // namespace vorlix
