// The X server going away under Vorlix, killed (SIGKILL) or shut down (SIGTERM): during
// start-up, at the menu prompt full screen and windowed, while the error box is open, and while
// the end waits for a clipboard manager that never answers.
// Every run has a server of its own and must end with code 1 and the one line that says why,
// without a crash, a sanitizer report or a hang. The moments come from a fixed seed, so a
// failing run can be repeated; the runs are spread over worker processes sized from the cores
// the test may use.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/vorlix_e2e.h"
#include "support/worker_runs.h"

using namespace vorlix;

namespace {

// Tells a hang: a program that notices the loss ends within milliseconds (the figure is
// measured by bench/whole_program.sh).
constexpr int hang_bound_ms = 10000;

enum class moment { start_up, prompt_full_screen, prompt_windowed, error_box, hand_over };

struct kill_run {
    moment when;
    int signal_number;
    int delay_ms; // from the program's start (start-up), else from reaching the moment
};

// Half the runs kill the server, half shut it down; the delays are drawn from the seed.
std::vector<kill_run> plan(moment when, int runs, int max_delay_ms, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, max_delay_ms);
    std::vector<kill_run> planned;
    for (int i = 0; i < runs; i++) {
        planned.push_back({when, i % 2 == 0 ? SIGKILL : SIGTERM, delay(random)});
    }
    return planned;
}

std::string describe(const kill_run& r) {
    return std::string(r.signal_number == SIGKILL ? "SIGKILL" : "SIGTERM") + " after " +
           std::to_string(r.delay_ms) + " ms";
}

// What the program writes beside the error box of a start in a deleted directory.
const std::string box_text = "Unhandled Error #7 - vorlix\nLine: 2 (in main module)\n"
                             "Out of memory\nContinue?\n";

