/*
 * Runs a private X server as a child process, starts programs on it, feeds them synthetic keys and
 * pointer moves through XTest, and reads windows, titles and pixels back. start() must come first:
 * it brings up the server and opens the connection in display that the window, input and capture
 * calls use, then starts the window manager if asked. The other child processes go through
 * launch(), which records each in programs; running() reaps them once and keeps the status there
 * for wait_exit(), kill_program() and the destructor. Waits for windows, focus and process ends
 * poll through wait_until(). For a resizable screen, a first server is set aside as the host and a
 * second one is nested in it.
 */
#include "support/x_session.h"

#include "support/x_properties.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorlix {

namespace {

// Windows come and go while the tree is walked; their errors are not the test's business.
int ignore_x_errors(Display*, XErrorEvent*) {
    // Xlib ignores this value. With errors swallowed, a failed request shows only in what the call
    // itself returns, so callers have to test that.
    return 0;
}

// Global because Xlib hands the I/O error handler nothing but the Display. In a nested session the
// second start overwrites it, so it then names the inner server's log.
std::string server_log_path; // Xvfb's output of the session started last

// Xlib ends the process when the server goes away; say so, with what the server said.
int server_lost(Display* d) {
    std::fprintf(stderr, "x_session: lost the connection to X server %s\n", DisplayString(d));
    std::ifstream log(server_log_path);
    std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    std::fflush(stderr);
    // _exit skips destructors and atexit handlers, which could otherwise use the dead connection
    // again.
    _exit(1);
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// False creates the atom when no client has used the name yet, so a wait can start before the
// program that sets the property is up.
Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// A window without properties, or one that is already gone, gives a null list and a count of 0, so
// the answer is false.
bool has_property(Display* d, Window w, Atom property) {
    int count      = 0;
    Atom* existing = XListProperties(d, w, &count);
    bool found     = false;
    for (int i = 0; i < count; i++) found = found || existing[i] == property;
    if (existing) XFree(existing);
    return found;
}

// Depth first: a window comes before its own descendants, and w itself is not added. A window that
// vanished during the walk fails XQueryTree and just contributes no children.
void collect_windows(Display* d, Window w, std::vector<Window>& out) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; i++) {
        out.push_back(children[i]);
        collect_windows(d, children[i], out);
    }
    if (children) XFree(children);
}

// "ctrl+shift+a" gives three parts, and empty text gives none. A separator at the very end adds no
// empty part, so "a+" gives just "a"; the plus key therefore has to be written by its keysym name,
// "plus".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

} // namespace

// Takes things down from the inside out: programs first, then the server they are connected to,
// then the host server that a nested one draws on. Each child is waited for, so no zombie stays
// behind in the test process.
x_session::~x_session() {
    for (program& p : programs) {
        // An ended program has been reaped already and its pid may belong to another process by
        // now, so it must not be signalled.
        if (!p.ended) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, nullptr, 0);
        }
        unlink(p.output_path.c_str());
    }
    kill_server(SIGTERM, 2000);
    if (display) XCloseDisplay(display); // a session whose server was never started
    if (!server_log.empty()) unlink(server_log.c_str());
    if (host_pid > 0) {
        kill(host_pid, SIGKILL);
        waitpid(host_pid, nullptr, 0);
    }
    if (!host_log.empty()) unlink(host_log.c_str());
}

