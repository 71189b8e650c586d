#include "platform/message_box.h"

#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/stderr_lines.h"
#include "platform/x_server.h"

extern char** environ;

namespace vorlix {

namespace {
// The test hook: set by tests, read by whichever thread shows a box, under the lock.
struct box_hook_slot {
    std::mutex lock;
    box_hook hook;
};
box_hook_slot hook_slot;

// The program window's X id, 0 until it exists. Written once by the window thread; read by
// whichever thread shows a box.
std::atomic<uint32_t> message_box_owner{0};
// 1 from platform_expect_message_box_owner until the owner is recorded, while boxes wait for
// it. Written by the window thread; read by whichever thread shows a box.
std::atomic<uint32_t> owner_coming{0};
thread_local bool makes_owner = false; // this thread makes the window

// In a box process: told what the box says before it is shown. Set before main.
box_opening opening_hook = nullptr;

// In a box process: the window its box is kept above (0: none), from the request. Written
// before SDL runs; read in the child SDL forks to draw.
unsigned long box_owner = 0;

// A copy of this program started only to show one box finds this entry in its environment:
// "FD PID INODE", the inherited pipe its request arrives on, the process that asked and the
// pipe's inode. Nothing typed on a command line reaches it: the descriptor must be that very
// pipe, and the request must come down it.
constexpr char box_process_variable[] = "VORLIX_MESSAGE_BOX";
// First line of a request on that pipe; then the buttons, the owner window's X id (decimal, 0
// for none), the title and the text, each ended by a zero byte.
constexpr char box_request_magic[] = "vorlix message box 2";
// Exit codes of that copy: the answer (base + 0 OK, + 1 Yes, + 2 No), or what went wrong.
constexpr int box_exit_base        = 40;
constexpr int box_exit_parent_gone = box_exit_base - 1; // nobody waits for the answer any more
constexpr int box_exit_server_lost = box_exit_base + 3; // the X server went away
constexpr int box_exit_not_shown   = box_exit_base + 4; // SDL could not show it

void write_box(const box_request& request) {
    platform_write_stderr(request.title + '\n' + request.text + '\n');
}

// The answer of a box nobody can see: the safe one.
box_answer safe_answer(const box_request& request) {
    return request.buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
}

box_answer answer_on_stderr(const box_request& request) {
    write_box(request);
    return safe_answer(request);
}

// Someone may read stderr: a terminal, a file or a pipe, not a closed descriptor or /dev/null.
bool stderr_is_read() {
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) != 0) return false;
    return !S_ISCHR(status.st_mode) || isatty(STDERR_FILENO);
}

// False when SDL could not show the box.
bool show_with_sdl(const box_request& request, box_answer& answer) {
    enum { id_ok = 1, id_yes = 2, id_no = 3 };
    SDL_MessageBoxButtonData yes_no[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, id_yes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, id_no, "No"},
    };
    SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, id_ok,
         "OK"},
    };
    bool is_yes_no = request.buttons == box_buttons::yes_no;
    SDL_MessageBoxData data{};
    data.flags      = SDL_MESSAGEBOX_INFORMATION;
    data.window     = nullptr;
    data.title      = request.title.c_str();
    data.message    = request.text.c_str();
    data.numbuttons = is_yes_no ? 2 : 1;
    data.buttons    = is_yes_no ? yes_no : ok;

    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
    // A box closed by the window manager reports -1: that counts as No.
    answer = !is_yes_no ? box_answer::ok : pressed == id_yes ? box_answer::yes : box_answer::no;
    return true;
}

