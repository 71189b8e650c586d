// The real window under Xvfb: a window host in a child process shows a test frame, and the
// screen is read back. Pixel-exact at 1:1 and at the nearest-neighbour stretches of full
// screen, bars outside the picture, the title, closing, the keys only the X hooks see, and the
// ways start-up can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/shared_flags.h"
#include "frames/frame_pass.h"
#include "frames/frame_pool.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "process/process_entry.h"
#include "render/renderer.h"
#include "render/window_requests.h"
#include "statements/window_title.h"
#include "support/x_session.h"
#include "x11/window_host.h"

using namespace vorlix;

namespace {

// The longest a wait for something the program must do goes on: it ends as soon as it holds,
// and a sanitizer build on a busy two-core machine can be very slow.
constexpr int patience_ms = 30000;

// Every pixel of the test frame has its own colour, so a screen pixel names the frame pixel
// it shows.
uint32_t pattern(int x, int y) {
    const uint32_t high = static_cast<uint32_t>((x >> 8) + 3 * (y >> 8));
    return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x80u | high << 4;
}
bool decode(uint32_t colour, int& x, int& y) {
    const uint32_t b = colour & 0xFF;
    if ((b & 0x80) == 0) return false;
    const int high = static_cast<int>((b & 0x7F) >> 4);
    x              = static_cast<int>((colour >> 16) & 0xFF) | (high % 3) << 8;
    y              = static_cast<int>((colour >> 8) & 0xFF) | (high / 3) << 8;
    return x < 640 && y < 400;
}

struct child_config {
    int32_t full_screen_method = -1;      // request_full_screen before the window opens
    const char* title          = nullptr; // set_window_title before the window opens
    const char* later_title    = nullptr; // set on SIGUSR2, once the window exists
    bool keys                  = false;   // report typed keys, Pause and Break
    double redisplay_rate      = 60.0;    // redisplay timer rate
    uint32_t later_frame       = 0;       // published as a one-colour frame, as later_title
    bool changes               = false;   // on SIGUSR1, mend the first frame in three changes
};
child_config config;

// The first frame of a changes child shows, inside these frame rectangles (x1, y1, x2, y2), the
// pattern of the neighbouring column; each change mends one of them, as the display thread's
// incremental frames do.
constexpr int32_t wrong_cells[3][4] = {{0, 0, 7, 15}, {320, 192, 327, 207}, {632, 384, 639, 399}};
std::atomic<int32_t> newest_slot{-1};
std::atomic<bool> changes_asked{false};
std::atomic<bool> later_asked{false};

uint32_t first_frame_colour(int x, int y) {
    if (config.changes) {
        for (const auto& r : wrong_cells)
            if (x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]) return pattern(x ^ 1, y);
    }
    return pattern(x, y);
}

// Publishes the newest frame with one wrong cell mended, naming it as the changed rectangle.
void publish_mended(const int32_t (&r)[4]) {
    const int32_t base = newest_slot.load();
    const int32_t slot = frame_pool_reserve(base);
    software_frame& f  = frame_pool[slot];
    if (f.pixels == nullptr) {
        f.pixels   = static_cast<uint32_t*>(std::malloc(640 * 400 * 4));
        f.capacity = 640 * 400 * 4;
    }
    f.width  = 640;
    f.height = 400;
    std::memcpy(f.pixels, frame_pool[base].pixels, 640 * 400 * 4);
    for (int y = r[1]; y <= r[3]; y++)
        for (int x = r[0]; x <= r[2]; x++) f.pixels[y * 640 + x] = pattern(x, y);
    f.base_serial    = frame_pool[base].serial.load();
    f.changed_left   = r[0];
    f.changed_top    = r[1];
    f.changed_right  = r[2];
    f.changed_bottom = r[3];
    frame_pool_publish(slot);
    newest_slot.store(slot);
}

string_desc borrowed(const char* text) {
    string_desc s{};
    s.text        = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    s.length      = static_cast<int32_t>(std::strlen(text));
    s.is_borrowed = 1;
    return s;
}

