/*
 * Runs the real program on a private X server and drives it as a user would, through window
 * lookups, synthetic input and pictures read back as text. A desk starts the server, fills the
 * glyph tables the reading needs and clears the lock keys. A run then launches the program, finds
 * its window by title and waits for the start screen; input, looks and placements all use that
 * window. Conditions are polled through x_session::wait_until, because the program and the X
 * server act in their own time. The run's pid marks a program still to be ended: it goes back to
 * -1 once an exit has been seen, and otherwise the destructor kills the program with its
 * descendants.
 */
#include "support/vorlix_e2e.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "screen/fonts.h"

namespace vorlix {

namespace {

// A steady clock, so setting the system time does not disturb measured durations.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool indicator_on(Display* display, const char* name) {
    // Preset to False so that an indicator the keyboard does not have reads as off.
    Bool on = False;
    XkbGetNamedIndicator(display, XInternAtom(display, name, False), nullptr, &on, nullptr,
                         nullptr);
    return on != False;
}

// The windows a window manager marks as its clients (WM_STATE), and the mapped windows right
// below the root, which are the clients when no manager frames them.
void client_windows(Display* display, Window w, std::vector<Window>& out) {
    // Walks the tree depth first and appends to out, siblings from the bottom of the stack to the
    // top, as XQueryTree lists them.
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) return;
    Atom wm_state = XInternAtom(display, "WM_STATE", False);
    for (unsigned int i = 0; i < count; ++i) {
        int n         = 0;
        Atom* present = XListProperties(display, children[i], &n);
        bool client   = false;
        for (int k = 0; k < n; ++k) client = client || present[k] == wm_state;
        if (present) XFree(present);
        XWindowAttributes a;
        // The fallback for unmarked windows holds only directly below the root. A search that
        // begins at another window, as in topmost_client, finds WM_STATE windows alone.
        if (!client && w == root && XGetWindowAttributes(display, children[i], &a)) {
            client = a.map_state == IsViewable && !a.override_redirect;
        }
        if (client) out.push_back(children[i]);
        client_windows(display, children[i], out);
    }
    if (children) XFree(children);
}

} // namespace

bool vorlix_desk::start(bool window_manager) {
    fonts_fill_tables();
    if (!x.start(desk_width, desk_height, 24, window_manager)) {
        failure = x.failure;
        return false;
    }
    // Caps Lock or Num Lock left on would change what the synthetic keys mean to the program.
    reset_lock_keys();
    return true;
}

bool vorlix_desk::start_resizable(bool window_manager) {
    fonts_fill_tables();
    if (!x.start_resizable(desk_width, desk_height, window_manager)) {
        failure = x.failure;
        return false;
    }
    reset_lock_keys();
    return true;
}

void vorlix_desk::reset_lock_keys() {
    static const std::pair<const char*, const char*> locks[] = {
        {"Caps Lock", "Caps_Lock"}, {"Num Lock", "Num_Lock"}, {"Scroll Lock", "Scroll_Lock"}};
    // The lock keys toggle, so a key is pressed only when its indicator is lit. The second pass
    // asks the server again and notes in failure what is still on.
    for (const auto& [indicator, key] : locks)
        if (indicator_on(x.display, indicator)) x.key(key);
    for (const auto& [indicator, key] : locks)
        if (indicator_on(x.display, indicator)) failure += std::string(indicator) + " stays on; ";
}

// Returns the stat line from the state letter on: "12 (a (b) c) S 1 ..." gives "S 1 ...". A
// process or thread that has gone leaves the line empty and gives "". The folder may be that of a
// process or of one thread, as stop() uses it.
std::string stat_fields(const std::string& proc_folder) {
    std::ifstream stat(proc_folder + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name, in parentheses, may hold spaces and parentheses itself.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? "" : line.substr(close + 2);
}

namespace {

// Processes whose parent is pid, read from /proc.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return children;
    while (dirent* entry = readdir(proc.get())) {
        pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        // atoi gives 0 for entries that are not process numbers, such as "meminfo" or ".".
        if (candidate <= 0) continue;
        const std::string after = stat_fields("/proc/" + std::string(entry->d_name));
        // A process can end between the listing and the reading of its stat file.
        if (after.empty()) continue;
        std::istringstream fields(after);
        char state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid) children.push_back(candidate);
    }
    return children;
}

