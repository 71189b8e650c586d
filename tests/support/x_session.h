// A private X session for tests: an Xvfb server on a free display number, optionally the
// openbox window manager, the programs under test, and the means to look at and type into
// their windows.
//
// Typical use:
//
//     x_session x;
//     ASSERT_TRUE(x.start(1920, 1080)) << x.failure;           // Xvfb + openbox
//     pid_t p = x.start_vorlix({}, {"SOME_VARIABLE=1"});          // build/vorlix on it
//     unsigned long w = x.find_window(p, 5000);                   // its top-level client window
//     x.wait_until([&] { return x.geometry(w).width == 1920; }, 3000);
//     x_image shot = x.capture_window(w);                         // what the window shows
//     x.key("alt+Return");  x.type_text("Explorer\n");            // XTest keystrokes
//     x.close_window(w);                                          // as the title-bar close does
//     int code; ASSERT_TRUE(x.wait_exit(p, 2000, &code));
//
// Everything started through the session (the window manager too) is killed (SIGKILL) and
// reaped when it is destroyed; the server goes last. All calls are made from the test's thread.
// Pixels are 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/x_geometry.h"

struct _XDisplay;

namespace vorlix {

struct x_image {
    int width  = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // row-major, top row first, 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct x_session {
    std::string display_name;     // ":N" once started
    std::string failure;          // why start() or a start_* call failed
    _XDisplay* display = nullptr; // the test's own connection to the server

    x_session()                            = default;
    x_session(const x_session&)            = delete;
    x_session& operator=(const x_session&) = delete;
    ~x_session();

    // Starts Xvfb with one screen of width x height x depth (and GLX unless glx is false),
    // then openbox when window_manager is set, and waits until both answer (about 10 s at most).
    bool start(int width = 1920, int height = 1080, int depth = 24, bool window_manager = true,
               bool glx = true);
    // The same with a nested server (Xephyr inside an Xvfb of its own) whose screen size can
    // change, which Xvfb refuses: resize_screen then sets any size up to 1600 x 1200.
    bool start_resizable(int width, int height, bool window_manager);
    // The screen's size now (the root window's; Xlib's DisplayWidth keeps the size at opening).
    x_geometry screen();
    // Changes the screen size through RandR, as xrandr -s WxH does; false unless it took.
    bool resize_screen(int width, int height);
    // Starts openbox and waits until it manages the screen; ends it with the signal (SIGTERM
    // as a session ending it, SIGKILL as a crash) and waits until it is gone.
    bool start_window_manager();
    bool stop_window_manager(int signal_number);

    // Starts a program with DISPLAY set to this session, plus the given "NAME=value" entries.
    // Its stdout and stderr go to a file read by output(); prepare, when given, runs in the
    // child just before the program (to change its descriptors, limits or user). Returns the
    // pid, or -1.
    pid_t start_program(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {},
                        const std::function<void()>& prepare        = {});
#ifdef VORLIX_BINARY
    // build/vorlix with the given arguments (in test programs, which know its path).
    pid_t start_vorlix(const std::vector<std::string>& arguments   = {},
                       const std::vector<std::string>& environment = {}) {
        std::vector<std::string> argv{VORLIX_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return start_program(argv, environment);
    }
#endif
    // Forks; the child sets DISPLAY, redirects its output like start_program and runs body,
    // then ends with code 0 if body returns. Only for a test process without other threads.
    pid_t start_function(const std::function<void()>& body);

    // Ends the X server with the signal (SIGKILL, SIGTERM ...), as a crash or a shutdown of a
    // desktop would, and reaps it; its clients lose their connections. The test's own
    // connection is closed first, so nothing after this may talk to the server. False when it
    // had not ended after timeout_ms (it is then killed with SIGKILL).
    bool kill_server(int signal_number, int timeout_ms = 10000);

    std::string output(pid_t pid) const; // all the program has written so far
    bool running(pid_t pid);             // false once it has ended (it is then reaped)
    // Waits for the program to end; false on timeout. exit_code gets the code, or 128 + signal.
    bool wait_exit(pid_t pid, int timeout_ms, int* exit_code = nullptr);
    void kill_program(pid_t pid);

    // The top-level client window of a program: the one whose _NET_WM_PID is pid, or else the
    // only client window of the session not made by the window manager. 0 on timeout.
    unsigned long find_window(pid_t pid, int timeout_ms);
    bool window_exists(unsigned long window);
    x_geometry geometry(unsigned long window);
    std::string window_title(unsigned long window);

    // Screen captures (XGetImage on the root window, so what is really on the screen).
    x_image capture_screen();
    x_image capture_rect(int x, int y, int width, int height);
    x_image capture_window(unsigned long window); // the window's client area

    // Keyboard through XTest, to whichever window has the focus. A combo is keysym names
    // joined by '+', modifiers first: "a", "shift+Tab", "ctrl+alt+Delete", "Pause".
    void key(const std::string& combo);
    void key_press(const std::string& keysym_name);
    void key_release(const std::string& keysym_name);
    void type_text(const std::string& text); // printable ASCII and '\n' (Return)
    // Types the keysym on the key that has it in the server's layout now (read afresh, so a
    // layout set after the start counts), with Shift and AltGr as its level asks; false when
    // no key has it.
    bool type_keysym(const std::string& keysym_name);
    void focus(unsigned long window);
    // Waits until the window has the input focus and no client holds the keyboard grabbed
    // (a window manager grabs it while it cycles windows); false on timeout.
    bool wait_for_focus(unsigned long window, int timeout_ms);
    // Sends WM_DELETE_WINDOW, as a window manager does for the title-bar close button.
    void close_window(unsigned long window);
    void move_pointer(int x, int y);

    // Polls predicate every poll_ms until it holds or timeout_ms passed.
    static bool wait_until(const std::function<bool()>& predicate, int timeout_ms,
                           int poll_ms = 20);

  private:
    pid_t server_pid = -1;
    std::string server_log; // Xvfb's output, shown when the connection to it is lost
    // The Xvfb a nested server shows its screen on (start_resizable), with its output.
    pid_t host_pid = -1;
    std::string host_log;
    std::string host_display_name; // set while the nested server is started
    pid_t manager_pid = -1;
    struct program {
        pid_t pid;
        std::string output_path;
        bool ended;
        int status;
    };
    std::vector<program> programs;
    program* find_program(pid_t pid);
    const program* find_program(pid_t pid) const;
    pid_t launch(const std::function<void()>& in_child);
    bool start_server(int width, int height, int depth, bool glx);
    bool wait_for_window_manager();
};

} // namespace vorlix