void publish_frame(uint32_t (*colour)(int x, int y)) {
    const int32_t slot = frame_pool_reserve(-1);
    software_frame& f  = frame_pool[slot];
    if (!f.pixels) f.pixels = static_cast<uint32_t*>(std::malloc(640 * 400 * 4));
    f.capacity = 640 * 400 * 4;
    f.width    = 640;
    f.height   = 400;
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 640; x++) f.pixels[y * 640 + x] = colour(x, y);
    f.base_serial = 0;
    frame_pool_publish(slot);
    newest_slot.store(slot);
}

// Stands in for the program and display threads: reports what the test looks for.
void watcher() {
    uint32_t close_seen_at = 0;
    bool reported_break    = false;
    int paused             = 0;
    int scroll             = 0;
    for (;;) {
        platform_sleep_ms(5);
        const uint32_t now = platform_clock_ms();
        if ((exit_request_bits.load() & 1) && close_seen_at == 0) {
            std::printf("exit request\n");
            std::fflush(stdout);
            close_seen_at = now;
        }
        if (close_seen_at != 0 && now - close_seen_at > 700) platform_exit_process(0);
        if (changes_asked.exchange(false)) {
            for (const auto& r : wrong_cells) {
                const int64_t before = presents.load();
                publish_mended(r);
                while (presents.load() == before) platform_sleep_ms(1);
            }
            std::printf("changes presented, %lld in part\n",
                        static_cast<long long>(partial_presents.load()));
            std::fflush(stdout);
        }
        // Asked for once the test has seen the window as it was first.
        if (window_created.load() && later_asked.exchange(false)) {
            if (config.later_title) {
                string_desc s = borrowed(config.later_title);
                set_window_title(&s);
            }
            if (config.later_frame) {
                // As the display thread does: publish, then wake the window thread.
                publish_frame([](int, int) { return config.later_frame; });
                if (void (*notify)() = frame_ready_notify.load()) notify();
                std::printf("published\n");
                std::fflush(stdout);
            }
        }
        if (!config.keys) continue;
        uint8_t key[2];
        while (bios_key_buffer_take(key) > 0) std::printf("key %d %d\n", key[0], key[1]);
        if ((program_paused.load() & 1) != paused) {
            paused = program_paused.load() & 1;
            std::printf("paused %d\n", paused);
        }
        int scroll_now;
        {
            keyboard_lock lock;
            scroll_now = key_is_down(key_code_scroll_lock_on);
        }
        if (scroll_now != scroll) {
            scroll = scroll_now;
            std::printf("scroll %d\n", scroll);
        }
        if (exit_requested.load() && !reported_break) {
            std::printf("exit requested\n");
            reported_break = true;
        }
        std::fflush(stdout);
    }
}

// The program's own start-up, with the watcher in place of its three threads.
[[noreturn]] void run_window_host() {
    static char name[]  = "vorlix";
    static char* argv[] = {name, nullptr};
    prepare_process(1, argv);
    renderer_set_redisplay_rate(config.redisplay_rate);
    publish_frame(first_frame_colour);
    signal(SIGUSR1, [](int) { changes_asked.store(true); });
    signal(SIGUSR2, [](int) { later_asked.store(true); });
    if (config.full_screen_method >= 0) request_full_screen(config.full_screen_method, 0);
    if (config.title) {
        static string_desc s = borrowed(config.title);
        set_window_title(&s);
    }
    platform_start_thread(watcher);
    window_may_open.store(1);
    window_host_run(1, argv);
}

pid_t start_child(x_session& x, const child_config& c) {
    config = c;
    return x.start_function([] { run_window_host(); });
}

// The frame pixel a screen pixel at `at` shows when [first, first + size) shows the frame's
// `frame_size` pixels; -1 when the pixel centre lies too near a texel edge to say.
int nearest_texel(int at, int first, int size, int frame_size) {
    const double u1 = 0.01 / frame_size, u2 = (frame_size - 0.01) / frame_size;
    const double u = u1 + (at - first + 0.5) / size * (u2 - u1);
    const double t = u * frame_size;
    if (std::fabs(t - std::round(t)) < 1e-3) return -1;
    return static_cast<int>(std::floor(t));
}

