// Alt+Enter through the five display states: the window's geometry and where and how the
// 640 x 400 picture is drawn in it, read back from the screen.
#include <gtest/gtest.h>

#include <string>

#include "support/vorlix_e2e.h"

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

} // namespace

TEST(e2e_display, alt_enter_cycles_through_the_five_display_states) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure; // full screen, stretched and sharp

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
    EXPECT_EQ(blended_pixels(run.capture()), 0) << "the first state is sharp";
    for (const state& s : cycle) {
        run.key("alt+Return");
        run.mode    = s.mode;
        bool placed = x_session::wait_until(
            [&] {
                x_geometry g = run.x.geometry(run.window);
                return g.width == s.width && g.height == s.height;
            },
            patience_ms);
        x_geometry g = run.x.geometry(run.window);
        ASSERT_TRUE(placed) << s.name << ": " << g.width << "x" << g.height;
        if (s.mode != picture_mode::windowed) {
            EXPECT_EQ(g.x, 0) << s.name;
            EXPECT_EQ(g.y, 0) << s.name;
        }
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
