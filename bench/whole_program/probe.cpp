// The X side of bench/whole_program.sh: starts the program and times its first text, waits for
// window sizes, types keys through XTest and times each glyph until it is on the screen, asks
// the window to close and saves a picture of it. Everything it sees comes from screen captures
// (XGetImage), so it measures what really reaches the screen.
//
//   probe launch LOG -- PROGRAM ARGS...  becomes the program (output to LOG) and prints
//                                        "first_text_ms T" once text is on the screen
//   probe wait-size W H TIMEOUT_MS       until the program window's client area is W x H
//   probe key COMBO                      e.g. "alt+Return": keysym names joined by '+'
//   probe latency KEYS                   KEYS letters at the text cursor; prints each time,
//                                        then "median_ms" and "p90_ms"
//   probe close                          WM_DELETE_WINDOW, as a window manager's close box
//   probe paste-rate LETTERS             a middle click at the Schreiber's prompt; prints
//                                        "paste_ms T" once the LETTERS letters are on screen
//   probe type-paced LETTERS MS          LETTERS letters through XTest, MS apart, there;
//                                        prints how many arrived
//   probe shot FILE.ppm                  the window's client area
//   probe wake-floor SECONDS             the cost of the program's wake-ups alone (no X)
//
// With PROBE_TIMELINE (the hex offset of the program's vorlix_timeline symbol, from nm) the
// launch also prints the program's start-up moments, and with PROBE_PID as well (the program's
// process) the latency prints each key's stages: the record is read out of the program's
// memory (/proc/PID/mem; root, or the same user where the system lets a process read another's).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "support/x_geometry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/timeline.h"