// Makes one attempt to start a server and connect to it. The child becomes the server and reports
// the display number it chose through a pipe. On success server_pid, display_name, server_log and
// display are set; after a failed attempt the child is reaped and its log deleted, so start() can
// simply call this again.
bool x_session::start_server(int width, int height, int depth, bool glx) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    char log_path[] = "/tmp/vorlix_xvfb_log_XXXXXX";
    int log         = mkstemp(log_path);
    server_log_path = log_path;
    server_pid      = fork();
    if (server_pid == 0) {
        close(fds[0]);
        dup2(log, 1);
        dup2(log, 2);
        // The pipe's write end has no close-on-exec flag, so it stays open in the server under
        // this same number.
        const std::string fd = std::to_string(fds[1]);
        const std::string screen =
            std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        // A host name is set only while start_resizable() starts its second server; that one
        // becomes a window on the host's screen.
        if (!host_display_name.empty()) {
            // Xephyr has GLX of its own and takes the depth of the server it shows on.
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            setenv("DISPLAY", host_display_name.c_str(), 1);
            execlp("Xephyr", "Xephyr", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", size.c_str(), static_cast<char*>(nullptr));
        } else if (glx) {
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
        } else {
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-extension", "GLX", "-screen", "0", screen.c_str(),
                   static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    // The parent must drop its copy of the write end: only then does a server that dies early show
    // up as end of file instead of using up the whole 20 seconds.
    close(fds[1]);
    if (log >= 0) close(log);
    // The server writes the number and its newline one at a time, and ends when the second
    // write finds the pipe closed: read up to the newline.
    char number[32]  = {};
    size_t have      = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (have < sizeof number - 1 && std::memchr(number, '\n', have) == nullptr) {
        // The time left is worked out anew in each round, so several short reads share one 20
        // second limit. Reading one byte less than the buffer holds keeps the text
        // zero-terminated.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) break;
        ssize_t n = read(fds[0], number + have, sizeof number - 1 - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fds[0]);
    // "99\n" becomes "99", and the display name ":99". If nothing arrived in time the text is
    // empty and the attempt counts as failed.
    number[std::strcspn(number, "\n")] = 0;
    if (number[0] != 0) {
        display_name = std::string(":") + number;
        // From here the destructor deletes the log; a failed attempt deletes its own below.
        server_log   = server_log_path;
        display      = XOpenDisplay(display_name.c_str());
        if (display) return true;
    }
    kill(server_pid, SIGKILL);
    waitpid(server_pid, nullptr, 0);
    server_pid = -1;
    std::ifstream said(log_path);
    // Appended, so after three failed attempts the message holds what each server said.
    failure += std::string(std::istreambuf_iterator<char>(said), {});
    unlink(log_path);
    display_name.clear();
    return false;
}

// Needs both signs at once: a check window named on the root and a living owner of the manager
// selection. Gives up after 10 seconds.
bool x_session::wait_for_window_manager() {
    // A manager that ended leaves its check property behind: the selection tells it is there.
    const Atom check     = atom(display, "_NET_SUPPORTING_WM_CHECK");
    const Atom selection = atom(display, "WM_S0");
    return wait_until(
        [&] {
            auto w = window_longs(display, DefaultRootWindow(display), check, XA_WINDOW);
            return !w.empty() && w[0] != 0 && XGetSelectionOwner(display, selection) != None;
        },
        10000);
}

bool x_session::start_window_manager() {
    // manager_pid also tells find_window() which rule to use for recognising client windows.
    manager_pid =
        launch([] { execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr)); });
    if (manager_pid < 0 || !wait_for_window_manager()) {
        failure = "openbox did not start";
        return false;
    }
    return true;
}

// True when no manager was running, or when it ended by itself on the signal and gave up its
// selection. False when it had to be killed, although it is gone then too. Waiting for the
// selection keeps a manager started next from being taken as ready because of the old owner.
bool x_session::stop_window_manager(int signal_number) {
    if (manager_pid <= 0) return true;
    kill(manager_pid, signal_number);
    const bool ended = wait_exit(manager_pid, 10000);
    if (!ended) kill_program(manager_pid);
    manager_pid          = -1;
    const Atom selection = atom(display, "WM_S0");
    return ended &&
           wait_until([&] { return XGetSelectionOwner(display, selection) == None; }, 10000);
}

bool x_session::start(int width, int height, int depth, bool window_manager, bool glx) {
    // Both handlers are global to the process, not tied to one display, and have to be in place
    // before the first connection is opened.
    XSetErrorHandler(ignore_x_errors);
    XSetIOErrorHandler(server_lost);
    // Servers started at the same moment by parallel test programs can take the same display
    // number: start one at a time, and keep only a server that answers. The lock is not
    // inherited, or the server would hold it for its whole life.
    int lock = open("/tmp/vorlix_test_xvfb.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lock >= 0) flock(lock, LOCK_EX);
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; attempt++) {
        started = start_server(width, height, depth, glx);
    }
    // Closing the descriptor releases the lock. By now the server has its display number and has
    // answered, or all three attempts have failed.
    if (lock >= 0) close(lock);
    if (!started) {
        failure = "Xvfb did not start; it said:\n" + failure;
        return false;
    }
    if (!window_manager) return true;
    return start_window_manager();
}

bool x_session::start_resizable(int width, int height, bool window_manager) {
    // Xephyr offers screen sizes up to the size of the server it shows on, and up to
    // 1600 x 1200.
    if (!start(1600, 1200, 24, false, false)) return false;
    // Moves the first server into the host fields before the second start() overwrites server_pid
    // and server_log. The destructor then ends it last, and kill_server() reaches only the nested
    // one.
    host_pid          = server_pid;
    host_log          = server_log;
    host_display_name = display_name;
    server_pid        = -1;
    server_log.clear();
    XCloseDisplay(display);
    display       = nullptr;
    const bool ok = start(width, height, 24, window_manager, true);
    if (!ok) failure = "nested in " + host_display_name + ": " + failure;
    // Cleared on success and on failure alike, so that a later start() on this session does not
    // pick Xephyr again.
    host_display_name.clear();
    return ok;
}

// Asks the server for the root window's size each time. Xlib's DisplayWidth and DisplayHeight keep
// the values read at connection time and would be out of date after resize_screen(). All zero if
// the request fails.
x_geometry x_session::screen() {
    x_geometry g;
    Window root;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display, DefaultRootWindow(display), &root, &g.x, &g.y, &width, &height,
                     &border, &depth)) {
        g.width    = static_cast<int>(width);
        g.height   = static_cast<int>(height);
        g.viewable = true;
    }
    return g;
}

