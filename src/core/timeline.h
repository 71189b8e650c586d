// Moments of the program's life on the system's monotonic clock (CLOCK_MONOTONIC, ns; 0 = not
// yet), written where they happen. Nothing in the program reads them: the whole-program
// benchmark reads the record out of the running process (it finds it by its symbol name), to
// show where start-up and a typed key spend their time.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

// Each field has one writer thread, named after it, and is read only from outside the process.
// bench/whole_program/probe.cpp reads the record as 64-bit words, placed by this struct.
struct program_timeline {
    std::atomic<int64_t> entered;        // process_entry began (first thread)
    std::atomic<int64_t> glut_ready;     // glutInit returned (window thread)
    std::atomic<int64_t> window_created; // glutCreateWindow returned (window thread)
    std::atomic<int64_t> first_frame;    // the first frame was published (display thread)
    std::atomic<int64_t> first_present;  // the first present was asked for (window thread)
    std::atomic<int64_t> key_queued;     // the newest typed key went into the buffer (its writer)
    std::atomic<int64_t> key_echoed;     // line input echoed the newest key (program thread)
    std::atomic<int64_t> key_frame;      // the first frame published after that (display thread)
    std::atomic<int64_t> key_present;    // the first present asked for after that frame (window)
};

extern "C" program_timeline vorlix_timeline;

// Stamps moment with the time now; the _once form only when it has no stamp yet.
void timeline_mark(std::atomic<int64_t>& moment);
void timeline_mark_once(std::atomic<int64_t>& moment);
// Stamps later when earlier has a stamp newer than later's (the first event after another).
void timeline_mark_after(const std::atomic<int64_t>& earlier, std::atomic<int64_t>& later);

} // namespace vorlix
