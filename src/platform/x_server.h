// The process and its X server: how it ends when the server goes away, and what an error the
// server reports does. Xlib's own reaction to either is exit(1) on whichever thread sees it,
// several at once, with the exit handlers (the GL driver's, freeglut's, static destructors)
// then freeing what the other threads still use; instead, a lost server writes one line to
// stderr and ends the process at once with exit_code_x_display, and a protocol error is
// written once per kind and the program goes on. Xlib's default handlers are never reached.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct _XDisplay;

namespace vorlix {

// Exit codes of the process besides 0, which ends every normal and error path of the program.
// No usable X display (DISPLAY unset, cannot be opened, no OpenGL), or the server went away.
constexpr int exit_code_x_display = 1;

// Installs Xlib's process-wide error and I/O error handlers, the only ones the process keeps
// (Xlib has one of each for all threads; a library that sets its own for a moment puts back the
// one it found). Called on the first thread before the first connection is opened and before
// any other thread starts; a later call installs them again, over any handler set meanwhile.
void platform_watch_x_server();

// Errors a request to another client may meet when that client has gone away meanwhile: its
// window (BadWindow) or a property name it gave (BadAtom). While a thread has a trap armed for
// a connection, such errors of that connection are kept in the trap; every other error is
// reported as the rule below says, and the program goes on.
struct x_error_trap {
    _XDisplay* display = nullptr; // the connection it is armed for
    int first_error    = 0;       // the code of the first error kept, 0 for none
    int errors         = 0;       // how many were kept
};
// Arms the trap on the calling thread (one at a time).
void platform_arm_x_error_trap(x_error_trap& trap, _XDisplay* display);
// Waits until the server has answered every request made so far on the trap's connection,
// disarms the trap and returns the first error it kept (0 for none).
int platform_disarm_x_error_trap(x_error_trap& trap);

// What becomes of an X protocol error that no trap keeps. None ends the program: an error is
// the server refusing one request (a drawing request that met a window resized meanwhile, a
// window another client destroyed), and the answer to it is to go on with the next one;
// ending would take the program's state with it for nothing. The first error of each kind
// (the request, its minor code and the error code) is written as one "vorlix:" line to
// stderr; later ones of that kind, and every kind after the first x_error_kinds_kept, go
// unsaid, so an error repeated at every frame writes one line, not one per frame.
constexpr int x_error_kinds_kept = 32;
struct x_error_kinds {
    // The kinds seen so far, as 1 + (request << 16 | minor << 8 | code), 0 for a free entry.
    // Filled by whichever thread meets an error (compare-and-swap); read by all of them.
    std::atomic<uint32_t> seen[x_error_kinds_kept] = {};
};
// True exactly once per kind: for the first error of its kind while there is room to note it.
bool x_error_first_of_kind(x_error_kinds& kinds, unsigned request, unsigned minor, unsigned code);
// The line for an error: the request by name (as Xlib's error database has it, "" if not) and
// number, and the error's own text.
std::string x_error_line(const char* request_name, const char* extension, unsigned request,
                         unsigned minor, const char* error_text);
// Errors the process's connections have met so far, kept or not. Written by whichever thread
// meets one; read by the renderer to tell a present the server refused.
uint64_t platform_x_errors_seen();

// Also sets the connection's I/O error exit handler, so no Xlib code runs after the handler.
// Called on every connection the process opens, as soon as the program holds it.
void platform_watch_x_connection(_XDisplay* display);

// Writes "vorlix: " and why on one line and ends the process with exit_code_x_display. Only
// the first of these ends (and of the lost-server end below) writes its line, however many
// threads get here; the others wait for that end.
[[noreturn]] void platform_end_for_x_display(const char* why);

// The end above with "lost the connection to the X server (DISPLAY=name)".
[[noreturn]] void platform_x_server_lost(const char* display_name);

// Mesa's GLX start-up reads replies of a connection that died without checking them, and
// crashes before Xlib sees the loss. While a thread has the guard up, a SIGSEGV or SIGBUS on
// that thread ends the process as a lost server when the witness connection (opened by the
// caller, on the same display) shows the server gone within a second; any other crash stays
// a crash. The witness is closed when the guard goes down.
void platform_raise_x_crash_guard(_XDisplay* witness);
void platform_lower_x_crash_guard();

// A process that only helps another one (a message box) ends in its own way: action, which
// must not return, replaces the line and the exit above. Set before its first connection.
using x_server_lost_action = void (*)();
void platform_set_x_server_lost_action(x_server_lost_action action);

} // namespace vorlix
