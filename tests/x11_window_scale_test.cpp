// The window's scale on a dense screen: GDK_SCALE (junk included), Xft.dpi as a resource
// database's text has it, and the screen the window must fit.
#include <gtest/gtest.h>

#include <string>

#include "x11/window_scale.h"

using namespace vorlix;

// Runs a table of settings through window_scale_for and checks the whole-number scale it returns.
// The rows expect a valid GDK_SCALE to beat the dpi, a junk one to fall through to it, and 1 when
// neither gives a usable value. Whatever was asked for is then lowered until the scaled frame fits
// the screen, but never below 1. Rows are independent, so new ones can go anywhere in the table.
TEST(window_scale, gdk_scale_then_xft_dpi_then_one_fitted_to_the_screen) {
    struct row {
        const char* why;
        // Kept as text so that malformed values can be tested. A number too big for 64 bits still
        // counts as a request for a large scale, not as junk: that row expects 5, the screen's
        // limit, rather than 1.
        const char* gdk_scale; // null: unset
        // The dpi is divided by 96 and rounded to the nearest whole number: 143 / 96 is about 1.49
        // and gives 1, while 144 / 96 is 1.5 and gives 2.
        const char* resources; // null: no RESOURCE_MANAGER
        int32_t screen_width, screen_height;
        int32_t want;
    } rows[] = {
        {"nothing set", nullptr, nullptr, 3840, 2160, 1},
        {"96 dpi", nullptr, "Xft.dpi:\t96\n", 3840, 2160, 1},
        {"143 dpi rounds down", nullptr, "Xft.dpi:\t143\n", 3840, 2160, 1},
        {"144 dpi rounds up", nullptr, "Xft.dpi:\t144\n", 3840, 2160, 2},
        {"192 dpi", nullptr, "Xft.dpi:\t192\n", 3840, 2160, 2},
        {"288 dpi", nullptr, "Xft.dpi:\t288\n", 3840, 2160, 3},
        {"a fraction", nullptr, "Xft.dpi: 191.5\n", 3840, 2160, 2},
        {"among other resources", nullptr,
         "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 3840, 2160, 2},
        {"a wildcard matches", nullptr, "*dpi:\t192\n", 3840, 2160, 2},
        {"another program's dpi does not", nullptr, "XTerm.dpi:\t192\n", 3840, 2160, 1},
        {"a comment line", nullptr, "! Xft.dpi: 192\n", 3840, 2160, 1},
        {"junk dpi", nullptr, "Xft.dpi:\thigh\n", 3840, 2160, 1},
        {"dpi with junk after it", nullptr, "Xft.dpi:\t192dpi\n", 3840, 2160, 1},
        {"negative dpi", nullptr, "Xft.dpi:\t-192\n", 3840, 2160, 1},
        {"zero dpi", nullptr, "Xft.dpi:\t0\n", 3840, 2160, 1},
        {"an empty database", nullptr, "", 3840, 2160, 1},
        {"GDK_SCALE wins over 96 dpi", "2", "Xft.dpi:\t96\n", 3840, 2160, 2},
        {"GDK_SCALE wins over 288 dpi", "1", "Xft.dpi:\t288\n", 3840, 2160, 1},
        {"GDK_SCALE without resources", "3", nullptr, 3840, 2160, 3},
        {"GDK_SCALE 0 is junk", "0", "Xft.dpi:\t192\n", 3840, 2160, 2},
        {"GDK_SCALE fractional is junk", "1.5", "Xft.dpi:\t192\n", 3840, 2160, 2},
        {"GDK_SCALE negative is junk", "-2", nullptr, 3840, 2160, 1},
        {"GDK_SCALE signed is junk", "+2", nullptr, 3840, 2160, 1},
        {"GDK_SCALE with a space is junk", "2 ", nullptr, 3840, 2160, 1},
        {"GDK_SCALE empty is junk", "", "Xft.dpi:\t192\n", 3840, 2160, 2},
        {"GDK_SCALE words are junk", "big", "Xft.dpi:\t288\n", 3840, 2160, 3},
        // The window must fit the screen: the largest whole scale that does.
        {"2 fits 1280 x 800 exactly", nullptr, "Xft.dpi:\t192\n", 1280, 800, 2},
        {"2 is too wide for 1279", nullptr, "Xft.dpi:\t192\n", 1279, 1024, 1},
        {"2 is too tall for 799", nullptr, "Xft.dpi:\t192\n", 1600, 799, 1},
        {"3 on 1280 x 1024 becomes 2", nullptr, "Xft.dpi:\t288\n", 1280, 1024, 2},
        {"3 on 1920 x 1080 becomes 2", nullptr, "Xft.dpi:\t288\n", 1920, 1080, 2},
        {"3 fits 1920 x 1200", nullptr, "Xft.dpi:\t288\n", 1920, 1200, 3},
        {"a huge GDK_SCALE fits the screen", "99999999999999999999", nullptr, 3840, 2160, 5},
        {"a huge dpi fits the screen", nullptr, "Xft.dpi:\t1e300\n", 3840, 2160, 5},
        {"a screen smaller than the frame stays at 1", "2", nullptr, 320, 200, 1},
        {"an unknown screen size stays at 1", "2", nullptr, 0, 0, 1},
    };
    for (const row& t : rows) {
        // Value-initialised for each row, so a field the loop doesn't set is zero or null rather
        // than indeterminate.
        window_scale_inputs in{};
        in.gdk_scale     = t.gdk_scale;
        in.resources     = t.resources;
        in.screen_width  = t.screen_width;
        in.screen_height = t.screen_height;
        // The fit rows depend on this 640 x 400 frame. On 3840 x 2160 the width allows 6 and the
        // height 5, so huge requests end at 5; changing either number means recomputing those
        // rows.
        in.frame_width   = 640;
        in.frame_height  = 400;
        // EXPECT_EQ lets the loop carry on after a mismatch, and the label tells which row failed,
        // since they all report this same line.
        EXPECT_EQ(window_scale_for(in), t.want) << t.why;
    }
}
