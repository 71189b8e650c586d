/*
 * Stamps moments with relaxed loads and stores; the test and the stamp are separate steps, which
 * is enough because each moment has a single writer thread.
 */
#include "core/timeline.h"

#include "platform/platform.h"

namespace vorlix {

program_timeline vorlix_timeline{};

void timeline_mark(std::atomic<int64_t>& moment) {
    moment.store(platform_monotonic_ns(), std::memory_order_relaxed);
}

void timeline_mark_once(std::atomic<int64_t>& moment) {
    if (moment.load(std::memory_order_relaxed) == 0) timeline_mark(moment);
}

void timeline_mark_after(const std::atomic<int64_t>& earlier, std::atomic<int64_t>& later) {
    if (earlier.load(std::memory_order_relaxed) > later.load(std::memory_order_relaxed))
        timeline_mark(later);
}

} // namespace vorlix
