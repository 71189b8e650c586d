// The runtime's timed events. This system defines none: the one entry is in use but
// never active, so nothing ever fires.
#pragma once

namespace vorlix {

struct timer_entry {
    bool in_use     = false; // the entry belongs to a timer statement
    bool active     = false; // the timer is switched on
    bool enabled    = false; // events of the timer are not suspended
    bool pending    = false; // fired, waiting for the statement check to run its handler
    double interval = 0.0;   // seconds between events
    double due      = 0.0;   // process-clock second of the next event
};

constexpr int timer_table_size = 1;

void timer_table_reset(); // process entry: the one entry in use, never active
// Marks due entries pending and raises event_pending; timer thread only.
void timer_table_fire_due(double now_seconds);
// Whether any entry is switched on, so that one may fall due; timer thread only.
bool timer_table_any_active();

} // namespace vorlix
