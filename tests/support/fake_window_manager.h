// A window manager of the test's own, for moments a real one passes too fast to look at. Run
// in a process of its own (x_session::start_function), it redirects the root window's children
// and announces itself as openbox does (WM_S0, _NET_SUPPORTING_WM_CHECK); then it
// - writes "ready" on stdout;
// - for every window that asks to be mapped, writes "map 0xID NAME NAME ..." with the names of
//   the properties the window had when it asked (those the window changed after asking are
//   left out), then frames it, maps it and marks it managed (WM_STATE), full screen when its
//   _NET_WM_STATE says so;
// - carries out configure requests, and full-screen requests (_NET_WM_STATE) of its windows;
// - on SIGTERM ends as a manager ends: resizes every window to the size it had before full
//   screen, hands it back to the root window and writes "released"; then, for linger_ms, it
//   keeps the redirection and answers nothing (as a manager busy with its own end), and goes.
//
//     pid_t manager = start_fake_window_manager(desk.x, 2000, failure);   // once it is ready
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "support/x_session.h"

namespace vorlix {

[[noreturn]] void run_fake_window_manager(int linger_ms);

// Runs it in a process of its own on the session, and waits until it is ready; -1 when it is not
// (failure then says why).
pid_t start_fake_window_manager(x_session& x, int linger_ms, std::string& failure);

// True once the manager has written the line.
bool fake_manager_said(const x_session& x, pid_t manager, const std::string& line);

// The property names of the window's "map" line, in the order written; empty when the window
// has not asked to be mapped (yet).
std::vector<std::string> properties_at_map_request(const x_session& x, pid_t manager,
                                                   unsigned long window);

} // namespace vorlix
