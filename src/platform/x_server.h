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

// Installs the process-wide I/O error handler of Xlib. Called before the first connection is
// opened (before any thread starts); later calls do nothing.
void platform_watch_x_server();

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