namespace {

Display* dpy = nullptr;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

// A rectangle of the screen; a window's client area is one.
using rect = vorlix::x_geometry;

// Pixels 0x00RRGGBB of a root-window rectangle (what is on the screen there).
std::vector<uint32_t> capture(const rect& r) {
    std::vector<uint32_t> out;
    XImage* image =
        XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.resize(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; y++) {
        for (int x = 0; x < r.width; x++) {
            out[static_cast<size_t>(y) * r.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    return out;
}

// A viewable window in the tree below w whose name starts with "Vorlix" or "Untitled" (the
// program's titles), 0 if none. Under a window manager it sits inside the manager's frame.
Window find_titled(Window w) {
    Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && found == 0; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name != nullptr) {
            const std::string title = name;
            XFree(name);
            if (title.rfind("Vorlix", 0) == 0 || title.rfind("Untitled", 0) == 0) {
                found = children[i];
                break;
            }
        }
        found = find_titled(children[i]);
    }
    if (children) XFree(children);
    return found;
}

// The program's window: the one with its title, else the largest mapped top-level window.
Window find_window() {
    if (Window titled = find_titled(DefaultRootWindow(dpy))) return titled;
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr, best = 0;
    unsigned int count = 0;
    long best_area     = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
        if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
        if (static_cast<long>(a.width) * a.height > best_area) {
            best_area = static_cast<long>(a.width) * a.height;
            best      = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

// The window's client area in root coordinates.
rect client_rect(Window w) {
    return vorlix::client_area(dpy, w);
}

// The program's moments (CLOCK_MONOTONIC ns, as steady_clock here): the words of its record,
// each found where the record's own header puts it.
constexpr size_t word_at(size_t offset) {
    return offset / sizeof(int64_t);
}
using vorlix::program_timeline;
static_assert(sizeof(std::atomic<int64_t>) == sizeof(int64_t), "one word per moment");
enum moment : size_t {
    entered        = word_at(offsetof(program_timeline, entered)),
    glut_ready     = word_at(offsetof(program_timeline, glut_ready)),
    window_created = word_at(offsetof(program_timeline, window_created)),
    first_frame    = word_at(offsetof(program_timeline, first_frame)),
    first_present  = word_at(offsetof(program_timeline, first_present)),
    key_queued     = word_at(offsetof(program_timeline, key_queued)),
    key_echoed     = word_at(offsetof(program_timeline, key_echoed)),
    key_frame      = word_at(offsetof(program_timeline, key_frame)),
    key_present    = word_at(offsetof(program_timeline, key_present)),
    moment_count   = sizeof(program_timeline) / sizeof(int64_t)
};

// Reads the program's record; false when it cannot (no PROBE_TIMELINE, no permission).
bool read_timeline(pid_t pid, int64_t (&out)[moment_count]) {
    const char* offset_text = std::getenv("PROBE_TIMELINE");
    if (offset_text == nullptr || *offset_text == '\0' || pid <= 0) return false;
    const unsigned long offset = std::strtoul(offset_text, nullptr, 16);
    // The executable's first mapping is where its symbols' addresses start.
    const std::string proc = "/proc/" + std::to_string(pid);
    char exe[4096]         = {};
    if (readlink((proc + "/exe").c_str(), exe, sizeof exe - 1) <= 0) return false;
    std::ifstream maps(proc + "/maps");
    std::string line;
    unsigned long base = 0;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, file_offset, device, inode, path;
        fields >> range >> perms >> file_offset >> device >> inode >> path;
        if (path == exe && std::strtoul(file_offset.c_str(), nullptr, 16) == 0) {
            base = std::strtoul(range.c_str(), nullptr, 16);
            break;
        }
    }
    if (base == 0) return false;
    const int memory = open((proc + "/mem").c_str(), O_RDONLY);
    if (memory < 0) return false;
    const bool read_all =
        pread(memory, out, sizeof out, static_cast<off_t>(base + offset)) == sizeof out;
    close(memory);
    return read_all;
}

double moment_ms(int64_t ns, double since_ms) {
    return ns == 0 ? -1 : ns / 1e6 - since_ms;
}

// Text is anything neither black nor white: the root window's default pattern is black and
// white, and the screen's background is black.
int text_pixels(const std::vector<uint32_t>& pixels) {
    int n = 0;
    for (uint32_t p : pixels) n += p != 0 && p != 0xFFFFFF;
    return n;
}

// The watcher runs in a grandchild with its own connection, and this process becomes the
// program (exec keeps the process id), so the caller can wait for it and see its exit code.
int launch(const char* log, char** argv) {
    const double start  = now_ms();
    const pid_t program = getpid(); // exec below keeps it
    const int width     = DisplayWidth(dpy, DefaultScreen(dpy));
    XCloseDisplay(dpy);
    const pid_t child = fork();
    if (child == 0) {
        if (fork() != 0) _exit(0);
        dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) _exit(1);
        // The first text row sits at the top of the window, windowed and full screen.
        Window w      = 0;
        double mapped = -1;
        while (now_ms() - start < 10000) {
            if (w == 0 && (w = find_titled(DefaultRootWindow(dpy))) != 0) mapped = now_ms() - start;
            rect strip   = w ? client_rect(w) : rect{};
            strip.height = std::min(strip.height, 48);
            strip.width  = std::min(strip.width, width - strip.x);
            if (strip.width > 0 && strip.height > 0 && text_pixels(capture(strip)) >= 16) {
                const double seen = now_ms() - start;
                int64_t t[moment_count];
                if (read_timeline(program, t)) {
                    std::printf("timeline entered %.1f glut_ready %.1f window_created %.1f "
                                "window_mapped %.1f first_frame %.1f first_present %.1f "
                                "first_text %.1f\n",
                                moment_ms(t[entered], start), moment_ms(t[glut_ready], start),
                                moment_ms(t[window_created], start), mapped,
                                moment_ms(t[first_frame], start),
                                moment_ms(t[first_present], start), seen);
                }
                std::printf("first_text_ms %.1f\n", seen);
                std::fflush(stdout);
                _exit(0);
            }
            sleep_ms(1);
        }
        std::printf("first_text_ms timeout\n");
        std::fflush(stdout);
        _exit(1);
    }
    waitpid(child, nullptr, 0);
    const int out = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    close(out);
    execvp(argv[0], argv);
    _exit(127);
}

int wait_size(int width, int height, double timeout_ms) {
    const double end = now_ms() + timeout_ms;
    while (now_ms() < end) {
        if (Window w = find_window()) {
            const rect r = client_rect(w);
            if (r.width == width && r.height == height) {
                std::printf("size %dx%d\n", width, height);
                return 0;
            }
        }
        sleep_ms(10);
    }
    std::printf("size timeout\n");
    return 1;
}

void key_event(KeySym keysym, bool press) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, keysym), press ? True : False, CurrentTime);
    XFlush(dpy);
}