// The processes started by pid's threads (its error box process).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder             = opendir(tasks.c_str());
    if (folder == nullptr) return children;
    while (dirent* task = readdir(folder)) {
        std::ifstream list(tasks + "/" + task->d_name + "/children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    closedir(folder);
    return children;
}

// Ended, or ended and not yet reaped by its new parent.
bool gone(pid_t pid) {
    const std::string fields = stat_fields("/proc/" + std::to_string(pid));
    return fields.empty() || fields[0] == 'Z';
}

// One run on a desk of its own: "" when the program ended as it should, else what it did.
std::string run_once(const kill_run& r, int& exit_ms) {
    vorlix_desk desk;
    if (!desk.start()) return "desk: " + desk.failure;
    const std::string lost =
        "vorlix: lost the connection to the X server (DISPLAY=" + desk.x.display_name + ")\n";
    vorlix_run run(desk);
    switch (r.when) {
    case moment::start_up:
        if (!run.launch()) return run.failure;
        break;
    case moment::prompt_full_screen:
        if (!run.start()) return run.failure;
        break;
    case moment::prompt_windowed:
        if (!run.start()) return run.failure;
        for (int press = 0; press < 4; press++) run.key("alt+Return");
        if (!x_session::wait_until(
                [&] {
                    x_geometry g = desk.x.geometry(run.window);
                    return g.width == 640 && g.height == 400;
                },
                patience_ms)) {
            return "the window did not come back";
        }
        break;
    case moment::error_box:
        if (!run.start_window_only(true)) return run.failure;
        if (find_window_titled(desk.x, "Unhandled Error #7", patience_ms) == 0) {
            return "no error box; output: " + desk.x.output(run.pid);
        }
        break;
    case moment::hand_over: {
        // A word copied (a double click), then Ctrl+Break with a manager that never answers:
        // the end waits for it (a second at most), and the server goes meanwhile.
        if (!run.start()) return run.failure;
        const Atom clipboard = XInternAtom(desk.x.display, "CLIPBOARD", False);
        run.click(run.at_cell(3, 0), 1, 2);
        if (!x_session::wait_until(
                [&] { return XGetSelectionOwner(desk.x.display, clipboard) != None; },
                patience_ms)) {
            return "no copy";
        }
        const pid_t manager = start_hostile_client(desk.x, {"manager", "silent"}, "managing");
        if (manager < 0) return "no manager";
        run.key("ctrl+Pause");
        if (!x_session::wait_until(
                [&] { return desk.x.output(manager).find("asked") != std::string::npos; },
                patience_ms)) {
            return "the manager was not asked";
        }
        break;
    }
    }
    usleep(static_cast<useconds_t>(r.delay_ms) * 1000);
    const pid_t pid                  = run.pid;
    const std::vector<pid_t> helpers = children_of(pid);
    if (r.when == moment::error_box && helpers.empty()) return "no box process";
    if (!run.time_exit([&] { desk.x.kill_server(r.signal_number); }, hang_bound_ms)) {
        return "still running " + std::to_string(hang_bound_ms) + " ms after the server went";
    }
    exit_ms                   = run.exit_ms;
    std::string out           = desk.x.output(pid);
    const std::string written = out;
    if (r.when == moment::error_box && out.rfind(box_text, 0) == 0) out.erase(0, box_text.size());
    // Killed before the program's first connection, it could not open the display at all.
    const std::string not_opened =
        "vorlix: cannot open the X display " + desk.x.display_name + "\n";
    const bool one_line = out == lost || (r.when == moment::start_up && out == not_opened);
    if (run.exit_code != 1 || !one_line) {
        return "exit code " + std::to_string(run.exit_code) + ", output:\n" + written;
    }
    for (pid_t helper : helpers) {
        if (!x_session::wait_until([&] { return gone(helper); }, hang_bound_ms)) {
            return "its box process " + std::to_string(helper) + " is still running";
        }
    }
    return "";
}

// Runs every planned run in worker processes of their own (half the cores this test may use,
// each run with a server of its own) and checks each.
void run_all(const char* name, const std::vector<kill_run>& runs) {
    leave_out_sanitizer_exit_pause();
    const int workers = std::clamp(usable_cores() / 2, 1, 8);
    const std::vector<run_result> results =
        run_in_workers(static_cast<int>(runs.size()), workers, [&runs] {
            return [&runs](int i) {
                run_result r;
                r.fault = run_once(runs[static_cast<size_t>(i)], r.exit_ms);
                return r;
            };
        });
    std::vector<int> exit_times;
    for (size_t i = 0; i < results.size(); i++) {
        EXPECT_EQ(results[i].fault, "") << name << ", run " << i << ": " << describe(runs[i]);
        if (results[i].fault.empty()) exit_times.push_back(results[i].exit_ms);
    }
    std::sort(exit_times.begin(), exit_times.end());
    if (!exit_times.empty()) {
        std::printf("[x server] %s: %zu runs on %d workers, ended after median %d ms, slowest %d "
                    "ms\n",
                    name, exit_times.size(), workers, exit_times[exit_times.size() / 2],
                    exit_times.back());
    }
}

} // namespace

// Before, during and after the window, its GL context and the first frames appear.
TEST(e2e_x_server, gone_during_start_up_ends_the_program_with_code_1_and_one_line) {
    run_all("start-up", plan(moment::start_up, 40, 3000, 14001));
}

TEST(e2e_x_server, gone_at_the_prompt_full_screen_and_windowed_ends_it_the_same_way) {
    std::vector<kill_run> runs = plan(moment::prompt_full_screen, 10, 500, 14002);
    for (const kill_run& r : plan(moment::prompt_windowed, 10, 500, 14003)) runs.push_back(r);
    run_all("at the prompt", runs);
}

// Not a normal end: the copy is not handed over, and the end does not wait.
TEST(e2e_x_server, gone_while_the_end_waits_for_a_clipboard_manager_ends_it_at_once) {
    run_all("end waiting for a manager", plan(moment::hand_over, 4, 200, 14005));
}

// The box process, the child that draws the box and the program waiting for its answer.
TEST(e2e_x_server, gone_while_the_error_box_is_open_ends_the_program_and_the_box) {
    run_all("error box open", plan(moment::error_box, 10, 500, 14004));
}