// In a box process, just before SDL maps its box: what makes it a system-modal dialog of the
// program window, which SDL's box, given no window of its own to belong to, lacks.
void make_box_dialog_of_owner(Display* display, Window box) {
    XSetTransientForHint(display, box, box_owner);
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, box, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    // Above every window, the program's full-screen one too, which cannot take the focus from it.
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_MODAL", False),
                           XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    XChangeProperty(display, box, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
    XWMHints* had = XGetWMHints(display, box);
    XWMHints hints{};
    if (had != nullptr) hints = *had;
    hints.flags |= InputHint;
    hints.input = True;
    XSetWMHints(display, box, &hints);
    if (had != nullptr) XFree(had);
}

// Nobody redirects the root window's children: no window manager will raise the box or give
// it the focus.
bool no_window_manager(Display* display) {
    XWindowAttributes root{};
    return XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0 &&
           (root.all_event_masks & SubstructureRedirectMask) == 0;
}

// In a box process: set by it, or by the child SDL forks to draw, when either finds the X
// server gone (the word is shared between the two); read by the box process once SDL returns.
std::atomic<int>* box_server_lost = nullptr;

[[noreturn]] void end_box_on_lost_server() {
    if (box_server_lost != nullptr) box_server_lost->store(1);
    _exit(box_exit_server_lost);
}

// The request of a box process, read from its pipe; false when it is not one.
bool read_box_request(int fd, box_request& request) {
    std::string all;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    std::vector<std::string> fields;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) return false;
        fields.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() != 5 || fields[0] != box_request_magic) return false;
    if (fields[1] != "ok" && fields[1] != "yes_no") return false;
    box_owner = std::strtoul(fields[2].c_str(), nullptr, 10);
    request = {fields[3], fields[4], fields[1] == "yes_no" ? box_buttons::yes_no : box_buttons::ok};
    return true;
}

// In a copy started by show_in_fresh_process: shows the box and ends with the answer. Runs
// before main, while no other thread exists.
[[gnu::constructor]] void run_as_box_process() {
    const char* marker = std::getenv(box_process_variable);
    if (marker == nullptr) return;
    int fd                   = -1;
    long parent              = -1;
    unsigned long long inode = 0;
    struct stat pipe_status {};
    const bool is_box = std::sscanf(marker, "%d %ld %llu", &fd, &parent, &inode) == 3 && fd > 2 &&
                        fstat(fd, &pipe_status) == 0 && S_ISFIFO(pipe_status.st_mode) &&
                        pipe_status.st_ino == inode;
    unsetenv(box_process_variable);
    box_request request;
    if (!is_box || !read_box_request(fd, request)) return;
    // A box nobody waits for any more goes with the program that asked for it, and so does the
    // child SDL forks to draw it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(box_exit_parent_gone);
    pthread_atfork(nullptr, nullptr, [] { prctl(PR_SET_PDEATHSIG, SIGKILL); });

    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) box_server_lost = new (shared) std::atomic<int>(0);
    platform_set_x_server_lost_action(end_box_on_lost_server);
    platform_watch_x_server();
    if (opening_hook != nullptr) opening_hook(request);

    box_answer answer = box_answer::ok;
    const bool shown  = show_with_sdl(request, answer);
    if (box_server_lost != nullptr && box_server_lost->load() != 0) _exit(box_exit_server_lost);
    if (!shown) {
        // SDL says only that it failed: a server that no longer takes connections is gone.
        Display* probe = XOpenDisplay(nullptr);
        if (probe == nullptr) _exit(box_exit_server_lost);
        XCloseDisplay(probe);
        _exit(box_exit_not_shown);
    }
    std::fflush(stderr);
    _exit(box_exit_base + static_cast<int>(answer));
}

// This process's environment with the box entry in place of any entry of that name.
std::vector<std::string> box_environment(int fd) {
    struct stat pipe_status {};
    fstat(fd, &pipe_status);
    std::vector<std::string> entries;
    const std::string prefix = std::string(box_process_variable) + "=";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) entries.push_back(*e);
    }
    entries.push_back(prefix + std::to_string(fd) + " " + std::to_string(getpid()) + " " +
                      std::to_string(static_cast<unsigned long long>(pipe_status.st_ino)));
    return entries;
}