// A run that failed half-way may leave an error box process behind: it goes too.
void kill_descendants(pid_t pid) {
    // Deepest first: once a parent is dead its children get another parent, and the search by
    // parent pid would no longer find them.
    for (pid_t child : children_of(pid)) {
        kill_descendants(child);
        kill(child, SIGKILL);
    }
}

} // namespace

vorlix_run::~vorlix_run() {
    // After a seen exit pid is -1 and there is nothing to kill. Otherwise the descendants go
    // first, while they can still be found through the program.
    if (pid > 0) {
        kill_descendants(pid);
        x.kill_program(pid);
    }
}

unsigned long find_window_titled(x_session& x, const std::string& title_start,
                                 const std::string& other_title_start, int timeout_ms) {
    unsigned long found = 0;
    x_session::wait_until(
        [&] {
            std::vector<Window> windows;
            client_windows(x.display, DefaultRootWindow(x.display), windows);
            // A title matches by its beginning. The loop does not stop at a match, so the last
            // matching window in tree order is returned. An empty second title is left out because
            // every title begins with it.
            for (Window w : windows) {
                std::string title = x.window_title(w);
                if (title.rfind(title_start, 0) == 0 ||
                    (!other_title_start.empty() && title.rfind(other_title_start, 0) == 0))
                    found = w;
            }
            return found != 0;
        },
        timeout_ms);
    return found;
}

unsigned long topmost_client(x_session& x) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x.display, DefaultRootWindow(x.display), &root, &parent, &children, &count))
        return 0;
    unsigned long top = 0;
    // XQueryTree lists the topmost window last, hence the backward walk. Unmapped and
    // override-redirect windows are passed over; the first one left decides the answer.
    for (unsigned int i = count; i-- > 0 && top == 0;) { // from the top down
        XWindowAttributes a;
        if (!XGetWindowAttributes(x.display, children[i], &a) || a.map_state != IsViewable ||
            a.override_redirect) {
            continue;
        }
        std::vector<Window> framed;
        client_windows(x.display, children[i], framed);
        // With a window manager the child of the root is a frame, and the client sits inside it;
        // with no marked client inside, the child itself is the answer.
        top = framed.empty() ? children[i] : framed.front();
    }
    if (children) XFree(children);
    return top;
}

unsigned long find_window_titled(x_session& x, const std::string& title_start, int timeout_ms) {
    return find_window_titled(x, title_start, "", timeout_ms);
}

bool vorlix_run::start_window_only(bool in_deleted_directory) {
    if (!launch(in_deleted_directory)) return false;
    // The error box is a window of the program too: the program's window is the client with
    // one of the two titles it can have.
    window = find_window_titled(x, "Vorlix complete supra_DE", "Untitled", patience_ms);
    if (window == 0) {
        failure = "no window; output: " + x.output(pid);
        return false;
    }
    return true;
}

bool vorlix_run::launch(bool in_deleted_directory) {
    // The new program inherits the working directory of the test process, so the test itself moves
    // into the folder, removes it, starts the program and then moves back.
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) here[0] = 0;
    if (in_deleted_directory) {
        // A writable array, because mkdtemp puts the real name in place of the X's.
        char folder[] = "/tmp/vorlix_e2e_gone_XXXXXX";
        if (mkdtemp(folder) == nullptr || chdir(folder) != 0 || rmdir(folder) != 0) {
            failure = "cannot make a deleted working directory";
            return false;
        }
    }
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid = x.start_program(argv, environment, prepare);
    if (in_deleted_directory && chdir(here) != 0) failure = "cannot return to the test's folder";
    if (pid < 0) {
        failure = "cannot start build/vorlix: " + x.failure;
        return false;
    }
    return true;
}

bool vorlix_run::wait_for_start_screen() {
    // The window must cover the screen before the text is read: the picture is sampled at the
    // place computed from the window's size.
    bool full = x_session::wait_until(
        [&] {
            x_geometry g      = x.geometry(window);
            x_geometry screen = x.screen();
            return g.viewable && g.x == 0 && g.y == 0 && g.width == screen.width &&
                   g.height == screen.height;
        },
        patience_ms);
    if (!full) {
        x_geometry g = x.geometry(window);
        failure = "not full screen: " + std::to_string(g.width) + "x" + std::to_string(g.height) +
                  "+" + std::to_string(g.x) + "+" + std::to_string(g.y);
        return false;
    }
    if (!wait_for_screen(start_screen_rows())) {
        failure = "no start screen:\n" + last.dump();
        return false;
    }
    return true;
}

