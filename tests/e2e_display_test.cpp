// Alt+Enter through the five display states: the window's geometry and where and how the
// 640 x 400 picture is drawn in it, read back from the screen. Full screen stays full screen
// while the screen changes its size and while a window manager comes or goes.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/fake_window_manager.h"
#include "support/vorlix_e2e.h"
#include "support/x_properties.h"

using namespace vorlix;

namespace {

// Pixels that are neither black nor the text's grey: only smoothing makes them.
int blended_pixels(const x_image& shot) {
    int count = 0;
    for (uint32_t p : shot.pixels) {
        uint32_t rgb = p & 0xFFFFFF;
        if (rgb != 0 && rgb != 0xAAAAAA) ++count;
    }
    return count;
}

std::string describe(const x_geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y);
}

// Waits until the window covers the whole screen as it is now; false on timeout.
bool wait_until_covering(vorlix_run& run) {
    return x_session::wait_until(
        [&] {
            const x_geometry g = run.x.geometry(run.window);
            const x_geometry s = run.x.screen();
            return g.viewable && g.x == 0 && g.y == 0 && g.width == s.width && g.height == s.height;
        },
        patience_ms);
}

// From full screen, stretched and sharp, on the 1280 x 1024 desk: Alt+Enter through the four
// other states and back, each checked on the screen.
void expect_display_cycle(vorlix_run& run) {
    struct state {
        const char* name;
        picture_mode mode;
        int width, height; // client area
        bool smooth;
    };
    const state cycle[] = {
        {"stretched, smooth", picture_mode::stretched, desk_width, desk_height, true},
        {"aspect kept, sharp", picture_mode::aspect, desk_width, desk_height, false},
        {"aspect kept, smooth", picture_mode::aspect, desk_width, desk_height, true},
        {"window", picture_mode::windowed, 640, 400, false},
        {"stretched, sharp", picture_mode::stretched, desk_width, desk_height, false},
    };
    // The first state is sharp (once a window manager's repaint, if any, is drawn over).
    EXPECT_TRUE(
        x_session::wait_until([&] { return blended_pixels(run.capture()) == 0; }, patience_ms));
    for (const state& s : cycle) {
        run.key("alt+Return");
        run.mode = s.mode;
        // The manager may size the window before it moves it: both are waited for.
        x_geometry g;
        ASSERT_TRUE(x_session::wait_until(
            [&] {
                g = run.x.geometry(run.window);
                return g.width == s.width && g.height == s.height &&
                       (s.mode == picture_mode::windowed || (g.x == 0 && g.y == 0));
            },
            patience_ms))
            << s.name << ": " << describe(g);
        ASSERT_TRUE(run.wait_for_screen(start_screen_rows())) << s.name << ":\n" << run.last.dump();
        // A change of smoothing alone shows with the next frame (the cursor blinks).
        x_image shot;
        EXPECT_TRUE(x_session::wait_until(
            [&] {
                shot        = run.capture();
                int blended = blended_pixels(shot);
                return s.smooth ? blended > 1000 : blended == 0;
            },
            patience_ms))
            << s.name << (s.smooth ? ": not smoothed" : ": smoothed");
        if (s.mode == picture_mode::aspect) {
            // 1280 x 1024 is taller than 16:10: a 1280 x 800 picture with bars above and below.
            frame_placement ink = ink_bounds(shot);
            EXPECT_GE(ink.top, 112) << s.name;
            EXPECT_LT(ink.top, 112 + 8) << s.name;
        }
    }
}

} // namespace

TEST(e2e_display, alt_enter_cycles_through_the_five_display_states) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure; // full screen, stretched and sharp
    expect_display_cycle(run);
}

// The window manager, when there is one, follows the screen itself; without one the program
// must.
class e2e_display_screen_size : public ::testing::TestWithParam<bool> {};

TEST_P(e2e_display_screen_size, full_screen_covers_the_screen_after_it_shrinks_and_grows) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start_resizable(GetParam())) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    const std::pair<int, int> sizes[] = {{800, 600}, {1600, 1200}};
    for (const auto& [width, height] : sizes) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        ASSERT_TRUE(desk.x.resize_screen(width, height)) << desk.x.failure;
        EXPECT_TRUE(wait_until_covering(run))
            << size << ": the window is " << describe(desk.x.geometry(run.window));
        // Read at the stretched placement over the whole window: the picture covers it.
        EXPECT_TRUE(run.wait_for_screen(start_screen_rows())) << size << ":\n" << run.last.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(, e2e_display_screen_size, ::testing::Bool(), manager_case_name);