// Compares a screen capture with the frame as the picture rectangle should show it; black
// outside. Returns the first difference, or "" when all agree.
std::string compare_picture(const x_image& shot, int left, int top, int width, int height) {
    for (int sy = 0; sy < shot.height; sy++) {
        const int ty = nearest_texel(sy, top, height, 400);
        for (int sx = 0; sx < shot.width; sx++) {
            const uint32_t got = shot.at(sx, sy);
            const bool inside  = sx >= left && sx < left + width && sy >= top && sy < top + height;
            if (!inside) {
                if (got != 0)
                    return "not black at " + std::to_string(sx) + "," + std::to_string(sy);
                continue;
            }
            const int tx = nearest_texel(sx, left, width, 640);
            int x = 0, y = 0;
            if (!decode(got, x, y)) {
                return "no frame pixel at " + std::to_string(sx) + "," + std::to_string(sy);
            }
            if ((tx >= 0 && x != tx) || (ty >= 0 && y != ty)) {
                return "screen " + std::to_string(sx) + "," + std::to_string(sy) + " shows " +
                       std::to_string(x) + "," + std::to_string(y) + " instead of " +
                       std::to_string(tx) + "," + std::to_string(ty);
            }
        }
    }
    return "";
}

struct window_fixture : ::testing::Test {
    x_session x;
    void SetUp() override { ASSERT_TRUE(x.start(1920, 1080)) << x.failure; }
    pid_t start(const child_config& c) { return shown_by = start_child(x, c); }

    // Waits until the window's client area shows the frame as expected.
    pid_t shown_by = -1; // the child whose output a failure shows
    void expect_picture(unsigned long w, int width, int height, int left, int top, int pw, int ph) {
        std::string last = "window never had the size";
        bool ok          = x_session::wait_until(
            [&] {
                x_geometry g = x.geometry(w);
                if (g.width != width || g.height != height || !g.viewable) return false;
                last = compare_picture(x.capture_window(w), left, top, pw, ph);
                return last.empty();
            },
            patience_ms, 50);
        EXPECT_TRUE(ok) << last << " (" << x.geometry(w).width << "x" << x.geometry(w).height
                        << ")\n"
                        << x.output(shown_by);
    }
};

} // namespace

TEST(display_modes, plain_double_buffered_rgba_even_where_more_is_offered) {
    struct row {
        uint32_t possible_from; // modes with this value or less are possible
        uint32_t chosen;
    } rows[] = {{146, 2}, {2, 2}, {1, 0}};
    static uint32_t limit;
    for (const row& r : rows) {
        limit = r.possible_from;
        EXPECT_EQ(choose_display_mode([](uint32_t mode) { return mode <= limit; }), r.chosen);
    }
}

TEST_F(window_fixture, the_window_shows_the_frame_pixel_for_pixel) {
    pid_t p         = start({-1, "Vorlix complete supra_DE"});
    unsigned long w = x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << x.output(p);
    expect_picture(w, 640, 400, 0, 0, 640, 400);
    EXPECT_EQ(x.window_title(w), "Vorlix complete supra_DE");
}

TEST_F(window_fixture, full_screen_stretches_by_nearest_neighbour) {
    pid_t p         = start({0});
    unsigned long w = x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << x.output(p);
    expect_picture(w, 1920, 1080, 0, 0, 1920, 1080);
    EXPECT_EQ(x.geometry(w).x, 0);
    EXPECT_EQ(x.geometry(w).y, 0);
}

TEST_F(window_fixture, kept_aspect_has_black_bars_beside_the_whole_picture) {
    pid_t p         = start({3});
    unsigned long w = x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << x.output(p);
    expect_picture(w, 1920, 1080, 96, 0, 1728, 1080);
    x_image column = x.capture_rect(96, 0, 1, 1080);
    int fx = 0, fy = 0;
    ASSERT_TRUE(decode(column.at(0, 540), fx, fy)) << "the picture's first column is not a bar";
    EXPECT_EQ(fx, 0);
}