// The second step needs the window found by the first and is skipped when that fails.
bool vorlix_run::start() {
    return start_window_only() && wait_for_start_screen();
}

x_image vorlix_run::capture() {
    return x.capture_window(window);
}

// Asks for the geometry at each look, so a resized window is read at its new scale. The result
// refers to last, which the next look overwrites.
const screen_text& vorlix_run::look() {
    x_geometry g = x.geometry(window);
    last = read_screen_text(capture(), placement_for(mode, g.width, g.height, window_scale));
    return last;
}

bool vorlix_run::wait_for(const std::function<bool(const screen_text&)>& condition,
                          int timeout_ms) {
    return x_session::wait_until([&] { return condition(look()); }, timeout_ms, 50);
}

// The row is compared without its trailing spaces, so a text that ends in a space never matches.
bool vorlix_run::wait_for_row(int row, const std::string& text, int timeout_ms) {
    return wait_for([&](const screen_text& s) { return s.row(row) == text; }, timeout_ms);
}

bool vorlix_run::wait_for_screen(const std::vector<std::pair<int, std::string>>& rows,
                                 int timeout_ms) {
    return wait_for(
        [&](const screen_text& s) {
            // The whole screen is compared: a row not listed must be blank, and if a row is listed
            // twice the later text counts. Trailing spaces in the expected text are cut, as row()
            // cuts them.
            for (int r = 1; r <= 25; ++r) {
                std::string expected;
                for (const auto& [row, text] : rows)
                    if (row == r) expected = text;
                while (!expected.empty() && expected.back() == ' ') expected.pop_back();
                if (s.row(r) != expected) return false;
            }
            return true;
        },
        timeout_ms);
}

void vorlix_run::type(const std::string& text) {
    // XTest keys go to whichever window has the focus, so it is asked for and awaited when the
    // program does not have it yet.
    if (!x.wait_for_focus(window, 200)) {
        x.focus(window);
        x.wait_for_focus(window, patience_ms);
    }
    // A person types far slower than XTest: the 15-key typed-key buffer would overflow otherwise.
    for (char c : text) {
        x.type_text(std::string(1, c));
        usleep(15000);
    }
}

bool vorlix_run::wait_until_settled(int timeout_ms) {
    // Starts empty, so the first look never counts as settled; two looks in a row must agree. Only
    // the characters are compared, so a change of colour alone goes unnoticed.
    std::vector<std::string> before;
    return x_session::wait_until(
        [&] {
            const std::vector<std::string> now = look().rows;
            const bool same                    = now == before;
            before                             = now;
            return same;
        },
        timeout_ms, 300);
}

// The inverse of reading: it aims at the same pixel centre that read_screen_text samples. In a
// stretched 1280 x 800 window at the screen's origin, frame pixel 100 across is 100.5 * 2 = 201.
screen_point vorlix_run::at_frame_pixel(int frame_x, int frame_y) {
    const x_geometry g         = x.geometry(window);
    const frame_placement into = placement_for(mode, g.width, g.height, window_scale);
    return {g.x + into.left + static_cast<int>((frame_x + 0.5) * into.width / 640),
            g.y + into.top + static_cast<int>((frame_y + 0.5) * into.height / 400)};
}

// Column and row count from 0 here, unlike the rows of screen_text. Column 10, row 2 gives frame
// pixel 84, 40, the middle of the cell.
screen_point vorlix_run::at_cell(int column, int row) {
    return at_frame_pixel(column * 8 + 4, row * 16 + 8);
}

void vorlix_run::click(screen_point at, unsigned int button, int count) {
    x.move_pointer(at.x, at.y);
    for (int i = 0; i < count; i++) {
        XTestFakeButtonEvent(x.display, button, True, CurrentTime);
        // Press and release are each sent through to the server before the next step, so they stay
        // two separate events in order.
        XSync(x.display, False);
        XTestFakeButtonEvent(x.display, button, False, CurrentTime);
        XSync(x.display, False);
        usleep(30000);
    }
}

