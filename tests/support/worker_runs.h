// Many end-to-end runs spread over worker processes, each with X servers of its own: the worker
// count sized from the cores the test may use, and each run's result brought back.
//
//     auto results = run_in_workers(100, usable_cores(), [] {
//         auto desk = std::make_shared<vorlix_desk>();   // once per worker
//         desk->start();
//         return [desk](int index) { ... return run_result{fault, exit_ms}; };
//     });
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vorlix {

struct run_result {
    std::string fault; // "" when the run went as it should, else what happened
    int exit_ms = -1;  // how long the program took to end, where the run times it
};

// The cores this process may run on (sched_getaffinity), at least 1.
int usable_cores();

// The thread sanitizer sleeps a second in every exit (to find races there); runs that time the
// program's own way out leave that pause out of the programs they start. No-op elsewhere.
void leave_out_sanitizer_exit_pause();

// Runs indices 0 .. count-1 in `workers` forked processes: each calls start_worker once, then
// the run it returned for indices w, w + workers, ... The results come back in index order; a
// run whose worker ended before reporting it has the fault "its worker ended early".
std::vector<run_result>
run_in_workers(int count, int workers,
               const std::function<std::function<run_result(int)>()>& start_worker);

} // namespace vorlix
