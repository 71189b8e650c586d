// Window sizes as a desktop gives them, and as another client only claims them: a storm of
// resizes with keys typed between, sizes from 1 x 1 to far beyond the screen, and ConfigureNotify
// sizes sent by another client. Through all of it the program keeps running, keeps its picture
// where the window state puts it (1:1 in the top-left corner, black beside and below it),
// answers every key, and meets no X error.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/vorlix_e2e.h"

using namespace vorlix;

namespace {

std::string describe(const x_geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y);
}

// Starts the program and takes it on from full screen to the window, 640 x 400.
void start_in_a_window(vorlix_run& run) {
    ASSERT_TRUE(run.start()) << run.failure;
    for (int i = 0; i < 4; ++i) run.key("alt+Return");
    run.mode = picture_mode::windowed;
    x_geometry g;
    ASSERT_TRUE(x_session::wait_until(
        [&] {
            g = run.x.geometry(run.window);
            return g.width == 640 && g.height == 400;
        },
        patience_ms))
        << describe(g);
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows())) << run.last.dump();
}

// As a window manager, a tiling manager or xdotool resizes a window.
void resize(x_session& x, unsigned long window, int width, int height) {
    XResizeWindow(x.display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(x.display, False);
}

// What any client may send the window: a ConfigureNotify that claims a size it does not have.
void claim_size(x_session& x, unsigned long window, int width, int height) {
    XEvent e{};
    e.xconfigure.type   = ConfigureNotify;
    e.xconfigure.event  = window;
    e.xconfigure.window = window;
    e.xconfigure.width  = width;
    e.xconfigure.height = height;
    XSendEvent(x.display, window, False, StructureNotifyMask, &e);
    XSync(x.display, False);
}

bool has_size(x_session& x, unsigned long window, int width, int height) {
    const x_geometry g = x.geometry(window);
    return g.width == width && g.height == height;
}

// The picture's rows above the prompt (rows 1 to 7: text nothing here changes), from a window
// that shows the whole picture.
constexpr int still_height = 7 * 16;
x_image still_rows(vorlix_run& run) {
    const x_geometry g = run.x.geometry(run.window);
    return run.x.capture_rect(g.x, g.y, 640, still_height);
}

// Where the part of the window on the screen differs from the picture at 1:1 in the window's
// top-left corner with black to the right and below it; "" when nowhere. The rows from the
// prompt down (the cursor blinks there, and keys are echoed) are not compared.
std::string misplaced(vorlix_run& run, const x_image& still) {
    const x_geometry g = run.x.geometry(run.window);
    const x_image shot = run.x.capture_window(run.window);
    if (shot.width == 0) return "nothing of the window " + describe(g) + " is on the screen";
    // capture_window keeps to the screen: its first pixel is this one of the window.
    const int from_x = std::max(0, -g.x), from_y = std::max(0, -g.y);
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const int wx = x + from_x, wy = y + from_y;
            uint32_t want = 0;
            if (wx < 640 && wy < still_height) {
                want = still.at(wx, wy);
            } else if (wx < 640 && wy < 400) {
                continue;
            }
            if (shot.at(x, y) != want) {
                return "window " + describe(g) + ", pixel " + std::to_string(wx) + "," +
                       std::to_string(wy) + " is " + std::to_string(shot.at(x, y)) + ", not " +
                       std::to_string(want);
            }
        }
    }
    return "";
}

bool placed_right(vorlix_run& run, const x_image& still, std::string& fault) {
    return x_session::wait_until(
        [&] {
            fault = misplaced(run, still);
            return fault.empty();
        },
        patience_ms, 50);
}

// No X error met, no line said: every size was one the program could take.
void expect_no_line(vorlix_run& run) {
    const std::string out = run.x.output(run.pid);
    EXPECT_EQ(out.find("vorlix:"), std::string::npos) << out;
    EXPECT_EQ(out.find("X Error"), std::string::npos) << out;
}

void expect_close_ends_with_0(vorlix_run& run) {
    ASSERT_TRUE(run.time_exit([&] { run.x.close_window(run.window); }, exit_bound_ms))
        << run.x.output(run.pid);
    EXPECT_EQ(run.exit_code, 0) << run.x.output(run.pid);
}

} // namespace

// A user dragging a corner, or a tiling manager: resizes 20 ms apart, smaller and larger than the
// picture and the screen, with keys typed between. Each must keep the program; at the end the
// picture sits in the window as it should and shows every key.
class e2e_window_size_storm : public ::testing::TestWithParam<bool> {};

