// What a window manager knows of the window when the window first asks to be mapped, the
// moment it applies its rules (an openbox rule for the class Vorlix) and a task bar takes the
// name and icon: read by a window manager of the test's own at that map request.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/fake_window_manager.h"
#include "support/vorlix_e2e.h"
#include "support/x_properties.h"
#include "x11/window_icon.h"

using namespace vorlix;

TEST(e2e_identity, class_icon_name_and_process_are_there_at_the_first_map_request) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start(false)) << desk.failure;
    std::string failure;
    const pid_t manager = start_fake_window_manager(desk.x, 0, failure);
    ASSERT_GT(manager, 0) << failure;

    // Started in a deleted directory, the program keeps the title it is made with ("Untitled":
    // no statement runs while the error waits in its box), so each of these is written once, and
    // one written after the map request would be missing from the manager's list.
    vorlix_run run(desk);
    ASSERT_TRUE(run.start_window_only(true)) << run.failure;
    std::vector<std::string> at_request;
    ASSERT_TRUE(x_session::wait_until(
        [&] {
            at_request = properties_at_map_request(desk.x, manager, run.window);
            return !at_request.empty();
        },
        patience_ms))
        << desk.x.output(manager);
    for (const char* property : {"WM_CLASS", "_NET_WM_ICON", "_NET_WM_NAME", "_NET_WM_PID",
                                 "WM_NAME", "WM_NORMAL_HINTS"}) {
        EXPECT_NE(std::find(at_request.begin(), at_request.end(), property), at_request.end())
            << property << " was not there; there were: " << ::testing::PrintToString(at_request);
    }

    EXPECT_EQ(window_class(desk.x, run.window).class_name, "Vorlix");
    EXPECT_EQ(window_cardinals(desk.x, run.window, "_NET_WM_ICON"), window_icon_cardinals());
    EXPECT_EQ(window_cardinals(desk.x, run.window, "_NET_WM_PID"),
              std::vector<uint32_t>{static_cast<uint32_t>(run.pid)});
    EXPECT_EQ(desk.x.window_title(run.window), "Untitled"); // _NET_WM_NAME, UTF-8
    // It asks for its size, not for a place: a manager places it (and puts it back there when
    // it leaves full screen).
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(desk.x.display, run.window, &hints, &supplied));
    EXPECT_EQ(hints.flags & (USPosition | PPosition), 0) << "flags " << hints.flags;
    kill(manager, SIGKILL);
}