// A frame built on the one on screen is presented only where it changed; the window must
// end up showing exactly the frame, at 1:1 and stretched.
TEST_F(window_fixture, changes_presented_in_part_leave_the_whole_frame_on_screen) {
    struct row {
        int32_t method; // full-screen request, -1 none
        int width, height, left, top, picture_width, picture_height;
    } rows[] = {
        {-1, 640, 400, 0, 0, 640, 400},
        {0, 1920, 1080, 0, 0, 1920, 1080},
        {3, 1920, 1080, 96, 0, 1728, 1080},
    };
    for (const row& t : rows) {
        child_config c;
        c.full_screen_method = t.method;
        c.changes            = true;
        pid_t p              = start(c);
        unsigned long w      = x.find_window(p, patience_ms);
        ASSERT_NE(w, 0u) << x.output(p);
        ASSERT_TRUE(x_session::wait_until(
            [&] {
                x_geometry g = x.geometry(w);
                return g.viewable && g.width == t.width && g.height == t.height;
            },
            patience_ms));
        platform_sleep_ms(500); // the draw after the last reshape
        EXPECT_NE(
            compare_picture(x.capture_window(w), t.left, t.top, t.picture_width, t.picture_height),
            "")
            << "the first frame shows its wrong cells";
        kill(p, SIGUSR1);
        ASSERT_TRUE(x_session::wait_until(
            [&] { return x.output(p).find("changes presented") != std::string::npos; },
            patience_ms))
            << x.output(p);
        EXPECT_NE(x.output(p).find("changes presented, 3 in part"), std::string::npos)
            << x.output(p);
        expect_picture(w, t.width, t.height, t.left, t.top, t.picture_width, t.picture_height);
        x.kill_program(p);
    }
}

TEST_F(window_fixture, closing_asks_to_end_and_the_window_stays_until_the_process_ends) {
    pid_t p         = start({});
    unsigned long w = x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << x.output(p);
    expect_picture(w, 640, 400, 0, 0, 640, 400);
    x.close_window(w);
    ASSERT_TRUE(x_session::wait_until(
        [&] { return x.output(p).find("exit request") != std::string::npos; }, patience_ms));
    platform_sleep_ms(300);
    EXPECT_TRUE(x.running(p));
    EXPECT_TRUE(x.window_exists(w)) << "the window must not be destroyed by the close request";
    EXPECT_EQ(compare_picture(x.capture_window(w), 0, 0, 640, 400), "");
    int code = -1;
    ASSERT_TRUE(x.wait_exit(p, patience_ms, &code));
    EXPECT_EQ(code, 0);
}

// With the redisplay timer at one request in five seconds, only the display thread's wake-up
// can bring a new frame to the screen within a second.
TEST_F(window_fixture, a_published_frame_is_drawn_without_waiting_for_the_timer) {
    child_config c;
    c.redisplay_rate = 0.2;
    c.later_frame    = 0xFF00AA00;
    pid_t p          = start(c);
    unsigned long w  = x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << x.output(p);
    expect_picture(w, 640, 400, 0, 0, 640, 400);
    kill(p, SIGUSR2);
    ASSERT_TRUE(x_session::wait_until(
        [&] { return x.output(p).find("published") != std::string::npos; }, patience_ms));
    EXPECT_TRUE(x_session::wait_until(
        [&] {
            return x.capture_rect(x.geometry(w).x + 320, x.geometry(w).y + 200, 1, 1).at(0, 0) ==
                   0x00AA00;
        },
        1000, 10));
}

TEST_F(window_fixture, untitled_until_the_program_sets_a_title) {
    pid_t p         = start({-1, nullptr, "Later title"});
    unsigned long w = x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << x.output(p);
    EXPECT_EQ(x.window_title(w), "Untitled");
    kill(p, SIGUSR2);
    EXPECT_TRUE(
        x_session::wait_until([&] { return x.window_title(w) == "Later title"; }, patience_ms));
}

// A child that reports the keys it gets, its window shown and with the focus.
void start_reporting_keys(window_fixture& f, pid_t& p, unsigned long& w) {
    p = f.start({-1, nullptr, nullptr, true});
    w = f.x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << f.x.output(p);
    f.expect_picture(w, 640, 400, 0, 0, 640, 400);
    f.x.focus(w);
    ASSERT_TRUE(f.x.wait_for_focus(w, patience_ms));
}

