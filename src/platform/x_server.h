// The end of the process when its X server goes away. Xlib's own reaction is exit(1) on
// whichever thread sees the dead connection, several at once, with the exit handlers (the GL
// driver's, freeglut's, thread-local destructors) then talking to the dead connection again;
// instead, one line goes to stderr and the process ends at once with exit_code_x_display.
#pragma once

struct _XDisplay;

namespace vorlix {

// Exit codes of the process besides 0, which ends every normal and error path of the program.
// No usable X display (DISPLAY unset, cannot be opened, no OpenGL), or the server went away.
constexpr int exit_code_x_display = 1;

// Installs Xlib's process-wide error and I/O error handlers, the only ones the process ever
// sets. Called on the first thread before the first connection is opened and before any other
// thread starts (Xlib keeps one handler for all threads, and a library that sets its own for a
// moment puts back the one it found); later calls do nothing.
void platform_watch_x_server();

// Errors a request to another client may meet when that client has gone away meanwhile: its
// window (BadWindow) or a property name it gave (BadAtom). While a thread has a trap armed for
// a connection, such errors of that connection are kept in the trap; every other error goes to
// the handler Xlib had before (which prints it and ends the process), as it would without one.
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
