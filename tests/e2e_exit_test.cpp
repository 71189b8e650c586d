// Every way out of Vorlix, as a person takes it, with the exit code and the time the process
// took to end; and the error dialog of a start in a deleted working directory, which goes with
// the program when the program is killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/vorlix_e2e.h"
#include "support/worker_runs.h"

using namespace vorlix;

namespace {

const std::vector<std::pair<int, std::string>> explorer_end{
    {1, "Willkommen beim explorer"}, {2, "Dokumente: 0"}, {25, "Press any key to continue"}};

struct e2e_exit : ::testing::Test {
    vorlix_desk desk;
    void SetUp() override { ASSERT_TRUE(desk.start()) << desk.failure; }

    void report(const std::string& way, const vorlix_run& run) {
        EXPECT_EQ(run.exit_code, 0) << way;
        EXPECT_LT(run.exit_ms, exit_bound_ms) << way;
        std::printf("[exit] %s: exit code %d after %d ms\n", way.c_str(), run.exit_code,
                    run.exit_ms);
    }
};

} // namespace

TEST_F(e2e_exit, every_way_out_ends_the_process_with_code_0) {
    struct way {
        const char* name;
        bool at_end_prompt;                    // false: while the menu prompt waits in line input
        std::function<bool(vorlix_run&)> take; // takes the way and times the end
    };
    const auto by = [](std::function<void(vorlix_run&)> action) {
        return [action](vorlix_run& r) { return r.time_exit([&] { action(r); }); };
    };
    const way ways[] = {
        {"a key at the end prompt", true,
         [](vorlix_run& r) { return r.key_and_time_exit("space"); }},
        {"Ctrl+Break in line input", false, by([](vorlix_run& r) { r.key("ctrl+Pause"); })},
        {"Ctrl+Break at the end prompt", true, by([](vorlix_run& r) { r.key("ctrl+Pause"); })},
        // Alt+F4 reaches the window manager, which sends the window a close request.
        {"Alt+F4 in line input", false, by([](vorlix_run& r) { r.key("alt+F4"); })},
        {"closing the window in line input", false,
         by([](vorlix_run& r) { r.x.close_window(r.window); })},
        {"closing the window at the end prompt", true,
         by([](vorlix_run& r) { r.x.close_window(r.window); })},
    };
    for (const way& w : ways) {
        vorlix_run run(desk);
        ASSERT_TRUE(run.start()) << w.name << ": " << run.failure;
        if (w.at_end_prompt) {
            run.type("Explorer\n");
            ASSERT_TRUE(run.wait_for_screen(explorer_end)) << w.name << ":\n" << run.last.dump();
        }
        ASSERT_TRUE(w.take(run)) << w.name << ": still running";
        report(w.name, run);
    }
}

TEST_F(e2e_exit, keys_typed_before_the_end_prompt_do_not_end_the_program) {
    // A wrong end would otherwise still be in the sanitizer's pause when the test looks.
    leave_out_sanitizer_exit_pause();
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms));
    // Sent while the program is stopped, the three letters are there before it takes Return.
    ASSERT_TRUE(run.stop());
    desk.x.type_text("Explorer\nxyz");
    run.resume();
    ASSERT_TRUE(run.wait_for_screen(explorer_end)) << run.last.dump();
    EXPECT_FALSE(desk.x.wait_exit(run.pid, 500)) << "a key typed ahead ended the program";
    ASSERT_TRUE(run.key_and_time_exit("Right")) << "a cursor key ends the wait";
    report("a cursor key at the end prompt", run);
}

namespace {

// The message lines of the error box as a screenshot of its place shows them: the rows with
// light pixels (the text; the box is dark) in bands, each band's left and right end.
struct text_band {
    int top, bottom, left, right;
};
std::vector<text_band> light_bands(const x_image& shot) {
    std::vector<text_band> bands;
    bool in_band = false;
    for (int y = 0; y < shot.height; ++y) {
        int left = shot.width, right = -1;
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.at(x, y);
            if ((p >> 16 & 0xFF) >= 0xB0 && (p >> 8 & 0xFF) >= 0xB0 && (p & 0xFF) >= 0xB0) {
                left  = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right < 0) {
            in_band = false;
            continue;
        }
        if (!in_band) bands.push_back({y, y, left, right});
        text_band& b = bands.back();
        b.bottom     = y;
        b.left       = std::min(b.left, left);
        b.right      = std::max(b.right, right);
        in_band      = true;
    }
    return bands;
}

std::string describe(const std::vector<text_band>& bands) {
    std::string text;
    for (const text_band& b : bands) {
        text += "rows " + std::to_string(b.top) + "-" + std::to_string(b.bottom) + ", columns " +
                std::to_string(b.left) + "-" + std::to_string(b.right) + "; ";
    }
    return text;
}

} // namespace