bool x_session::resize_screen(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const pid_t xrandr     = start_program({"xrandr", "-s", size});
    int code               = -1;
    if (xrandr < 0 || !wait_exit(xrandr, 10000, &code) || code != 0) {
        failure = "xrandr -s " + size + " failed: " + output(xrandr);
        return false;
    }
    // xrandr's success alone is not taken as proof: later captures clip to the root's size, so
    // wait until the server reports the new one.
    return wait_until(
        [&] {
            x_geometry g = screen();
            return g.width == width && g.height == height;
        },
        10000);
}

// Forks a child whose stdout and stderr go to a temporary file, points DISPLAY at this session and
// runs in_child there. Returns the pid, or -1 with failure set. The child exits with 0 if in_child
// returns; one that execs never does.
pid_t x_session::launch(const std::function<void()>& in_child) {
    char path[] = "/tmp/vorlix_x_session_XXXXXX";
    int fd      = mkstemp(path);
    if (fd < 0) {
        failure = "no output file";
        return -1;
    }
    // Text still buffered at the fork would be copied into the child and written a second time,
    // into its output file.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        // Closes only the socket. XCloseDisplay would send requests on the connection the child
        // shares with the test and upset the parent's use of it.
        if (display) close(ConnectionNumber(display));
        setenv("DISPLAY", display_name.c_str(), 1);
        in_child();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit keeps the child from running the test program's destructors and exit handlers,
        // which would act on the parent's processes and files.
        _exit(0);
    }
    close(fd);
    if (pid < 0) {
        failure = "fork failed";
        unlink(path);
        return -1;
    }
    programs.push_back({pid, path, false, 0});
    return pid;
}

// argv[0] is looked up in PATH, and argv must not be empty. Entries in environment are added to
// what the test itself inherited and replace variables of the same name. prepare runs last before
// the exec, so it sees the finished environment.
pid_t x_session::start_program(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment,
                               const std::function<void()>& prepare) {
    return launch([&] {
        // The desktop's own window scale would size every test's window: only a test that
        // asks for one gives it.
        unsetenv("GDK_SCALE");
        // putenv keeps the pointer it is given instead of copying the text, hence the duplicate.
        for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (prepare) prepare();
        execvp(args[0], args.data());
        // The reason lands in the program's output() and the exit code is 127, so a missing binary
        // shows up as a quick exit, not as a failed start.
        std::perror("exec");
        _exit(127);
    });
}

