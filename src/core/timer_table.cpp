#include "core/timer_table.h"

#include "core/shared_flags.h"

namespace vorlix {

namespace {

// Reset by the process entry before the threads start; the timer thread's from then on.
timer_entry timer_table[timer_table_size];

} // namespace

void timer_table_reset() {
    timer_table[0]        = timer_entry{};
    timer_table[0].in_use = true;
}

void timer_table_fire_due(double now_seconds) {
    for (timer_entry& t : timer_table) {
        if (!t.in_use || !t.active || !t.enabled || t.pending || now_seconds < t.due) continue;
        t.pending = true;
        event_pending.store(1);
        if (timer_pause_state.load() == 1) return; // the loop starts again at its pause check
    }
}

bool timer_table_any_active() {
    for (const timer_entry& t : timer_table)
        if (t.in_use && t.active) return true;
    return false;
}

} // namespace vorlix