// Keys that freeglut alone gets wrong or never reports.
TEST_F(window_fixture, keys_the_window_layer_must_deliver_itself) {
    pid_t p         = -1;
    unsigned long w = 0;
    ASSERT_NO_FATAL_FAILURE(start_reporting_keys(*this, p, w));

    struct step {
        const char* keys;
        const char* reported;
    } steps[] = {
        {"a", "key 97 30\n"},
        {"shift+Tab", "key 0 15\n"},
        {"ctrl+Return", "key 10 28\n"},
        {"ctrl+BackSpace", "key 0 147\n"},
        {"ctrl+Tab", "key 0 148\n"},
        {"ctrl+m", "key 13 50\n"},
        {"alt+Tab", ""}, // the window manager takes it, and the Alt release with it
        {"a", "key 97 30\n"},
        {"Pause", "paused 1\n"},
        {"b", "paused 0\n"},
        {"Scroll_Lock", "scroll 1\n"},
        {"ctrl+Pause", "exit requested\n"},
    };
    std::string expected;
    for (const step& s : steps) {
        expected += s.reported;
        if (std::string(s.keys) != "alt+Tab") {
            x.key(s.keys);
        } else {
            // Held as a person would: the window manager starts cycling on Tab and ends on
            // the Alt release, which it keeps. Another Alt tap ends a cycle that missed it.
            x.key_press("Alt_L");
            x.key_press("Tab");
            platform_sleep_ms(50);
            x.key_release("Tab");
            platform_sleep_ms(50);
            x.key_release("Alt_L");
            for (int attempt = 0; attempt < 5 && !x.wait_for_focus(w, 500); attempt++) {
                x.key("Alt_L");
                x.focus(w);
            }
            ASSERT_TRUE(x.wait_for_focus(w, patience_ms));
        }
        bool arrived = x_session::wait_until([&] { return x.output(p) == expected; }, patience_ms);
        ASSERT_TRUE(arrived) << "after " << s.keys << ":\n" << x.output(p);
    }
}

// On the German layout: dead keys compose, and Ctrl with § or ¶ types § or ¶ with no scan
// code, as they are typed without Ctrl (not Ctrl+U or Ctrl+T).
TEST_F(window_fixture, keys_of_a_german_layout) {
    const pid_t layout = x.start_program({"setxkbmap", "de"});
    int layout_exit    = -1;
    ASSERT_TRUE(x.wait_exit(layout, patience_ms, &layout_exit)) << "setxkbmap hangs";
    ASSERT_EQ(layout_exit, 0) << x.output(layout);
    pid_t p         = -1;
    unsigned long w = 0;
    ASSERT_NO_FATAL_FAILURE(start_reporting_keys(*this, p, w));

    struct step {
        std::vector<const char*> keysyms; // each typed with Shift or AltGr as the layout has it
        bool ctrl;                        // with Ctrl held
        const char* reported;
    } steps[] = {
        {{"dead_circumflex", "a"}, false, "key 131 0\n"},
        {{"dead_circumflex", "q"}, false, "key 94 7\nkey 113 16\n"},
        {{"section"}, true, "key 21 0\n"}, // Ctrl+Shift+3
        {{"paragraph"}, true, "key 20 0\n"},
    };
    std::string expected;
    for (const step& s : steps) {
        expected += s.reported;
        if (s.ctrl) x.key_press("Control_L");
        for (const char* keysym : s.keysyms) {
            ASSERT_TRUE(x.type_keysym(keysym)) << "the layout has no key for " << keysym;
        }
        if (s.ctrl) x.key_release("Control_L");
        bool arrived = x_session::wait_until([&] { return x.output(p) == expected; }, patience_ms);
        ASSERT_TRUE(arrived) << "after " << s.keysyms.front() << ":\n" << x.output(p);
    }
}

namespace {
[[noreturn]] void open_bare_window() {
    static char name[]  = "vorlix";
    static char* argv[] = {name, nullptr};
    window_may_open.store(1);
    window_host_run(1, argv);
}
} // namespace