// The body runs in a forked copy of the test and sees its memory as of now; changes it makes do
// not come back. The inherited X connection is closed there, so a body that talks to the server
// opens its own.
pid_t x_session::start_function(const std::function<void()>& body) {
    return launch(body);
}

bool x_session::kill_server(int signal_number, int timeout_ms) {
    if (server_pid <= 0) return true;
    // The connection has to be closed before the server goes: otherwise the next call on it would
    // run server_lost() and end the whole test.
    if (display) XCloseDisplay(display);
    display = nullptr;
    kill(server_pid, signal_number);
    const bool ended = wait_until(
        [&] { return waitpid(server_pid, nullptr, WNOHANG) == server_pid; }, timeout_ms, 1);
    if (!ended) {
        kill(server_pid, SIGKILL);
        waitpid(server_pid, nullptr, 0);
    }
    server_pid = -1;
    // False means the server ignored the signal for timeout_ms and was killed; it is gone either
    // way.
    return ended;
}

x_session::program* x_session::find_program(pid_t pid) {
    for (program& p : programs)
        if (p.pid == pid) return &p;
    return nullptr;
}

const x_session::program* x_session::find_program(pid_t pid) const {
    for (const program& p : programs)
        if (p.pid == pid) return &p;
    return nullptr;
}