// Writes all of text to fd; false when the reader went away.
bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class box_outcome { answered, not_shown, server_lost };

// SDL shows an X box from a forked child. A fork taken while another thread holds an Xlib
// lock (as at start-up, when the window and display threads open their connections) leaves
// that child waiting for ever; a freshly started copy of the program holds no locks.
box_outcome show_in_fresh_process(const box_request& request, box_answer& answer) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return box_outcome::not_shown;
    // Only the read end goes to the box process; the write end stays here, so that the box
    // process sees the end of its request when this process closes it (or ends).
    fcntl(fds[0], F_SETFD, 0);
    std::vector<std::string> environment = box_environment(fds[0]);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name  = "vorlix";
    char* argv[]      = {name.data(), nullptr};
    pid_t pid         = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data());
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return show_with_sdl(request, answer) ? box_outcome::answered : box_outcome::not_shown;
    }
    std::string message = std::string(box_request_magic) + '\0';
    message += (request.buttons == box_buttons::yes_no ? "yes_no" : "ok") + std::string(1, '\0');
    message += std::to_string(message_box_owner.load()) + '\0';
    message += request.title + '\0' + request.text + '\0';
    // A box process that ended early is seen by its exit code below.
    write_all(fds[1], message);
    close(fds[1]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return box_outcome::not_shown;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == box_exit_server_lost) return box_outcome::server_lost;
    for (box_answer a : {box_answer::ok, box_answer::yes, box_answer::no}) {
        if (code != box_exit_base + static_cast<int>(a)) continue;
        answer = a;
        return box_outcome::answered;
    }
    return box_outcome::not_shown;
}
} // namespace

void platform_expect_message_box_owner() {
    makes_owner = true;
    owner_coming.store(1);
}

void platform_set_message_box_owner(unsigned long window) {
    uint32_t none = 0;
    message_box_owner.compare_exchange_strong(none, static_cast<uint32_t>(window));
    owner_coming.store(0);
    platform_wake_waiters(owner_coming);
}

void platform_set_box_opening(box_opening hook) {
    opening_hook = hook;
}

void platform_set_message_box_hook(box_hook new_hook) {
    std::lock_guard<std::mutex> guard(hook_slot.lock);
    hook_slot.hook = std::move(new_hook);
}

box_answer platform_message_box(const box_request& request) {
    {
        std::lock_guard<std::mutex> guard(hook_slot.lock);
        if (hook_slot.hook) return hook_slot.hook(request);
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return answer_on_stderr(request);
    // Shown before the window, the box would be covered by it when it comes.
    while (!makes_owner && owner_coming.load() != 0)
        platform_wait_while_equal(owner_coming, 1, 100);
    // The text is kept where it can be read later, or seen where the box is not.
    const bool written = stderr_is_read();
    if (written) write_box(request);
    box_answer answer = box_answer::ok;
    switch (show_in_fresh_process(request, answer)) {
    case box_outcome::answered:
        return answer;
    case box_outcome::server_lost:
        platform_x_server_lost(display);
    case box_outcome::not_shown:
        break;
    }
    if (!written) write_box(request);
    return safe_answer(request);
}

} // namespace vorlix

// libSDL2 makes and maps its box window through libX11, which it links directly: this
// definition comes first in the process's symbol lookup, so a box process gets its box just
// before the map. Everywhere else it is libX11's own.
extern "C" int XMapRaised(Display* display, Window window) {
    using map_raised             = int (*)(Display*, Window);
    static const map_raised real = reinterpret_cast<map_raised>(dlsym(RTLD_NEXT, "XMapRaised"));
    if (vorlix::box_owner == 0) return real(display, window);
    vorlix::make_box_dialog_of_owner(display, window);
    const int mapped = real(display, window);
    // Mapped on top at once where no manager runs; the keys must go to it too.
    if (vorlix::no_window_manager(display)) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    return mapped;
}