// The program itself, before any thread starts: one line on stderr that names it and the
// cause, and exit code 1.
TEST(window_start, each_display_problem_is_one_line_and_code_1) {
    x_session no_glx;
    ASSERT_TRUE(no_glx.start(640, 480, 24, false, false)) << no_glx.failure;
    x_session none; // never started: its programs get an empty DISPLAY
    struct display_case {
        const char* name;
        x_session& session;
        std::vector<std::string> argv;
        std::vector<std::string> environment;
        std::string line;
    };
    const display_case cases[] = {
        {"DISPLAY unset",
         none,
         {"env", "-u", "DISPLAY", VORLIX_BINARY},
         {},
         "vorlix: DISPLAY is not set: start it inside an X session, or under Xvfb\n"},
        {"DISPLAY empty",
         none,
         {VORLIX_BINARY},
         {},
         "vorlix: DISPLAY is not set: start it inside an X session, or under Xvfb\n"},
        {"no server on the display",
         none,
         {VORLIX_BINARY},
         {"DISPLAY=:64999"},
         "vorlix: cannot open the X display :64999\n"},
        {"a server without GLX",
         no_glx,
         {VORLIX_BINARY},
         {},
         "vorlix: the X display " + no_glx.display_name + " has no OpenGL (no GLX extension)\n"},
    };
    for (const display_case& c : cases) {
        pid_t p  = c.session.start_program(c.argv, c.environment);
        int code = -1;
        ASSERT_TRUE(c.session.wait_exit(p, 10000, &code)) << c.name;
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_EQ(c.session.output(p), c.line) << c.name;
    }
}

// Without the program's check first, freeglut finds the problem: its words, on one line.
TEST(window_start, freeglut_s_own_fatal_errors_are_one_line_and_code_1) {
    x_session x;
    ASSERT_TRUE(x.start(640, 480, 24, false, false)) << x.failure;
    pid_t p  = x.start_function([] { open_bare_window(); });
    int code = -1;
    ASSERT_TRUE(x.wait_exit(p, 10000, &code));
    EXPECT_EQ(code, 1);
    const std::string out = x.output(p);
    EXPECT_EQ(out.rfind("vorlix: freeglut: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// The whole program: it asks for full screen at once, Alt+Enter walks through the display
// states back to the 640 x 400 window, both show the same frame, and closing ends it with 0.
TEST_F(window_fixture, the_program_starts_full_screen_and_alt_enter_returns_to_the_window) {
    pid_t p         = x.start_vorlix();
    unsigned long w = x.find_window(p, patience_ms);
    ASSERT_NE(w, 0u) << x.output(p);
    EXPECT_EQ(x.window_title(w), "Vorlix complete supra_DE");

    // Full screen, stretched, once the menu is printed (the picture stops changing).
    x_image full;
    ASSERT_TRUE(x_session::wait_until(
        [&] {
            x_geometry g = x.geometry(w);
            if (g.width != 1920 || g.height != 1080) return false;
            x_image now = x.capture_window(w);
            bool same   = now.pixels == full.pixels;
            full        = now;
            return same && std::count(now.pixels.begin(), now.pixels.end(), 0u) <
                               static_cast<long>(now.pixels.size());
        },
        patience_ms, 300));

    ASSERT_TRUE(x.wait_for_focus(w, patience_ms));
    for (int press = 0; press < 4; press++) x.key("alt+Return");
    ASSERT_TRUE(x_session::wait_until(
        [&] { return x.geometry(w).width == 640 && x.geometry(w).height == 400; }, patience_ms));
    // The first draws after a resize may still be on their way: the picture must hold still.
    x_image window;
    ASSERT_TRUE(x_session::wait_until(
        [&] {
            x_image now = x.capture_window(w);
            bool same   = now.pixels == window.pixels;
            window      = now;
            return same && window.width == 640 && window.height == 400 &&
                   std::count(window.pixels.begin(), window.pixels.end(), 0u) < 640 * 400;
        },
        patience_ms, 300));

    // Every screen pixel of the stretched picture is its nearest frame pixel, except in the
    // text row of the blinking cursor: row 8, the prompt (frame rows 112-127).
    int compared = 0;
    for (int sy = 0; sy < 1080; sy++) {
        const int fy = nearest_texel(sy, 0, 1080, 400);
        if (fy < 0 || (fy >= 112 && fy < 128)) continue;
        for (int sx = 0; sx < 1920; sx++) {
            const int fx = nearest_texel(sx, 0, 1920, 640);
            if (fx < 0) continue;
            ASSERT_EQ(full.at(sx, sy), window.at(fx, fy)) << sx << "," << sy;
            compared++;
        }
    }
    EXPECT_GT(compared, 1900000);

    x.close_window(w);
    int code = -1;
    ASSERT_TRUE(x.wait_exit(p, patience_ms, &code)) << x.output(p);
    EXPECT_EQ(code, 0);
}
