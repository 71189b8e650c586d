/*
 * Spreads numbered runs over forked children and gathers what they report through one pipe per
 * child. The parent forks the workers first, then reads the pipes one after another to their end
 * and reaps each child. The results start out filled with a failure, so an index that no record
 * overwrites still reads as failed.
 */
#include "support/worker_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix {

int usable_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return std::max(1, CPU_COUNT(&cores));
}

void leave_out_sanitizer_exit_pause() {
#if defined(__SANITIZE_THREAD__)
    const char* options = std::getenv("TSAN_OPTIONS");
    // Keeps the options already set and adds its own after them; programs started later inherit
    // the changed environment.
    setenv("TSAN_OPTIONS", (std::string(options ? options : "") + " atexit_sleep_ms=0").c_str(), 1);
#endif
}

std::vector<run_result>
run_in_workers(int count, int workers,
               const std::function<std::function<run_result(int)>()>& start_worker) {
    // At least one worker and no more than there are runs; a count of 0 still forks one, which
    // reports nothing.
    workers = std::clamp(workers, 1, std::max(1, count));
    std::vector<run_result> results(static_cast<size_t>(std::max(0, count)),
                                    run_result{"its worker ended early", -1});
    struct worker {
        pid_t pid;
        FILE* report;
    };
    std::vector<worker> started;
    for (int w = 0; w < workers; w++) {
        int fds[2];
        // Not inherited by the servers and programs the runs start: the report must end when
        // the worker does.
        if (pipe2(fds, O_CLOEXEC) != 0) break;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            FILE* out = fdopen(fds[1], "w");
            {
                // Goes out of scope before the exit, so the worker's servers end with it.
                const std::function<run_result(int)> run = start_worker();
                // With count 10 and 4 workers, worker 1 takes runs 1, 5 and 9.
                for (int i = w; i < count; i += workers) {
                    const run_result r = run(i);
                    // One record per run: index, exit time and the fault's length, then the fault.
                    std::fprintf(out, "run %d %d %zu\n%s", i, r.exit_ms, r.fault.size(),
                                 r.fault.c_str());
                    // Flushed per run, so finished records reach the parent even if a later run
                    // ends the worker.
                    std::fflush(out);
                }
            }
            std::fclose(out);
            _exit(0);
        }
        // While the parent held this end open, its reads below would never see the report end.
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        started.push_back({pid, fdopen(fds[0], "r")});
    }
    for (const worker& w : started) {
        int index = 0, exit_ms = -1;
        size_t length = 0;
        while (std::fscanf(w.report, "run %d %d %zu\n", &index, &exit_ms, &length) == 3) {
            std::string fault(length, '\0');
            if (length > 0 && std::fread(fault.data(), 1, length, w.report) != length) break;
            if (index >= 0 && index < count) results[static_cast<size_t>(index)] = {fault, exit_ms};
        }
        std::fclose(w.report);
        waitpid(w.pid, nullptr, 0);
    }
    return results;
}

} // namespace vorlix
