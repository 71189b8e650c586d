// End-to-end runs of build/vorlix as a person uses it: a private X session with a window
// manager, real key events, and the screen read back as text from captures of the window.
//
//     vorlix_desk desk;                      // Xvfb 1280 x 1024 + openbox, lock keys off
//     ASSERT_TRUE(desk.start()) << desk.failure;
//     vorlix_run run(desk);                  // a fresh process for every case
//     ASSERT_TRUE(run.start()) << run.failure;
//     desk.x.type_text("Explorer\n");
//     EXPECT_TRUE(run.wait_for_row(1, "Willkommen beim explorer")) << run.last.dump();
//     ASSERT_TRUE(run.key_and_time_exit("space")); // run.exit_code, run.exit_ms
#pragma once

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/app_cases.h"
#include "support/screen_reader.h"
#include "support/x_session.h"

namespace vorlix {

constexpr int desk_width  = 1280;
constexpr int desk_height = 1024;

// The longest any wait goes on: a sanitizer build on a busy machine can be very slow, while a
// passing wait ends as soon as its condition holds.
constexpr int patience_ms = 30000;
// The longest an exit may take after the action that asks for it before the test calls it a
// hang (how fast it ends is a benchmark figure): generous, for a busy two-core machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int exit_bound_ms = 20000;
#else
constexpr int exit_bound_ms = 8000;
#endif

// One X server with openbox (or without a window manager) for a test; its cases each start
// their own Vorlix process.
struct vorlix_desk {
    x_session x;
    std::string failure; // why start() failed

    bool start(bool window_manager = true);
    // The same on a screen whose size can change (x.resize_screen), with or without a window
    // manager.
    bool start_resizable(bool window_manager);
    // Turns Caps Lock, Num Lock and Scroll Lock off: the server keeps them between runs.
    void reset_lock_keys();
};

struct screen_point {
    int x, y;
};

// One Vorlix process on a desk.
struct vorlix_run {
#ifdef VORLIX_BINARY
    // build/vorlix (test programs know its path).
    explicit vorlix_run(vorlix_desk& desk) : vorlix_run(desk, VORLIX_BINARY) {}
#endif
    vorlix_run(vorlix_desk& desk, std::string binary)
        : desk(desk), x(desk.x), binary(std::move(binary)) {}
    ~vorlix_run();

    vorlix_desk& desk;
    x_session& x;
    std::string binary;                   // the program started
    std::vector<std::string> arguments;   // its command line after argument 0
    std::vector<std::string> environment; // "NAME=value" entries added to its environment
    std::function<void()> prepare;        // run in its process just before it (start_program)
    pid_t pid            = -1;
    unsigned long window = 0;
    picture_mode mode    = picture_mode::stretched; // how the frame is placed in the window
    int window_scale     = 1; // the frame's scale in the window (windowed), for a dense screen
    screen_text last;         // the screen read by the last look
    std::string failure;      // why start() failed
    int exit_code = -1;       // after a wait for the exit
    int exit_ms   = -1;       // ms from the action to the process end

    // Starts the program and waits for its full-screen start screen.
    bool start();
    // Starts it, from a working directory that is deleted first when asked, and waits only
    // for its window.
    bool start_window_only(bool in_deleted_directory = false);
    // Only starts it (sets pid), waiting for nothing.
    bool launch(bool in_deleted_directory = false);
    // Waits for full screen over the whole desk and the start screen on it.
    bool wait_for_start_screen();

    // The client area as it is now, and the text on it.
    x_image capture();
    const screen_text& look();
    // Looks until the text satisfies the condition.
    bool wait_for(const std::function<bool(const screen_text&)>& condition,
                  int timeout_ms = patience_ms);
    bool wait_for_row(int row, const std::string& text, int timeout_ms = patience_ms);
    // The screen as a list of (row, text) with all other rows blank.
    bool wait_for_screen(const std::vector<std::pair<int, std::string>>& rows,
                         int timeout_ms = patience_ms);
    // Looks until two looks 300 ms apart read the same; false if it never settles.
    bool wait_until_settled(int timeout_ms = patience_ms);

    // Types into the window once it has the focus.
    void type(const std::string& text);
    void key(const std::string& combo);

    // Where a frame pixel, or the middle of a cell (0-based), of the picture is on the screen,
    // for the window as it is now and the picture placed by mode.
    screen_point at_frame_pixel(int frame_x, int frame_y);
    screen_point at_cell(int column, int row);
    // Moves the pointer there and presses and releases the button (1 left, 2 middle) count
    // times, 30 ms apart.
    void click(screen_point at, unsigned int button = 1, int count = 1);

    // Runs the action, then waits for the process to end and its window to go; sets
    // exit_code and exit_ms.
    bool time_exit(const std::function<void()>& action, int timeout_ms = patience_ms);
    // The same for a key at the end prompt, pressed again while the program still runs: the
    // prompt throws away the keys typed before it, and one may come between its text showing
    // and that. exit_ms counts from the first press.
    bool key_and_time_exit(const std::string& combo, int timeout_ms = exit_bound_ms);

    // Waits for the window's title (it is set from the window thread's timer, which may come
    // after the first picture).
    bool wait_for_title(const std::string& title);
    // The process's resident memory now (VmRSS), in kB; 0 when it cannot be read.
    long resident_kb() const;
    // Stops the process (SIGSTOP) and waits until every thread of it has stopped, so what is
    // sent meanwhile waits for it in the server; resume() goes on.
    bool stop();
    void resume();

  private:
    // Notes the end of the process: exit_ms since start, and waits for its window to go.
    bool ended_since(int64_t start);
};

// The hostile X selection client of the tests (support/hostile_selection.py, run by Debian's
// /usr/bin/python3, which has python3-xlib) with the arguments; waits until it has printed a
// line that starts with the ready text. -1 when it does not.
pid_t start_hostile_client(x_session& x, const std::vector<std::string>& arguments,
                           const std::string& ready);

// The fields of a process's or thread's /proc stat after its command name, the state letter
// first ("S 1 ..."), or "" when it is gone.
std::string stat_fields(const std::string& proc_folder);

// A top-level client window whose title starts with the text (UTF-8), managed by a window
// manager or not, or 0 on timeout.
unsigned long find_window_titled(x_session& x, const std::string& title_start, int timeout_ms);
// The same for either of two title starts.
unsigned long find_window_titled(x_session& x, const std::string& title_start,
                                 const std::string& other_title_start, int timeout_ms);

// The client window on top of the server's stacking order: the topmost mapped child of the
// root window, or the client a window manager framed in it; 0 when there is none.
unsigned long topmost_client(x_session& x);

// The name of a case run with a window manager (true) and without one (false).
inline std::string manager_case_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "with_a_window_manager" : "without_a_window_manager";
}

} // namespace vorlix