// The box of a start in a deleted working directory, with a window manager and without one:
// it is the top window while the program goes full screen, it shows its text, and it has the
// keyboard, so a plain key answers it.
class e2e_error_box : public ::testing::TestWithParam<bool> {};

TEST_P(e2e_error_box, stays_on_top_with_the_focus_and_a_plain_key_answers_it) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start(GetParam())) << desk.failure;
    for (bool yes : {true, false}) {
        const char* answer = yes ? "Yes" : "No";
        vorlix_run run(desk);
        ASSERT_TRUE(run.start_window_only(true)) << answer << ": " << run.failure;
        const unsigned long box = find_window_titled(desk.x, "Unhandled Error #7", patience_ms);
        ASSERT_NE(box, 0u) << answer << ": no error box; output: " << desk.x.output(run.pid);
        EXPECT_EQ(desk.x.window_title(box), "Unhandled Error #7 - vorlix");
        // Its output goes to a file: the box's text is kept there too.
        EXPECT_EQ(desk.x.output(run.pid), "Unhandled Error #7 - vorlix\nLine: 2 (in main module)\n"
                                          "Out of memory\nContinue?\n")
            << answer;

        ASSERT_TRUE(x_session::wait_until(
            [&] {
                const x_geometry g = desk.x.geometry(run.window);
                return g.viewable && g.width == desk_width && g.height == desk_height;
            },
            patience_ms))
            << answer << ": the program's window did not go full screen";
        EXPECT_TRUE(
            x_session::wait_until([&] { return topmost_client(desk.x) == box; }, patience_ms))
            << answer << ": on top is " << topmost_client(desk.x) << ", the box is " << box;
        // "Line: 2 (in main module)", "Out of memory", "Continue?", then the buttons' words.
        std::vector<text_band> bands;
        EXPECT_TRUE(x_session::wait_until(
            [&] {
                bands = light_bands(desk.x.capture_window(box));
                return bands.size() >= 4 &&
                       bands[0].right - bands[0].left > bands[1].right - bands[1].left &&
                       bands[1].right - bands[1].left > bands[2].right - bands[2].left;
            },
            patience_ms))
            << answer << ": the box's place shows " << describe(bands);
        // The test gives it no focus of its own: the box has it.
        ASSERT_TRUE(desk.x.wait_for_focus(box, patience_ms)) << answer << ": the box has no focus";

        if (yes) {
            desk.x.key("Return"); // Yes is the default button
            ASSERT_TRUE(run.wait_for_start_screen()) << run.failure;
            EXPECT_TRUE(run.wait_for_title("Vorlix complete supra_DE"))
                << desk.x.window_title(run.window);
            ASSERT_TRUE(run.time_exit([&] { desk.x.close_window(run.window); }));
        } else {
            ASSERT_TRUE(run.time_exit([&] { desk.x.key("Escape"); })) << "No did not end it";
        }
        EXPECT_EQ(run.exit_code, 0) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(, e2e_error_box, ::testing::Bool(), manager_case_name);

TEST_F(e2e_exit, an_open_error_box_goes_with_a_killed_program) {
    vorlix_run run(desk);
    ASSERT_TRUE(run.start_window_only(true)) << run.failure;
    ASSERT_NE(find_window_titled(desk.x, "Unhandled Error #7", patience_ms), 0u)
        << "no error box; output: " << desk.x.output(run.pid);
    kill(run.pid, SIGKILL);
    EXPECT_TRUE(x_session::wait_until(
        [&] { return find_window_titled(desk.x, "Unhandled Error #7", 0) == 0; }, patience_ms))
        << "the box outlived the program that asked for it";
}

// The box process is a copy of the program: what it is started with must not be something a
// user can give the program, whose command line is its own.
TEST_F(e2e_exit, what_names_the_box_process_on_a_command_line_starts_the_program) {
    const std::string parent = std::to_string(getpid());
    struct attempt {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
    };
    const attempt attempts[] = {
        {"the arguments it once had", {"--vorlix-message-box", "ok", "T", "X", parent}, {}},
        {"its environment entry", {}, {"VORLIX_MESSAGE_BOX=0 " + parent + " 1"}},
    };
    for (const attempt& a : attempts) {
        vorlix_run run(desk);
        run.arguments   = a.arguments;
        run.environment = a.environment;
        ASSERT_TRUE(run.start()) << a.name << ": " << run.failure;
        ASSERT_TRUE(run.time_exit([&] { run.key("ctrl+Pause"); })) << a.name << ": still running";
        report(a.name, run);
    }
}
