// Vorlix under strain, as a person (or a stuck key, or a wild mouse) would strain it: many
// short runs each ended by a close request, a flood of keys at a prompt, and a million mouse
// movements.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/vorlix_e2e.h"
#include "support/worker_runs.h"

using namespace vorlix;

namespace {

// A field of /proc/PID/status in kB (VmRSS, RssAnon ...), 0 when it cannot be read.
long status_kb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

// How often a character stands on the screen from the menu prompt's row (8) down.
int count_on_screen(const screen_text& s, char c) {
    int n = 0;
    for (int r = 8; r <= 25; r++) {
        const std::string row = s.row(r);
        n += static_cast<int>(std::count(row.begin(), row.end(), c));
    }
    return n;
}

// Looks until two looks a while apart read the same; false if it never settles.
bool wait_until_settled(vorlix_run& run, int timeout_ms = patience_ms) {
    std::vector<std::string> before;
    return x_session::wait_until(
        [&] {
            const std::vector<std::string> now = run.look().rows;
            const bool same                    = now == before;
            before                             = now;
            return same;
        },
        timeout_ms, 300);
}

// Presses and releases a key count times without a pause, as fast as the server takes them.
void flood_key(x_session& x, const char* keysym, int count) {
    const KeyCode code = XKeysymToKeycode(x.display, XStringToKeysym(keysym));
    for (int i = 0; i < count; i++) {
        XTestFakeKeyEvent(x.display, code, True, CurrentTime);
        XTestFakeKeyEvent(x.display, code, False, CurrentTime);
        if (i % 200 == 199) XSync(x.display, False);
    }
    XSync(x.display, False);
}

// One start, three keys and a close request on the worker's desk: "" when it ended with code 0.
run_result start_and_close(vorlix_desk& desk) {
    vorlix_run run(desk);
    if (!run.start()) return {run.failure};
    run.type("Exp");
    if (!run.wait_for_row(8, "oeffnen: Exp")) return {"keys not shown:\n" + run.last.dump()};
    if (!run.time_exit([&] { desk.x.close_window(run.window); }, exit_bound_ms)) {
        return {"still running " + std::to_string(exit_bound_ms) + " ms after the close request"};
    }
    if (run.exit_code != 0) return {"exit code " + std::to_string(run.exit_code), run.exit_ms};
    return {"", run.exit_ms};
}

} // namespace

// Runs of start, three keys and a close request, in worker processes of their own (each with
// its own X server): one worker per core this test may use, up to ten, and at least a hundred
// runs in all. How fast a run ends is a benchmark figure (bench/whole_program.sh); here only a
// hang fails.
TEST(e2e_robustness, every_run_ends_with_code_0_after_the_close_request) {
    const int workers = std::min(usable_cores(), 10), runs = std::max(100, 20 * workers);
    leave_out_sanitizer_exit_pause();
    const std::vector<run_result> results = run_in_workers(runs, workers, [] {
        auto desk     = std::make_shared<vorlix_desk>();
        const bool up = desk->start();
        return [desk, up](int) { return up ? start_and_close(*desk) : run_result{desk->failure}; };
    });
    int slowest                           = 0;
    for (size_t i = 0; i < results.size(); i++) {
        EXPECT_EQ(results[i].fault, "") << "run " << i;
        slowest = std::max(slowest, results[i].exit_ms);
    }
    std::printf("[robustness] %zu runs on %d workers, slowest exit %d ms\n", results.size(),
                workers, slowest);
}

struct e2e_robustness_run : ::testing::Test {
    vorlix_desk desk;
    void SetUp() override { ASSERT_TRUE(desk.start()) << desk.failure; }
};