// Can be read while the program still runs and then gives what it has written so far. Both streams
// share one file offset, so their text stands in the order it was written. Empty for a pid not
// launched here.
std::string x_session::output(pid_t pid) const {
    const program* p = find_program(pid);
    if (!p) return "";
    std::ifstream in(p->output_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child's status can be collected only once, so the first call that finds it ended stores the
// status and later calls answer from the record. A pid this session did not launch counts as not
// running.
bool x_session::running(pid_t pid) {
    program* p = find_program(pid);
    if (!p) return false;
    if (p->ended) return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        p->ended  = true;
        p->status = status;
        return false;
    }
    return true;
}

// On timeout it returns false and leaves exit_code alone. A normal end gives the program's own
// code, a death by signal 128 plus the signal number: SIGKILL, 9, gives 137.
bool x_session::wait_exit(pid_t pid, int timeout_ms, int* exit_code) {
    if (!wait_until([&] { return !running(pid); }, timeout_ms, 5)) return false;
    const program* p = find_program(pid);
    if (exit_code && p) {
        *exit_code = WIFEXITED(p->status) ? WEXITSTATUS(p->status) : 128 + WTERMSIG(p->status);
    }
    return true;
}

void x_session::kill_program(pid_t pid) {
    // running() also reaps a program that has just ended, so the signal cannot reach a stranger
    // that got the same pid.
    if (running(pid)) {
        kill(pid, SIGKILL);
        wait_exit(pid, 5000);
    }
}

// Looks for a window that names the pid in _NET_WM_PID. Failing that, it takes the only client
// window on the screen, for programs that do not set the property. Returns 0 on timeout.
unsigned long x_session::find_window(pid_t pid, int timeout_ms) {
    const Atom wm_pid   = atom(display, "_NET_WM_PID");
    const Atom wm_state = atom(display, "WM_STATE");
    const bool managed  = manager_pid > 0;
    Window found        = 0;
    wait_until(
        [&] {
            std::vector<Window> all;
            collect_windows(display, DefaultRootWindow(display), all);
            std::vector<Window> clients;
            for (Window w : all) {
                auto pids = window_longs(display, w, wm_pid, XA_CARDINAL);
                if (!pids.empty() && static_cast<pid_t>(pids[0]) == pid) {
                    found = w;
                    return true;
                }
                XWindowAttributes a;
                // Menus and tooltips bypass the window manager with override_redirect, and
                // InputOnly windows show nothing; neither can be a program's main window.
                if (!XGetWindowAttributes(display, w, &a) || a.override_redirect ||
                    a.c_class != InputOutput) {
                    continue;
                }
                // A window manager marks its clients with WM_STATE; without one, a client is
                // a mapped top-level window with a name.
                if (managed ? has_property(display, w, wm_state)
                            : a.map_state == IsViewable && has_property(display, w, XA_WM_NAME)) {
                    clients.push_back(w);
                }
            }
            // With two or more candidates there is no telling which one is meant, so polling goes
            // on until a pid matches or one is left.
            if (clients.size() == 1) found = clients[0];
            return found != 0;
        },
        timeout_ms);
    return found;
}

bool x_session::window_exists(unsigned long window) {
    XWindowAttributes a;
    // The round trip makes the server handle everything sent so far before the question is asked.
    XSync(display, False);
    return XGetWindowAttributes(display, window, &a) != 0;
}

x_geometry x_session::geometry(unsigned long window) {
    return client_area(display, window);
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME when that is missing, empty
// or of another type. The length of 1024 counts 32-bit units, so up to 4096 bytes are read.
std::string x_session::window_title(unsigned long window) {
    const Atom net_name = atom(display, "_NET_WM_NAME");
    const Atom utf8     = atom(display, "UTF8_STRING");
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == utf8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Reads the root window, so the picture shows what is really visible there. The rectangle is first
// cut to the screen, because XGetImage fails for one that reaches outside; if nothing is left the
// image is empty.
x_image x_session::capture_rect(int x, int y, int width, int height) {
    x_image shot;
    const x_geometry now = screen();
    const int screen_w   = now.width;
    const int screen_h   = now.height;
    // The width has to shrink before x is reset: x = -10 with width 100 becomes x = 0 with width
    // 90.
    if (x < 0) width += x, x = 0;
    if (y < 0) height += y, y = 0;
    if (x + width > screen_w) width = screen_w - x;
    if (y + height > screen_h) height = screen_h - y;
    if (width <= 0 || height <= 0) return shot;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width  = width;
    shot.height = height;
    shot.pixels.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; row++) {
        for (int col = 0; col < width; col++) {
            // Keeps the low 24 bits, so whatever a deeper pixel carries above them cannot upset
            // comparisons.
            shot.pixels[static_cast<size_t>(row) * width + col] =
                static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return shot;
}

x_image x_session::capture_screen() {
    const x_geometry now = screen();
    return capture_rect(0, 0, now.width, now.height);
}

// Whatever covers the window is in the picture, and parts off the screen are cut away. A window
// that no longer exists has zero size and gives an empty image.
x_image x_session::capture_window(unsigned long window) {
    x_geometry g = geometry(window);
    return capture_rect(g.x, g.y, g.width, g.height);
}

// Presses a physical key, not a character: "a" and "A" share a keycode, so a shifted character
// needs its modifier pressed separately. The sync makes sure the server has taken the event before
// this returns.
void x_session::key_press(const std::string& keysym_name) {
    KeySym sym = XStringToKeysym(keysym_name.c_str());
    KeyCode kc = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, kc, True, CurrentTime);
    XSync(display, False);
}

void x_session::key_release(const std::string& keysym_name) {
    KeySym sym = XStringToKeysym(keysym_name.c_str());
    KeyCode kc = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, kc, False, CurrentTime);
    XSync(display, False);
}

void x_session::key(const std::string& combo) {
    static const std::pair<const char*, const char*> modifiers[] = {
        {"shift", "Shift_L"}, {"ctrl", "Control_L"}, {"alt", "Alt_L"}};
    std::vector<std::string> names;
    for (std::string part : split(combo, '+')) {
        for (const auto& m : modifiers)
            if (part == m.first) part = m.second;
        names.push_back(part);
    }
    // "ctrl+shift+a" presses Control_L, Shift_L, a and releases a, Shift_L, Control_L, so the
    // modifiers are down for the whole of the last key's stroke.
    for (const std::string& n : names) key_press(n);
    for (auto it = names.rbegin(); it != names.rend(); ++it) key_release(*it);
}

void x_session::type_text(const std::string& text) {
    for (char c : text) {
        if (c == '\n') {
            key("Return");
            continue;
        }
        // Printable Latin-1 characters have keysyms equal to their codes, so the byte serves as
        // the keysym. The text is thus taken byte by byte, not as UTF-8.
        const KeySym sym = static_cast<unsigned char>(c);
        const KeyCode kc = XKeysymToKeycode(display, sym);
        // Shift is needed when the key's plain level gives something else: for 'A' that level
        // holds 'a', for 'a' it matches.
        const bool shift = XkbKeycodeToKeysym(display, kc, 0, 0) != sym;
        if (shift) key_press("Shift_L");
        XTestFakeKeyEvent(display, kc, True, CurrentTime);
        XTestFakeKeyEvent(display, kc, False, CurrentTime);
        XSync(display, False);
        if (shift) key_release("Shift_L");
    }
}

bool x_session::type_keysym(const std::string& keysym_name) {
    const KeySym sym = XStringToKeysym(keysym_name.c_str());
    // This connection keeps the keyboard map it read at its start: look up on a new one.
    Display* lookup = XOpenDisplay(display_name.c_str());
    if (sym == NoSymbol || lookup == nullptr) {
        if (lookup != nullptr) XCloseDisplay(lookup);
        return false;
    }
    const KeyCode kc = XKeysymToKeycode(lookup, sym);
    int level        = -1;
    // Levels 0 to 3 are plain, Shift, AltGr and both, so bit 0 of the level stands for Shift and
    // bit 1 for AltGr. Level 2 holds AltGr alone. A keysym on no key has keycode 0, skips the loop
    // and returns false.
    for (int l = 0; l < 4 && kc != 0 && level < 0; ++l) {
        if (XkbKeycodeToKeysym(lookup, kc, 0, l) == sym) level = l;
    }
    XCloseDisplay(lookup);
    if (level < 0) return false;
    const bool shift = level & 1, alt_gr = level & 2;
    if (shift) key_press("Shift_L");
    if (alt_gr) key_press("ISO_Level3_Shift");
    XTestFakeKeyEvent(display, kc, True, CurrentTime);
    XTestFakeKeyEvent(display, kc, False, CurrentTime);
    XSync(display, False);
    if (alt_gr) key_release("ISO_Level3_Shift");
    if (shift) key_release("Shift_L");
    return true;
}

// The server refuses focus for a window that is not viewable, and that error is swallowed;
// wait_for_focus() tells whether it took effect.
void x_session::focus(unsigned long window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

bool x_session::wait_for_focus(unsigned long window, int timeout_ms) {
    return wait_until(
        [&] {
            Window focused;
            int revert;
            XGetInputFocus(display, &focused, &revert);
            if (focused != window) return false;
            // Having the focus is not enough: while another client holds a keyboard grab, keys go
            // there. A grab that succeeds proves there is none, and it is released at once so that
            // the keys reach the window.
            if (XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                              GrabModeAsync, CurrentTime) != GrabSuccess) {
                return false;
            }
            XUngrabKeyboard(display, CurrentTime);
            XSync(display, False);
            return true;
        },
        timeout_ms);
}

// Asks the way a window manager's close button does, so the program may react or refuse. Returns
// once the server has the message, not when the window is gone.
void x_session::close_window(unsigned long window) {
    XEvent e{};
    e.xclient.type         = ClientMessage;
    e.xclient.window       = window;
    e.xclient.message_type = atom(display, "WM_PROTOCOLS");
    e.xclient.format       = 32;
    e.xclient.data.l[0]    = static_cast<long>(atom(display, "WM_DELETE_WINDOW"));
    e.xclient.data.l[1]    = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
}

void x_session::move_pointer(int x, int y) {
    // Screen -1 means the one the pointer is on; x and y are root coordinates.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

// Tests at least once, even with a timeout of 0, and once more after the last sleep, so a
// condition that came true during it still counts. With timeout_ms 10 and poll_ms 4 a quick
// predicate runs at about 0, 4, 8 and 12 ms, so a wait can overrun by one pause and the
// predicate's own time.
bool x_session::wait_until(const std::function<bool()>& predicate, int timeout_ms, int poll_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        sleep_ms(poll_ms);
    }
}

} // namespace vorlix
