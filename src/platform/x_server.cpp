#include "platform/x_server.h"

#include <X11/Xlib.h>
// Xlibint.h (for the display's list of extensions, to name a failed request as Xlib's own
// report does) defines min and max as macros: it comes after Xlib.h and before the rest.
#include <X11/Xlibint.h>
#undef min
#undef max
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/stderr_lines.h"

namespace vorlix {

namespace {

// The words said when the server goes away: the crash guard writes them ready-made.
constexpr char lost_connection[] = "lost the connection to the X server (DISPLAY=%s)";

struct x_server_watch {
    // Set by the first thread that ends the process for its display (it writes the line); the
    // others that get there too only wait for that end.
    std::atomic<bool> loss_reported{false};
    // Set by a helper process before its first connection; read by whichever thread sees the
    // loss.
    std::atomic<x_server_lost_action> loss_action{nullptr};
    // The kinds of error reported so far (see x_error_kinds).
    x_error_kinds reported;
    // Every error met, kept by a trap or not: counted by the thread that meets it, read by
    // any.
    std::atomic<uint64_t> errors_seen{0};

    // The guard against driver crashes on a dead connection: written by the guarded thread
    // before the handler goes in, read by the handler on that thread.
    Display* witness           = nullptr;
    int witness_fd             = -1;
    char witness_line[256]     = {};
    size_t witness_line_length = 0;
    struct sigaction previous_segv {};
    struct sigaction previous_bus {};
};
x_server_watch watch;
// Tells the crash handler that the crash is on the guarded thread.
thread_local bool guard_up = false;
// The trap the thread has armed: Xlib calls the error handler on the thread that reads the
// failed request's answer, which for a connection of one thread is the thread that made it.
thread_local x_error_trap* armed_trap = nullptr;

// Whether the witness sees its server close the connection within a second. Only
// async-signal-safe calls: it runs in the crash handler.
bool witness_sees_server_gone() {
    char discard[256];
    for (int polls = 0; polls < 100; polls++) {
        pollfd p{watch.witness_fd, POLLIN, 0};
        if (poll(&p, 1, 10) < 0 && errno != EINTR) return false;
        for (;;) {
            ssize_t n = recv(watch.witness_fd, discard, sizeof discard, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                return true; // reset by the peer
            }
        }
    }
    return false;
}

void on_crash(int signal_number, siginfo_t*, void*) {
    if (guard_up && watch.witness_fd >= 0 && witness_sees_server_gone()) {
        if (x_server_lost_action action = watch.loss_action.load()) action();
        if (watch.loss_reported.exchange(true)) {
            for (;;) pause();
        }
        platform_write_stderr(watch.witness_line, watch.witness_line_length);
        _exit(exit_code_x_display);
    }
    // Back to the handler before ours: the fault repeats as soon as this returns.
    sigaction(signal_number, signal_number == SIGSEGV ? &watch.previous_segv : &watch.previous_bus,
              nullptr);
}

// The name Xlib's error database gives the failed request ("X_GetGeometry", "X_ShmPutImage"),
// and the extension it belongs to; as Xlib's own report finds them, without a request.
void name_request(Display* display, const XErrorEvent& error, char* name, int name_size,
                  const char*& extension) {
    char key[64];
    extension = nullptr;
    if (error.request_code < 128) {
        std::snprintf(key, sizeof key, "%u", error.request_code);
    } else {
        for (_XExten* e = display->ext_procs; e != nullptr; e = e->next) {
            if (e->codes.major_opcode == error.request_code) extension = e->name;
        }
        std::snprintf(key, sizeof key, "%s.%u", extension != nullptr ? extension : "",
                      error.minor_code);
    }
    XGetErrorDatabaseText(display, "XRequest", key, "", name, name_size);
}

int on_x_error(Display* display, XErrorEvent* error) {
    watch.errors_seen.fetch_add(1);
    x_error_trap* trap = armed_trap;
    const bool gone    = error->error_code == BadWindow || error->error_code == BadAtom;
    if (trap != nullptr && trap->display == display && gone) {
        if (trap->errors++ == 0) trap->first_error = error->error_code;
        return 0;
    }
    if (x_error_first_of_kind(watch.reported, error->request_code, error->minor_code,
                              error->error_code)) {
        char request[128] = "", text[256] = "";
        const char* extension = nullptr;
        name_request(display, *error, request, sizeof request, extension);
        XGetErrorText(display, error->error_code, text, sizeof text);
        const std::string line =
            x_error_line(request, extension, error->request_code, error->minor_code, text);
        platform_write_stderr(line + "\n");
    }
    return 0;
}

int on_io_error(Display* display) {
    platform_x_server_lost(DisplayString(display));
}

[[maybe_unused]] void on_io_error_exit(Display* display, void*) {
    platform_x_server_lost(DisplayString(display));
}

} // namespace

void platform_watch_x_server() {
    // A write to a connection the server has just closed must fail with EPIPE, so that Xlib
    // calls the handler below: the default action of SIGPIPE would end the process at once,
    // with code 141 and no line.
    std::signal(SIGPIPE, SIG_IGN);
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_io_error);
}