TEST(e2e_display, a_window_keeps_its_size_when_the_screen_changes_and_full_screen_takes_the_new) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start_resizable(false)) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    for (int i = 0; i < 4; ++i) run.key("alt+Return"); // on to the window
    run.mode = picture_mode::windowed;
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows()))
        << run.last.dump() << desk.x.output(run.pid);
    ASSERT_TRUE(x_session::wait_until(
        [&] {
            const x_geometry g = desk.x.geometry(run.window);
            return g.width == 640 && g.height == 400;
        },
        patience_ms))
        << describe(desk.x.geometry(run.window));

    ASSERT_TRUE(desk.x.resize_screen(800, 600)) << desk.x.failure;
    // The echo of a key typed after the change shows the program has seen the change.
    run.type("E");
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows("E"))) << run.last.dump();
    const x_geometry g = desk.x.geometry(run.window);
    EXPECT_EQ(describe(g), "640x400+0+0");

    run.key("alt+Return");
    run.mode = picture_mode::stretched;
    EXPECT_TRUE(wait_until_covering(run)) << describe(desk.x.geometry(run.window));
    EXPECT_TRUE(run.wait_for_screen(start_screen_rows("E"))) << run.last.dump();
}

TEST(e2e_display, a_window_manager_started_while_full_screen_keeps_it_full_screen_unframed) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start_resizable(false)) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    ASSERT_TRUE(desk.x.start_window_manager()) << desk.x.failure;
    // The manager has taken the window over once it says how large its frame is; it may
    // frame it first and take the frame off when the full-screen state comes.
    std::vector<uint32_t> frame;
    EXPECT_TRUE(x_session::wait_until(
        [&] {
            frame = window_cardinals(desk.x, run.window, "_NET_FRAME_EXTENTS");
            return frame == std::vector<uint32_t>{0, 0, 0, 0};
        },
        patience_ms))
        << "left, right, top, bottom: " << ::testing::PrintToString(frame);
    EXPECT_TRUE(wait_until_covering(run)) << describe(desk.x.geometry(run.window));
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows())) << run.last.dump();
    expect_display_cycle(run);
}

// Ended as a session ends it, or killed: either way the server hands the window back to the
// root window.
class e2e_display_manager_gone : public ::testing::TestWithParam<int> {};

TEST_P(e2e_display_manager_gone, leaves_the_full_screen_window_covering_the_screen) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start_resizable(true)) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    ASSERT_TRUE(desk.x.stop_window_manager(GetParam())) << desk.x.failure;
    EXPECT_TRUE(wait_until_covering(run)) << describe(desk.x.geometry(run.window));
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows())) << run.last.dump();
    expect_display_cycle(run);
}

INSTANTIATE_TEST_SUITE_P(, e2e_display_manager_gone, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? "ended" : "killed";
                         });

// A manager ends in steps: it hands the window back to the root window, and only a moment later
// gives up the redirection of the root's children; what the window asks meanwhile goes to it,
// and it answers nothing. Full screen comes back once it is gone.
TEST(e2e_display, a_manager_that_ends_a_moment_after_letting_the_window_go_leaves_it_covering) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start(false)) << desk.failure;
    std::string failure;
    const pid_t manager = start_fake_window_manager(desk.x, 1000, failure);
    ASSERT_GT(manager, 0) << failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure; // full screen through the manager
    kill(manager, SIGTERM);
    ASSERT_TRUE(x_session::wait_until(
        [&] { return fake_manager_said(desk.x, manager, "released"); }, patience_ms))
        << desk.x.output(manager);
    ASSERT_TRUE(desk.x.wait_exit(manager, patience_ms)) << desk.x.output(manager);
    EXPECT_TRUE(wait_until_covering(run)) << describe(desk.x.geometry(run.window));
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows())) << run.last.dump();
    expect_display_cycle(run);
}
