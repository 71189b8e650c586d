#include "render/window_requests.h"

#include <mutex>
#include <utility>

#include "core/display_state.h"

namespace vorlix {

namespace {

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
    const std::optional<display_state> wanted = full_screen_method_state(method);
    if (!wanted) return;
    set_smooth_wanted((options & 1) != 0);
    if (*wanted != current_display_state()) set_display_request(wanted);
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