void vorlix_run::key(const std::string& combo) {
    if (!x.wait_for_focus(window, 200)) {
        x.focus(window);
        x.wait_for_focus(window, patience_ms);
    }
    x.key(combo);
}

// The clock starts before the action, so exit_ms includes the time the action takes. On a timeout
// pid stays set and the destructor still ends the program.
bool vorlix_run::time_exit(const std::function<void()>& action, int timeout_ms) {
    const int64_t start = now_ms();
    action();
    return x.wait_exit(pid, timeout_ms, &exit_code) && ended_since(start);
}

bool vorlix_run::key_and_time_exit(const std::string& combo, int timeout_ms) {
    // Longer than a sanitizer's pause at exit, so a key that was taken is not pressed again.
    constexpr int again_ms = 3000;
    const int64_t start    = now_ms();
    const auto left        = [&] {
        return static_cast<int>(std::max<int64_t>(0, start + timeout_ms - now_ms()));
    };
    key(combo);
    // Presses the key again while the program lives. With a timeout of 10000 and quick key
    // presses, they fall at about 0, 3, 6 and 9 seconds, and the last wait is cut to the second
    // that is left.
    while (!x.wait_exit(pid, std::min(again_ms, left()), &exit_code)) {
        if (left() == 0) return false;
        key(combo);
    }
    return ended_since(start);
}

bool vorlix_run::ended_since(int64_t start) {
    // Taken before the wait for the window, so the server's own delay does not count as exit time.
    exit_ms = static_cast<int>(now_ms() - start);
    pid     = -1;
    // The server may not have taken the closed connection yet: the next run must not find
    // this window in its place (unless the server itself is gone).
    x_session::wait_until(
        [&] { return window == 0 || x.display == nullptr || !x.window_exists(window); },
        patience_ms);
    // The result is true even if the window outlives the wait: the exit itself has been seen, and
    // the callers return this value as theirs.
    return true;
}

bool vorlix_run::wait_for_title(const std::string& title) {
    return x_session::wait_until([&] { return x.window_title(window) == title; }, patience_ms);
}

// Gives 0 when the process or its VmRSS line is gone. For "VmRSS:     5120 kB" the text after the
// colon is parsed, and stol skips the blanks and stops before the unit.
long vorlix_run::resident_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Returns true once every thread is in state T, so that the program no longer changes anything
// until resume(). Needs a running program, as pid is -1 after a seen exit.
bool vorlix_run::stop() {
    if (kill(pid, SIGSTOP) != 0) return false;
    // A signal stops each thread on its way back to user space, not at once.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    return x_session::wait_until(
        [&] {
            DIR* dir = opendir(tasks.c_str());
            if (dir == nullptr) return false;
            bool all = true;
            // A thread that ends while the folder is read has no state, which counts as not
            // stopped; the next round lists the threads afresh.
            while (dirent* task = readdir(dir)) {
                if (task->d_name[0] != '.' &&
                    stat_fields(tasks + "/" + task->d_name).rfind('T', 0) != 0)
                    all = false;
            }
            closedir(dir);
            return all;
        },
        patience_ms, 5);
}

void vorlix_run::resume() {
    kill(pid, SIGCONT);
}

pid_t start_hostile_client(x_session& x, const std::vector<std::string>& arguments,
                           const std::string& ready) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  VORLIX_SOURCE_DIR "/tests/support/hostile_selection.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = x.start_program(argv);
    if (pid < 0) return -1;
    // A line that starts with the ready text, printed whole.
    auto ready_said = [&] {
        // The newline put in front lets the very first line match as well. With ready text
        // "ready", the output "ready 5" counts only once its own line end has arrived.
        const std::string said = "\n" + x.output(pid);
        const size_t at        = said.find("\n" + ready);
        return at != std::string::npos && said.find('\n', at + 1) != std::string::npos;
    };
    // Also stops waiting when the script has ended, so an early failure does not use up the whole
    // timeout.
    x_session::wait_until([&] { return ready_said() || !x.running(pid); }, patience_ms);
    // Checked again because the wait may have ended for any of three reasons: the line came, the
    // script ended, or the time ran out.
    if (ready_said()) return pid;
    x.kill_program(pid);
    return -1;
}

} // namespace vorlix
