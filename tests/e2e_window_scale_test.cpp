// A window for a dense screen: the desktop's Xft.dpi (set with xrdb, as a desktop session does)
// or GDK_SCALE sizes the window at a whole scale of the frame, fitted to the screen; the
// picture is drawn with even, sharp cells; copying with the mouse and the way back from full
// screen follow the scale.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "screen/fonts.h"
#include "support/vorlix_e2e.h"

using namespace vorlix;

namespace {

// A screen wide enough for the frame twice over with a window manager's frame around it.
constexpr int screen_width  = 1920;
constexpr int screen_height = 1080;

bool start_wide_desk(vorlix_desk& desk) {
    fonts_fill_tables();
    if (!desk.x.start(screen_width, screen_height)) {
        desk.failure = desk.x.failure;
        return false;
    }
    desk.reset_lock_keys();
    return desk.failure.empty();
}

// Merges the resource lines into the server's RESOURCE_MANAGER as a desktop session does.
bool merge_resources(x_session& x, const std::string& lines) {
    char path[]  = "/tmp/vorlix_e2e_resources_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    std::ofstream(path) << lines;
    const pid_t pid = x.start_program({"xrdb", "-nocpp", "-merge", path});
    int code        = -1;
    const bool done = pid > 0 && x.wait_exit(pid, patience_ms, &code) && code == 0;
    unlink(path);
    return done;
}

// The size the program's window had when it was made, from the server's CreateNotify (the root
// window's substructure is watched from before the program starts).
struct creation_watch {
    x_session& x;
    explicit creation_watch(x_session& x) : x(x) {
        XSelectInput(x.display, DefaultRootWindow(x.display), SubstructureNotifyMask);
        XSync(x.display, False);
    }
    ~creation_watch() { XSelectInput(x.display, DefaultRootWindow(x.display), NoEventMask); }
    x_geometry created(unsigned long window) {
        x_geometry size{};
        XEvent e;
        while (XCheckTypedEvent(x.display, CreateNotify, &e)) {
            if (e.xcreatewindow.window == window) {
                size.width  = e.xcreatewindow.width;
                size.height = e.xcreatewindow.height;
            }
        }
        return size;
    }
};

// From full screen (the start) to the window: Alt+Enter through the four other states.
bool to_the_window(vorlix_run& run, int width, int height, x_geometry& g) {
    for (int i = 0; i < 4; i++) run.key("alt+Return");
    run.mode = picture_mode::windowed;
    return x_session::wait_until(
        [&] {
            g = run.x.geometry(run.window);
            return g.width == width && g.height == height;
        },
        patience_ms);
}

// Blocks of scale x scale pixels that are not all one colour; and the blocks with ink.
struct block_count {
    int uneven = 0, inked = 0;
};
block_count blocks(const x_image& shot, int scale) {
    block_count n;
    for (int y = 0; y + scale <= shot.height; y += scale) {
        for (int x = 0; x + scale <= shot.width; x += scale) {
            const uint32_t first = shot.at(x, y) & 0xFFFFFF;
            bool even            = true;
            for (int dy = 0; dy < scale; dy++)
                for (int dx = 0; dx < scale; dx++)
                    even = even && (shot.at(x + dx, y + dy) & 0xFFFFFF) == first;
            n.uneven += even ? 0 : 1;
            n.inked += first != 0 ? 1 : 0;
        }
    }
    return n;
}

std::string read_primary(x_session& x) {
    const pid_t pid = x.start_program({"xclip", "-o", "-selection", "primary"});
    int code        = -1;
    if (pid < 0 || !x.wait_exit(pid, patience_ms, &code)) return "(xclip did not end)";
    return code == 0 ? x.output(pid) : "(xclip failed: " + x.output(pid) + ")";
}

struct scale_case {
    const char* name;
    const char* resources; // merged with xrdb; "" for none
    const char* gdk_scale; // GDK_SCALE's value, or null for unset
    int scale;             // the window's scale the program should choose
};
// ctest's list names a case, not its bytes.
void PrintTo(const scale_case& c, std::ostream* out) {
    *out << c.name;
}

class e2e_window_scale : public ::testing::TestWithParam<scale_case> {};

} // namespace

