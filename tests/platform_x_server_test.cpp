// The process's watch over its X connections: a write to a connection the server has already
// closed must come back as an error (which Xlib turns into the one-line end), not end the
// process by the broken-pipe signal before anything is said; and an error the server reports
// is written once per kind, without ending anything.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/x_server.h"
#include "support/x_session.h"

using namespace vorlix;

TEST(x_server_watch, a_write_to_a_connection_the_server_closed_fails_with_epipe) {
    platform_watch_x_server();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    close(ends[1]); // the server's end goes away
    const char request[] = "request";
    errno                = 0;
    EXPECT_EQ(write(ends[0], request, sizeof request), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[0]);
}

TEST(x_error_rule, only_the_first_error_of_each_kind_is_reported) {
    x_error_kinds kinds;
    struct row {
        unsigned request, minor, code;
        bool first;
    } rows[] = {
        {130, 3, 2, true},                         // X_ShmPutImage, BadValue
        {130, 3, 2, false},                        // the same again
        {130, 1, 2, true},                         // another request of that extension
        {130, 3, 8, true},                         // the same request, another error
        {14, 0, 9, true},                          // X_GetGeometry, BadDrawable
        {14, 0, 9, false},  {255, 255, 255, true}, // the largest codes are a kind like any other
        {0, 0, 0, true},
    };
    for (const row& r : rows) {
        EXPECT_EQ(x_error_first_of_kind(kinds, r.request, r.minor, r.code), r.first)
            << r.request << "." << r.minor << " error " << r.code;
    }
}

// However many threads meet errors at once, each kind is reported once, and no more kinds than
// there is room for: a flood of new kinds cannot write without end.
TEST(x_error_rule, threads_meeting_errors_at_once_report_each_kind_once) {
    x_error_kinds kinds;
    constexpr int threads = 8, kinds_met = x_error_kinds_kept + 8;
    std::atomic<int> first[kinds_met] = {};
    std::vector<std::thread> meeting;
    for (int t = 0; t < threads; t++) {
        meeting.emplace_back([&] {
            for (int k = 0; k < kinds_met; k++) {
                if (x_error_first_of_kind(kinds, 128 + k, k, 2)) first[k]++;
            }
        });
    }
    for (std::thread& t : meeting) t.join();
    int reported = 0;
    for (int k = 0; k < kinds_met; k++) {
        EXPECT_LE(first[k].load(), 1) << "kind " << k;
        reported += first[k].load();
    }
    EXPECT_EQ(reported, x_error_kinds_kept);
}

// A process with the watch installed meets errors no trap keeps: it writes one line per kind and
// goes on (Xlib's own handler would end it with code 1 at the first); a trap keeps its errors.
TEST(x_error_rule, a_process_writes_one_line_per_kind_and_goes_on) {
    x_session x;
    ASSERT_TRUE(x.start(640, 480, 24, false, false)) << x.failure;
    const pid_t child = x.start_function([] {
        platform_watch_x_server();
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return;
        const Window missing = 0x3fffff0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        Window root = 0;
        int at_x = 0, at_y = 0;
        for (int i = 0; i < 3; i++) XMapWindow(d, missing);
        XGetGeometry(d, missing, &root, &at_x, &at_y, &w, &h, &border, &depth);
        XGetGeometry(d, missing, &root, &at_x, &at_y, &w, &h, &border, &depth);
        x_error_trap trap;
        platform_arm_x_error_trap(trap, d);
        XUnmapWindow(d, missing);
        const int kept = platform_disarm_x_error_trap(trap);
        XSync(d, False);
        std::printf("went on, the trap kept error %d\n", kept);
    });
    ASSERT_GT(child, 0);
    int code = -1;
    ASSERT_TRUE(x.wait_exit(child, 20000, &code));
    const std::string out = x.output(child);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("went on, the trap kept error 3\n"), std::string::npos) << out;
    auto count = [&](const std::string& line) {
        int n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("vorlix: the X server refused X_MapWindow (request 8): BadWindow (invalid "
                    "Window parameter); going on\n"),
              1)
        << out;
    EXPECT_EQ(count("vorlix: the X server refused X_GetGeometry (request 14): BadDrawable "
                    "(invalid Pixmap or Window parameter); going on\n"),
              1)
        << out;
    EXPECT_EQ(count("X_UnmapWindow"), 0) << out;
    EXPECT_EQ(count("X Error of failed request"), 0) << out;
}