TEST_F(e2e_robustness_run, a_flood_of_keys_at_the_prompt_keeps_the_15_key_buffer) {
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms));

    // 2000 keys while the program reads them: it takes one per poll, the rest wait in the
    // typed-key buffer or are dropped when it is full.
    flood_key(desk.x, "x", 2000);
    ASSERT_TRUE(wait_until_settled(run)) << run.last.dump();
    ASSERT_TRUE(desk.x.running(run.pid));
    const int flooded = count_on_screen(run.last, 'x');
    EXPECT_GE(flooded, 15) << run.last.dump();
    EXPECT_LT(flooded, 2000) << run.last.dump();
    std::printf("[robustness] %d of 2000 flooded keys typed\n", flooded);

    // 40 keys that arrive while the program is stopped reach it at once when it goes on: the
    // buffer keeps 15 of them, and one more for each key the program takes while the rest
    // still arrive (a few, when the window thread is held up among them).
    ASSERT_TRUE(run.stop());
    flood_key(desk.x, "y", 40);
    run.resume();
    ASSERT_TRUE(wait_until_settled(run)) << run.last.dump();
    const int kept = count_on_screen(run.last, 'y');
    EXPECT_GE(kept, 15) << run.last.dump();
    EXPECT_LE(kept, 20) << run.last.dump();

    // It still answers: an unknown app name ends at the end prompt, and a key ends the program.
    run.key("Return");
    ASSERT_TRUE(run.wait_for_screen({{25, "Press any key to continue"}})) << run.last.dump();
    ASSERT_TRUE(run.key_and_time_exit("space"));
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(e2e_robustness_run, a_million_mouse_movements_leave_the_memory_as_it_was) {
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    Display* d = desk.x.display;
    // Back and forth between two points inside the picture, every event a movement, in bursts
    // of 10000. The window takes events in order, so once an x typed after a burst shows, the
    // program has taken the whole burst: the X library's event queue never holds more than one
    // burst, the same in every burst, and measures nothing of how far the server ran ahead.
    int typed = 0;
    auto move = [&](int count, bool held_back = false) {
        for (int sent = 0; sent < count; sent += 10000) {
            // Held back, the burst reaches the program all at once: the deepest the X library's
            // queue can get, so that later bursts add nothing to it.
            if (held_back) kill(run.pid, SIGSTOP);
            for (int i = 0; i < 10000; i++) {
                XTestFakeMotionEvent(d, -1, 100 + (i & 1) * 7, 100 + (i & 2) * 3, CurrentTime);
            }
            XSync(d, False);
            if (held_back) kill(run.pid, SIGCONT);
            run.type("x");
            typed++;
            ASSERT_TRUE(run.wait_for([&](const screen_text& t) {
                return count_on_screen(t, 'x') == typed;
            })) << run.last.dump();
        }
    };
    // The device history (1024 states) and the event ring (65536 entries) fill first. What the
    // program holds is its anonymous memory; the rest of its resident set is library code and
    // data that the system pages in and out as it likes.
    // Another 130000 let the allocator reach its steady heap size (it grows its top in one
    // step of about 1 MB at some point of a long flood, once, and keeps it).
    move(10000, true);
    move(60000);
    move(130000);
    if (HasFatalFailure()) return;
    const long full = status_kb(run.pid, "RssAnon"), full_rss = status_kb(run.pid, "VmRSS");
    ASSERT_GT(full, 0);
    move(400000);
    if (HasFatalFailure()) return;
    const long half = status_kb(run.pid, "RssAnon");
    move(400000);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(desk.x.running(run.pid));
    const long after = status_kb(run.pid, "RssAnon"), after_rss = status_kb(run.pid, "VmRSS");
    std::printf("[robustness] with the history full: %ld kB anonymous, %ld kB resident; after "
                "600000 movements: %ld kB; after a million: %ld kB, %ld kB\n",
                full, full_rss, half, after, after_rss);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's own bookkeeping (quarantined blocks, shadow memory) grows with every
    // allocation the X library makes per event; there the flood checks only that all goes on.
    // Memory kept per movement would grow both halves alike (400 kB a half at one byte a
    // movement); the allocator's one step of about 1 MB falls into one half at the most.
    EXPECT_LE(std::min(half - full, after - half), 256) << "grows with every movement";
    EXPECT_LE(after - full, 2048);
#endif
    // The program still answers: an unknown app name ends at the end prompt.
    run.key("Return");
    EXPECT_TRUE(run.wait_for_screen({{25, "Press any key to continue"}})) << run.last.dump();
}