bool x_error_first_of_kind(x_error_kinds& kinds, unsigned request, unsigned minor, unsigned code) {
    const uint32_t kind = 1 + ((request & 0xFF) << 16 | (minor & 0xFF) << 8 | (code & 0xFF));
    for (std::atomic<uint32_t>& entry : kinds.seen) {
        uint32_t held = entry.load();
        // A free entry is taken for this kind, unless another thread takes it first for
        // its own (then held is that kind, and the search goes on).
        if (held == 0 && entry.compare_exchange_strong(held, kind)) return true;
        if (held == kind) return false;
    }
    return false;
}

std::string x_error_line(const char* request_name, const char* extension, unsigned request,
                         unsigned minor, const char* error_text) {
    std::string line = "vorlix: the X server refused ";
    line += request_name != nullptr && request_name[0] != '\0' ? request_name : "a request";
    char number[96];
    if (request < 128) {
        std::snprintf(number, sizeof number, " (request %u)", request);
    } else {
        std::snprintf(number, sizeof number, " (%s request %u.%u)",
                      extension != nullptr ? extension : "extension", request, minor);
    }
    line += number;
    line += ": ";
    line += error_text != nullptr && error_text[0] != '\0' ? error_text : "an unknown error";
    line += "; going on";
    return line;
}

uint64_t platform_x_errors_seen() {
    return watch.errors_seen.load();
}

void platform_arm_x_error_trap(x_error_trap& trap, Display* display) {
    trap       = {display, 0, 0};
    armed_trap = &trap;
}

int platform_disarm_x_error_trap(x_error_trap& trap) {
    XSync(trap.display, False);
    armed_trap = nullptr;
    return trap.first_error;
}

void platform_watch_x_connection(Display* display) {
    if (display == nullptr) return;
#ifdef VORLIX_HAVE_IO_ERROR_EXIT_HANDLER
    XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
#endif
}

void platform_end_for_x_display(const char* why) {
    if (watch.loss_reported.exchange(true)) {
        for (;;) pause();
    }
    platform_write_vorlix_line(why);
    platform_exit_process(exit_code_x_display);
}

void platform_x_server_lost(const char* display_name) {
    if (x_server_lost_action action = watch.loss_action.load()) action();
    char why[256];
    std::snprintf(why, sizeof why, lost_connection, display_name != nullptr ? display_name : "");
    platform_end_for_x_display(why);
}

void platform_raise_x_crash_guard(Display* display) {
    if (display == nullptr || watch.witness != nullptr) return;
    watch.witness    = display;
    watch.witness_fd = ConnectionNumber(display);
    char why[200];
    std::snprintf(why, sizeof why, lost_connection,
                  DisplayString(display) != nullptr ? DisplayString(display) : "");
    const int length =
        std::snprintf(watch.witness_line, sizeof watch.witness_line, "vorlix: %s\n", why);
    watch.witness_line_length =
        length > 0 ? std::min<size_t>(length, sizeof watch.witness_line - 1) : 0;
    guard_up = true;
    struct sigaction crash {};
    crash.sa_sigaction = on_crash;
    crash.sa_flags     = SA_SIGINFO;
    sigemptyset(&crash.sa_mask);
    sigaction(SIGSEGV, &crash, &watch.previous_segv);
    sigaction(SIGBUS, &crash, &watch.previous_bus);
}

void platform_lower_x_crash_guard() {
    if (watch.witness == nullptr) return;
    sigaction(SIGSEGV, &watch.previous_segv, nullptr);
    sigaction(SIGBUS, &watch.previous_bus, nullptr);
    guard_up         = false;
    watch.witness_fd = -1;
    XCloseDisplay(watch.witness);
    watch.witness = nullptr;
}

void platform_set_x_server_lost_action(x_server_lost_action action) {
    watch.loss_action.store(action);
}

} // namespace vorlix
