#include "platform/message_box.h"

#include <SDL2/SDL.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vorlix {

namespace {
std::mutex hook_lock; // guards hook: set by tests, read by whichever thread shows a box
box_hook hook;

// argv[1] of a copy of this program started only to show one box.
constexpr char box_process_marker[] = "--vorlix-message-box";
// Exit codes of that copy: the answer, base + 0 OK, + 1 Yes, + 2 No.
constexpr int box_exit_base = 40;

box_answer answer_on_stderr(const box_request& request) {
    std::fprintf(stderr, "%s\n%s\n", request.title.c_str(), request.text.c_str());
    return request.buttons == box_buttons::yes_no ? box_answer::no : box_answer::ok;
}

box_answer show_with_sdl(const box_request& request) {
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
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return answer_on_stderr(request);
    if (!is_yes_no) return box_answer::ok;
    // A box closed by the window manager reports -1: that counts as No.
    return pressed == id_yes ? box_answer::yes : box_answer::no;
}

// The arguments of this process, read before main (and before any thread exists).
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// In a copy started by show_in_fresh_process: shows the box and ends with the answer.
[[gnu::constructor]] void run_as_box_process() {
    std::vector<std::string> a = own_arguments();
    if (a.size() != 6 || a[1] != box_process_marker) return;
    // A box nobody waits for any more goes with the program that asked for it, and so does the
    // child SDL forks to draw it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::to_string(getppid()) != a[5]) _exit(box_exit_base - 1);
    pthread_atfork(nullptr, nullptr, [] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    box_buttons buttons = a[2] == "yes_no" ? box_buttons::yes_no : box_buttons::ok;
    box_answer answer   = show_with_sdl(box_request{a[3], a[4], buttons});
    std::fflush(stderr);
    _exit(box_exit_base + static_cast<int>(answer));
}

// SDL shows an X box from a forked child. A fork taken while another thread holds an Xlib
// lock (as at start-up, when the window and display threads open their connections) leaves
// that child waiting for ever; a freshly started copy of the program holds no locks.
box_answer show_in_fresh_process(const box_request& request) {
    std::string marker  = box_process_marker;
    std::string buttons = request.buttons == box_buttons::yes_no ? "yes_no" : "ok";
    std::string name    = "vorlix";
    std::string title   = request.title;
    std::string text    = request.text;
    std::string parent  = std::to_string(getpid());
    char* argv[]        = {name.data(), marker.data(), buttons.data(), title.data(),
                           text.data(), parent.data(), nullptr};
    pid_t pid           = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0)
        return show_with_sdl(request);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return answer_on_stderr(request);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) - box_exit_base : -1;
    if (code == static_cast<int>(box_answer::ok)) return box_answer::ok;
    if (code == static_cast<int>(box_answer::yes)) return box_answer::yes;
    if (code == static_cast<int>(box_answer::no)) return box_answer::no;
    return answer_on_stderr(request);
}
} // namespace

void platform_set_message_box_hook(box_hook new_hook) {
    std::lock_guard<std::mutex> guard(hook_lock);
    hook = std::move(new_hook);
}

box_answer platform_message_box(const box_request& request) {
    {
        std::lock_guard<std::mutex> guard(hook_lock);
        if (hook) return hook(request);
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return answer_on_stderr(request);
    return show_in_fresh_process(request);
}

} // namespace vorlix