int key_combo(const std::string& combo) {
    std::vector<KeySym> keys;
    size_t start = 0;
    for (;;) {
        const size_t plus = combo.find('+', start);
        std::string name  = combo.substr(start, plus - start);
        static const struct {
            const char* alias;
            const char* keysym;
        } aliases[] = {{"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"shift", "Shift_L"}};
        for (const auto& a : aliases) {
            if (name == a.alias) name = a.keysym;
        }
        const KeySym keysym = XStringToKeysym(name.c_str());
        if (keysym == NoSymbol) {
            std::fprintf(stderr, "probe: unknown key %s\n", name.c_str());
            return 2;
        }
        keys.push_back(keysym);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    if (Window w = find_window()) XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    for (KeySym k : keys) key_event(k, true);
    sleep_ms(20);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) key_event(*k, false);
    XSync(dpy, False);
    return 0;
}

// The cell that blinks (the text cursor), from captures over more than one blink period.
bool find_cursor_cell(const rect& client, int& column, int& row) {
    const std::vector<uint32_t> first = capture(client);
    int x0 = client.width, y0 = client.height, x1 = -1, y1 = -1;
    const double end = now_ms() + 700;
    while (now_ms() < end) {
        sleep_ms(30);
        const std::vector<uint32_t> shot = capture(client);
        if (shot.size() != first.size()) return false;
        for (int y = 0; y < client.height; y++) {
            for (int x = 0; x < client.width; x++) {
                const size_t i = static_cast<size_t>(y) * client.width + x;
                if (shot[i] == first[i]) continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) return false;
    column = static_cast<int>(((x0 + x1) / 2.0) / (client.width / 80.0));
    row    = static_cast<int>(((y0 + y1) / 2.0) / (client.height / 25.0));
    return true;
}

int latency(int keys) {
    const Window w = find_window();
    if (w == 0) {
        std::printf("latency no-window\n");
        return 1;
    }
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    const rect client = client_rect(w);
    int column = 0, row = 0;
    if (!find_cursor_cell(client, column, row)) {
        std::printf("latency no-cursor\n");
        return 1;
    }
    const double cell_w = client.width / 80.0;
    const double cell_h = client.height / 25.0;
    std::vector<double> times;
    // Per key, from the press: queued, echoed, in a frame, presented (ms; -1 unknown).
    std::vector<double> stages[4];
    const char* pid_text = std::getenv("PROBE_PID");
    const pid_t program  = pid_text ? static_cast<pid_t>(std::atoi(pid_text)) : 0;
    unsigned seed        = 12345;
    for (int i = 0; i < keys && column < 80; i++, column++) {
        // The glyph rows of the cell, above the cursor line (pixel row 14 of 16).
        rect cell;
        cell.x      = client.x + static_cast<int>(std::ceil(column * cell_w));
        cell.y      = client.y + static_cast<int>(std::ceil(row * cell_h));
        cell.width  = std::max(1, static_cast<int>(cell_w) - 1);
        cell.height = std::max(1, static_cast<int>(cell_h * 12 / 16));
        const std::vector<uint32_t> before = capture(cell);
        const KeySym letter                = XK_a + i % 26;
        key_event(letter, true);
        const double pressed = now_ms();
        double seen          = -1;
        while (now_ms() - pressed < 2000) {
            if (capture(cell) != before) {
                seen = now_ms();
                break;
            }
            // A client that asks without pause gets the server's whole time slice and holds up
            // the program's own requests (its presents among them).
            sleep_ms(0.3);
        }
        key_event(letter, false);
        if (seen < 0) {
            std::printf("latency key %d timeout\n", i + 1);
            return 1;
        }
        times.push_back(seen - pressed);
        int64_t t[moment_count];
        if (read_timeline(program, t) && t[key_queued] / 1e6 >= pressed) {
            const double s[4] = {
                moment_ms(t[key_queued], pressed), moment_ms(t[key_echoed], pressed),
                moment_ms(t[key_frame], pressed), moment_ms(t[key_present], pressed)};
            for (int k = 0; k < 4; k++) stages[k].push_back(s[k]);
            std::printf("key %d %.1f ms (queued %.1f echoed %.1f frame %.1f present %.1f)\n", i + 1,
                        seen - pressed, s[0], s[1], s[2], s[3]);
        } else {
            std::printf("key %d %.1f ms\n", i + 1, seen - pressed);
        }
        // Presses land at different points of the frame and poll cycles.
        seed = seed * 1103515245u + 12345u;
        sleep_ms(60 + (seed >> 16) % 100);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n      = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    const double p90    = sorted[std::min(n - 1, static_cast<size_t>(std::ceil(0.9 * n)) - 1)];
    std::printf("median_ms %.1f\np90_ms %.1f\n", median, p90);
    if (!stages[0].empty()) {
        const char* names[4] = {"queued", "echoed", "frame", "present"};
        std::printf("stages_ms");
        for (int k = 0; k < 4; k++) {
            std::vector<double> v = stages[k];
            std::sort(v.begin(), v.end());
            const size_t m = v.size();
            std::printf(" %s %.1f", names[k], m % 2 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2.0);
        }
        std::printf("\n");
    }
    return 0;
}

// How many cells from the first, in reading order, show ink above the cursor line: the letters
// typed so far on a line that starts there (the first blank cell ends the count).
int inked_cells(const rect& client, int first_cell, int cells) {
    const std::vector<uint32_t> shot = capture(client);
    if (shot.empty()) return 0;
    const double cell_w = client.width / 80.0, cell_h = client.height / 25.0;
    int count = 0;
    for (int i = first_cell; i < first_cell + cells; i++, count++) {
        const int x0 = static_cast<int>(std::ceil((i % 80) * cell_w));
        const int y0 = static_cast<int>(std::ceil((i / 80) * cell_h));
        bool ink     = false;
        for (int y = y0; y < y0 + static_cast<int>(cell_h * 12 / 16) && !ink; y++) {
            for (int x = x0; x < x0 + static_cast<int>(cell_w) && !ink; x++) {
                ink = shot[static_cast<size_t>(y) * client.width + x] != 0;
            }
        }
        if (!ink) break;
    }
    return count;
}

// The Schreiber's line starts after "schreiben: ".
constexpr int writer_line_start = 11;

// A middle click in the window pastes the selection (LETTERS letters); prints when the last
// of them is on the screen.
int paste_rate(int letters) {
    const Window w = find_window();
    if (w == 0) return 1;
    const rect client = client_rect(w);
    XTestFakeMotionEvent(dpy, -1, client.x + client.width / 2, client.y + client.height * 9 / 10,
                         CurrentTime);
    XTestFakeButtonEvent(dpy, 2, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 2, False, CurrentTime);
    XSync(dpy, False);
    const double clicked = now_ms();
    int seen             = 0;
    while (now_ms() - clicked < 20000) {
        seen = inked_cells(client, writer_line_start, letters);
        if (seen == letters) {
            std::printf("paste_ms %.1f\n", now_ms() - clicked);
            return 0;
        }
        sleep_ms(1);
    }
    std::printf("paste_ms timeout (%d letters after 20 s)\n", seen);
    return 1;
}

// Types LETTERS letters through XTest, MS apart, and prints how many are on the screen once
// it settles.
int type_paced(int letters, double ms) {
    const Window w = find_window();
    if (w == 0) return 1;
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    const rect client  = client_rect(w);
    const double start = now_ms();
    for (int i = 0; i < letters; i++) {
        const KeyCode code = XKeysymToKeycode(dpy, XK_a + i % 26);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
        const double next = start + (i + 1) * ms;
        while (now_ms() < next) sleep_ms(0.1);
    }
    XSync(dpy, False);
    const double typed = now_ms() - start;
    // Settled: the same count for half a second.
    int seen = -1, before = -2;
    double since = now_ms();
    while (now_ms() - since < 500) {
        seen = inked_cells(client, writer_line_start, letters);
        if (seen != before) since = now_ms();
        before = seen;
        sleep_ms(20);
    }
    std::printf("typed_arrived %d of %d (typed over %.0f ms)\n", seen, letters, typed);
    return 0;
}

int close_window() {
    const Window w = find_window();
    if (w == 0) return 1;
    XEvent e{};
    e.xclient.type         = ClientMessage;
    e.xclient.window       = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format       = 32;
    e.xclient.data.l[0]    = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1]    = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
    return 0;
}

int shot(const char* path) {
    const Window w = find_window();
    if (w == 0) return 1;
    const rect r                  = client_rect(w);
    const std::vector<uint32_t> p = capture(r);
    FILE* f                       = std::fopen(path, "wb");
    if (!f || p.empty()) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", r.width, r.height);
    for (uint32_t v : p) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16),
                                      static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
    return 0;
}

// What the program's own threads cost at rest before doing any work: threads that only sleep
// and wake at the program's rates at rest (display 16 ms, redisplay timer 16 ms, line input's
// idle limit 250 ms, idle timer thread 1000 ms). Prints the processor share they take, in % of
// one core.
int wake_floor(double seconds) {
    std::vector<std::thread> threads;
    const double end = now_ms() + seconds * 1000;
    for (int period : {16, 16, 250, 1000}) {
        threads.emplace_back([period, end] {
            while (now_ms() < end) std::this_thread::sleep_for(std::chrono::milliseconds(period));
        });
    }
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    const double start = now_ms();
    for (std::thread& t : threads) t.join();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double cpu_ms =
        (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    std::printf("wake_floor %.2f\n", 100.0 * cpu_ms / (now_ms() - start));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: probe launch|wait-size|key|latency|close|shot ...\n");
        return 2;
    }
    if (std::strcmp(argv[1], "wake-floor") == 0 && argc == 3) return wake_floor(std::atof(argv[2]));
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "probe: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const std::string command = argv[1];
    if (command == "launch" && argc >= 5 && std::strcmp(argv[3], "--") == 0) {
        return launch(argv[2], argv + 4);
    }
    if (command == "wait-size" && argc == 5) {
        return wait_size(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
    }
    if (command == "key" && argc == 3) return key_combo(argv[2]);
    if (command == "latency" && argc == 3) return latency(std::atoi(argv[2]));
    if (command == "close") return close_window();
    if (command == "paste-rate" && argc == 3) return paste_rate(std::atoi(argv[2]));
    if (command == "type-paced" && argc == 4)
        return type_paced(std::atoi(argv[2]), std::atof(argv[3]));
    if (command == "shot" && argc == 3) return shot(argv[2]);
    std::fprintf(stderr, "probe: bad arguments\n");
    return 2;
}
