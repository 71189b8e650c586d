#include "render/window_requests.h"

#include <mutex>
#include <utility>

#include "core/shared_flags.h"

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
    // The display state each method asks for: 1 stretched, 2 keeping the aspect ratio, 0 window.
    static constexpr int32_t wanted_mode[5] = {1, 0, 1, 2, 0};
    if (method < 0 || method > 4) return;
    const int32_t wanted = wanted_mode[method];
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