// The window opens at the frame's size times the scale; full screen as ever; back in the window
// the size is the scaled one again, and every frame pixel is an even square of screen pixels.
TEST_P(e2e_window_scale, the_window_opens_and_returns_at_the_scaled_size_with_even_cells) {
    const scale_case& c = GetParam();
    vorlix_desk desk;
    ASSERT_TRUE(start_wide_desk(desk)) << desk.failure;
    if (*c.resources != '\0') {
        ASSERT_TRUE(merge_resources(desk.x, c.resources));
    }
    vorlix_run run(desk);
    if (c.gdk_scale != nullptr) run.environment.push_back(std::string("GDK_SCALE=") + c.gdk_scale);
    creation_watch watch(desk.x);
    ASSERT_TRUE(run.start()) << run.failure; // full screen: the scale does not change it
    const x_geometry opened = watch.created(run.window);
    EXPECT_EQ(opened.width, 640 * c.scale);
    EXPECT_EQ(opened.height, 400 * c.scale);

    x_geometry g;
    ASSERT_TRUE(to_the_window(run, 640 * c.scale, 400 * c.scale, g)) << g.width << "x" << g.height;
    run.window_scale = c.scale;
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows())) << run.last.dump();
    const block_count n = blocks(run.capture(), c.scale);
    EXPECT_EQ(n.uneven, 0);
    EXPECT_GT(n.inked, 1000) << "the start screen's letters";
}

INSTANTIATE_TEST_SUITE_P(
    , e2e_window_scale,
    ::testing::Values(scale_case{"dpi_192", "Xft.dpi: 192\n", nullptr, 2},
                      scale_case{"dpi_96", "Xft.dpi: 96\n", nullptr, 1},
                      scale_case{"gdk_scale_2_over_dpi_96", "Xft.dpi: 96\n", "2", 2},
                      scale_case{"gdk_scale_junk_leaves_dpi_192", "Xft.dpi: 192\n", "x", 2},
                      // 1920 x 1200 would not fit the 1080 rows: made smaller.
                      scale_case{"dpi_288_made_smaller", "Xft.dpi: 288\n", nullptr, 2}),
    [](const ::testing::TestParamInfo<scale_case>& info) { return info.param.name; });

// A drag over cells of a window at scale 2 copies the text of those cells: the pointer's window
// pixels map to cells through the picture's placement.
TEST(e2e_window_scale_copy, a_drag_over_cells_at_scale_2_copies_their_text) {
    vorlix_desk desk;
    ASSERT_TRUE(start_wide_desk(desk)) << desk.failure;
    ASSERT_TRUE(merge_resources(desk.x, "Xft.dpi: 192\n"));
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    x_geometry g;
    ASSERT_TRUE(to_the_window(run, 1280, 800, g)) << g.width << "x" << g.height;
    run.window_scale = 2;
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows())) << run.last.dump();

    // Row 4 (0-based 3) reads "Explorer": taken as frame pixels, its cells would lie on row 7.
    const screen_point from = run.at_cell(0, 3), to = run.at_cell(7, 3);
    desk.x.move_pointer(from.x, from.y);
    XTestFakeButtonEvent(desk.x.display, 1, True, CurrentTime);
    XSync(desk.x.display, False);
    desk.x.move_pointer((from.x + to.x) / 2, from.y);
    desk.x.move_pointer(to.x, to.y);
    XTestFakeButtonEvent(desk.x.display, 1, False, CurrentTime);
    XSync(desk.x.display, False);
    std::string copied;
    EXPECT_TRUE(x_session::wait_until([&] { return (copied = read_primary(desk.x)) == "Explorer"; },
                                      patience_ms, 100))
        << copied;
}
