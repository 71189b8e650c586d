#include "render/window_requests.h"

#include <iterator>
#include <mutex>
#include <utility>

#include "core/shared_flags.h"
#include "render/placement.h"

namespace vorlix {

namespace {

// The display state each method of the full-screen statement asks for.
struct full_screen_method {
    int32_t method;
    int32_t display_state;
};
constexpr full_screen_method full_screen_methods[] = {
    {0, display_stretched}, // the program's own request at start
    {1, display_windowed},  {2, display_stretched}, {3, display_kept_aspect}, {4, display_windowed},
};
constexpr bool methods_numbered_by_row() {
    for (size_t row = 0; row < std::size(full_screen_methods); row++) {
        if (full_screen_methods[row].method != static_cast<int32_t>(row)) return false;
    }
    return true;
}
static_assert(methods_numbered_by_row(), "row n of full_screen_methods is method n");

// The title the program asked for, handed from the program thread to the window thread.
struct title_request {
    std::mutex lock;      // guards the fields below (program thread, window thread)
    std::string title;    // the last title set by the program, "" = none yet
    bool set     = false; // the program has set a title
    bool pending = false; // set since the window thread last took it
};
title_request title_requested;

} // namespace

void request_full_screen(int32_t method, int32_t options) {
    if (method < 0 || method >= static_cast<int32_t>(std::size(full_screen_methods))) return;
    const int32_t wanted = full_screen_methods[method].display_state;
    fullscreen_linear.store(options & 1);
    if (wanted != fullscreen_mode.load()) fullscreen_request.store(wanted);
}

void request_window_title(std::string title) {
    std::lock_guard<std::mutex> guard(title_requested.lock);
    title_requested.title   = std::move(title);
    title_requested.set     = true;
    title_requested.pending = true;
}

std::string window_title_for_creation() {
    std::lock_guard<std::mutex> guard(title_requested.lock);
    title_requested.pending = false;
    return title_requested.set ? title_requested.title : "Untitled";
}

bool take_window_title(std::string& title) {
    std::lock_guard<std::mutex> guard(title_requested.lock);
    if (!title_requested.pending) return false;
    title_requested.pending = false;
    title                   = title_requested.title;
    return true;
}

} // namespace vorlix
