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

namespace {

// Starts the program and chooses adding in the calculator: its first number's prompt refuses
// every letter, so a paste of letters leaves the screen as it was.
void start_at_the_number_prompt(vorlix_run& run) {
    ASSERT_TRUE(run.start()) << run.failure;
    run.type("Taschenrechner\n");
    ASSERT_TRUE(run.wait_for_row(1, "Rechenart(mal,geteilt,minus,plus):")) << run.last.dump();
    run.type("plus\n");
    ASSERT_TRUE(run.wait_for_screen({{1, "erste Zahl:"}})) << run.last.dump();
}

} // namespace

TEST_F(e2e_robustness_run, a_flood_of_keys_at_the_prompt_keeps_the_15_key_buffer) {
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms));

    // 2000 keys as fast as the server takes them: the program takes each queued key at once,
    // and those that come while the typed-key buffer is full are dropped.
    flood_key(desk.x, "x", 2000);
    ASSERT_TRUE(run.wait_until_settled()) << run.last.dump();
    ASSERT_TRUE(desk.x.running(run.pid));
    const int flooded = count_on_screen(run.last, 'x');
    EXPECT_GE(flooded, 15) << run.last.dump();
    EXPECT_LE(flooded, 2000) << run.last.dump();
    std::printf("[robustness] %d of 2000 flooded keys typed\n", flooded);

    // 40 keys that arrive while the program is stopped reach it at once when it goes on: the
    // buffer keeps 15 of them, and one more for each key the program takes while the rest
    // still arrive.
    ASSERT_TRUE(run.stop());
    flood_key(desk.x, "y", 40);
    run.resume();
    ASSERT_TRUE(run.wait_until_settled()) << run.last.dump();
    const int kept = count_on_screen(run.last, 'y');
    EXPECT_GE(kept, 15) << run.last.dump();
    EXPECT_LE(kept, 40) << run.last.dump();
    std::printf("[robustness] %d of 40 keys sent while the program was stopped typed\n", kept);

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

// Letters typed by xdotool 2 ms apart, five times faster than the 15-key typed-key buffer would
// last at one key per 10 ms: the program takes each as it comes, and none is lost.
TEST_F(e2e_robustness_run, keys_typed_2_ms_apart_all_arrive) {
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    run.type("Schreiber\n");
    ASSERT_TRUE(run.wait_for_screen({{1, "schreiben: "}})) << run.last.dump();
    std::string letters;
    for (int i = 0; i < 300; i++) letters += static_cast<char>('a' + i % 26);
    const pid_t typist = desk.x.start_program(
        {"xdotool", "type", "--window", std::to_string(run.window), "--delay", "2", letters});
    ASSERT_TRUE(desk.x.wait_exit(typist, patience_ms));
    const std::string stream = "schreiben: " + letters;
    std::vector<std::pair<int, std::string>> rows;
    for (size_t at = 0; at < stream.size(); at += 80) {
        rows.emplace_back(static_cast<int>(at / 80) + 1, stream.substr(at, 80));
    }
    EXPECT_TRUE(run.wait_for_screen(rows)) << run.last.dump();
}

namespace {

// Text of the given size, letters only.
std::string letters_of_size(size_t size) {
    std::string text;
    while (text.size() < size) text += "abcdefghijklmnopqrstuvwxyz";
    return text.substr(0, size);
}

// The number of lines of the output that start with the text.
int lines_starting(const std::string& output, const std::string& start) {
    int n = 0;
    for (size_t at = 0; (at = ("\n" + output).find("\n" + start, at)) != std::string::npos; at++) {
        n++;
    }
    return n;
}

} // namespace

// 50 pastes of 100 kB, one every 200 ms, into a number prompt that refuses every letter: each
// paste replaces the one before, and what the program holds stays as it was.
TEST_F(e2e_robustness_run, a_flood_of_pastes_leaves_the_memory_as_it_was) {
    vorlix_run run(desk);
    ASSERT_NO_FATAL_FAILURE(start_at_the_number_prompt(run));
    char path[]  = "/tmp/vorlix_e2e_flood_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary) << letters_of_size(100000);
    const pid_t owner = start_hostile_client(desk.x, {"own", "PRIMARY", "text", path}, "owned");
    ASSERT_GT(owner, 0);
    int clicks = 0;
    auto flood = [&](int count) {
        for (int i = 0; i < count; i++, clicks++) {
            run.click(run.at_cell(40, 20), 2);
            usleep(170000);
        }
        // Every click's request has had its answer.
        ASSERT_TRUE(x_session::wait_until(
            [&] { return lines_starting(desk.x.output(owner), "answered") == clicks; },
            patience_ms))
            << desk.x.output(owner);
    };
    flood(10); // the allocator's and the X library's buffers reach their size
    if (HasFatalFailure()) return;
    const long before = status_kb(run.pid, "RssAnon");
    flood(50);
    if (HasFatalFailure()) return;
    const long after = status_kb(run.pid, "RssAnon");
    unlink(path);
    std::printf("[robustness] 50 pastes of 100 kB: %ld kB anonymous before, %ld kB after\n", before,
                after);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Kept pastes would hold 200 kB of keys each.
    EXPECT_LE(after - before, 1024);
#endif
    EXPECT_TRUE(run.wait_for_screen({{1, "erste Zahl:"}})) << run.last.dump();
}

// 20 MB in one property, built up past the server's request limit, and 20 MB in parts, into the
// number prompt: the program reads the first 64 KiB of each and drops the rest as it comes.
TEST_F(e2e_robustness_run, pastes_of_20_mb_leave_the_memory_as_it_was) {
    vorlix_run run(desk);
    ASSERT_NO_FATAL_FAILURE(start_at_the_number_prompt(run));
    const std::string size = std::to_string(20 << 20);
    // Once the owner has seen its text read, a digit ends the typing of the refused letters
    // and a Backspace takes it back.
    auto paste = [&](const std::string& mode, const std::string& read) {
        const pid_t owner = start_hostile_client(desk.x, {"own", "PRIMARY", mode, size}, "owned");
        ASSERT_GT(owner, 0);
        run.click(run.at_cell(40, 20), 2);
        ASSERT_TRUE(x_session::wait_until(
            [&] { return desk.x.output(owner).find(read) != std::string::npos; }, patience_ms))
            << desk.x.output(owner);
        run.type("1");
        ASSERT_TRUE(run.wait_for_screen({{1, "erste Zahl: 1"}})) << run.last.dump();
        run.key("BackSpace");
        ASSERT_TRUE(run.wait_for_screen({{1, "erste Zahl:"}})) << run.last.dump();
        desk.x.kill_program(owner);
    };
    paste("incr", "sent"); // the first paste makes the buffers it needs
    if (HasFatalFailure()) return;
    const long before = status_kb(run.pid, "RssAnon");
    paste("appended", "taken");
    if (HasFatalFailure()) return;
    const long after_one_piece = status_kb(run.pid, "RssAnon");
    paste("incr", "sent");
    if (HasFatalFailure()) return;
    const long after = status_kb(run.pid, "RssAnon");
    std::printf("[robustness] pastes of 20 MB: %ld kB anonymous before, %ld kB after one in one "
                "piece, %ld kB after one in parts\n",
                before, after_one_piece, after);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A paste keeping 4 MiB of text would hold 12 MB with its keys.
    EXPECT_LE(std::max(after_one_piece, after) - before, 1024);
#endif
}