TEST_P(e2e_window_size_storm, resizes_20_ms_apart_with_keys_between_keep_the_program) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start(GetParam())) << desk.failure;
    vorlix_run run(desk);
    start_in_a_window(run);
    const x_image still = still_rows(run);

    const std::pair<int, int> sizes[] = {{100, 50},  {1, 1},     {639, 399}, {2000, 1500},
                                         {300, 700}, {641, 401}, {40, 600},  {1280, 1024},
                                         {640, 1},   {1500, 300}};
    std::string typed;
    for (int i = 0; i < 150 && desk.x.running(run.pid); i++) {
        const auto& [width, height] = sizes[i % std::size(sizes)];
        resize(desk.x, run.window, width, height);
        if (i % 4 == 3) {
            const std::string key(1, static_cast<char>('a' + typed.size() % 26));
            run.type(key);
            typed += key;
        }
        usleep(20000);
    }
    ASSERT_TRUE(desk.x.running(run.pid)) << desk.x.output(run.pid);

    resize(desk.x, run.window, 800, 600);
    ASSERT_TRUE(
        x_session::wait_until([&] { return has_size(desk.x, run.window, 800, 600); }, patience_ms))
        << describe(desk.x.geometry(run.window));
    EXPECT_TRUE(run.wait_for_screen(start_screen_rows(typed))) << run.last.dump();
    std::string fault;
    EXPECT_TRUE(placed_right(run, still, fault)) << fault;
    expect_no_line(run);
    expect_close_ends_with_0(run);
}

INSTANTIATE_TEST_SUITE_P(, e2e_window_size_storm, ::testing::Values(true, false),
                         manager_case_name);

// Every size the server lets a window have, one after another (no manager: each is taken as
// asked): the top-left of the picture at 1:1 and black around it, also far beyond the screen
// (a window that large is drawn in its top-left 16384 x 16384). A key typed at each size is on
// the screen once the window shows the whole picture again.
TEST(e2e_window_size, every_size_from_1_x_1_to_beyond_the_screen_shows_the_picture_placed) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start(false)) << desk.failure;
    vorlix_run run(desk);
    start_in_a_window(run);
    const x_image still = still_rows(run);

    const std::pair<int, int> sizes[] = {{100, 50},    {1, 1},        {639, 399},   {641, 401},
                                         {1, 700},     {1280, 1024},  {2000, 1500}, {32767, 100},
                                         {100, 32767}, {32767, 32767}};
    std::string typed;
    for (const auto& [width, height] : sizes) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        resize(desk.x, run.window, width, height);
        ASSERT_TRUE(x_session::wait_until(
            [&] { return has_size(desk.x, run.window, width, height); }, patience_ms))
            << size << ": " << describe(desk.x.geometry(run.window));
        std::string fault;
        EXPECT_TRUE(placed_right(run, still, fault)) << size << ": " << fault;
        const std::string key(1, static_cast<char>('a' + typed.size()));
        run.type(key);
        typed += key;
        ASSERT_TRUE(desk.x.running(run.pid)) << size << ": " << desk.x.output(run.pid);
    }
    resize(desk.x, run.window, 640, 400);
    EXPECT_TRUE(run.wait_for_screen(start_screen_rows(typed))) << run.last.dump();
    expect_no_line(run);
    expect_close_ends_with_0(run);
}

// A size that another client (or a faulty manager) only says the window has: the program draws
// on for the size the window has, takes keys, takes the next real size, and Alt+Enter still goes
// to full screen.
class e2e_window_size_claimed : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(e2e_window_size_claimed, is_not_taken_for_the_window_size) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    start_in_a_window(run);
    const x_image still        = still_rows(run);
    const auto [width, height] = GetParam();

    claim_size(desk.x, run.window, width, height);
    run.type("E");
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows("E")))
        << run.last.dump() << desk.x.output(run.pid);
    std::string fault;
    EXPECT_TRUE(placed_right(run, still, fault)) << fault;
    EXPECT_TRUE(has_size(desk.x, run.window, 640, 400)) << describe(desk.x.geometry(run.window));

    resize(desk.x, run.window, 700, 450);
    ASSERT_TRUE(
        x_session::wait_until([&] { return has_size(desk.x, run.window, 700, 450); }, patience_ms))
        << describe(desk.x.geometry(run.window));
    EXPECT_TRUE(placed_right(run, still, fault)) << "the next real size: " << fault;

    claim_size(desk.x, run.window, width, height);
    run.key("alt+Return");
    run.mode = picture_mode::stretched;
    EXPECT_TRUE(x_session::wait_until(
        [&] { return has_size(desk.x, run.window, desk_width, desk_height); }, patience_ms))
        << describe(desk.x.geometry(run.window));
    run.type("x");
    EXPECT_TRUE(run.wait_for_screen(start_screen_rows("Ex")))
        << "full screen after a claimed size:\n"
        << run.last.dump();
    expect_no_line(run);
    expect_close_ends_with_0(run);
}

INSTANTIATE_TEST_SUITE_P(, e2e_window_size_claimed,
                         ::testing::Values(std::pair{32767, 32767}, std::pair{0, 0},
                                           std::pair{1, 1}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::to_string(info.param.first) + "_x_" +
                                    std::to_string(info.param.second);
                         });
