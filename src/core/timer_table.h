// The runtime's timed events. This system defines none: the one entry is in use but
// never active, so nothing ever fires.
#pragma once

namespace vorlix {

struct timer_entry {
    bool in_use;     // the entry belongs to a timer statement
    bool active;     // the timer is switched on
    bool enabled;    // events of the timer are not suspended
    bool pending;    // fired, waiting for the statement check to run its handler
    double interval; // seconds between events
    double due;      // process-clock second of the next event
};

constexpr int timer_table_size = 1;
extern timer_entry timer_table[timer_table_size]; // timer thread and statement check

void timer_table_reset(); // process entry: the one entry in use, never active
// Marks due entries pending and raises event_pending; timer thread only.
void timer_table_fire_due(double now_seconds);

} // namespace vorlix
