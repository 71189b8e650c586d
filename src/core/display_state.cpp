/*
 * Keeps the display state, a single pending request and the smoothing flag in three independent
 * atomic words, converting to and from typed values at each call.
 */
#include "core/display_state.h"

namespace vorlix {

std::atomic<int32_t> fullscreen_mode{0};
std::atomic<int32_t> fullscreen_request{no_display_request_word};
std::atomic<int32_t> fullscreen_linear{0};

display_state current_display_state() {
    // A word outside 0 to 2 reads as window.
    return display_state_of_word(fullscreen_mode.load()).value_or(display_state::window);
}

void set_current_display_state(display_state s) {
    fullscreen_mode.store(display_state_word(s));
}

std::optional<display_state> pending_display_request() {
    return display_state_of_word(fullscreen_request.load());
}

std::optional<display_state> take_display_request() {
    // One exchange reads and empties the slot, so a request stored meanwhile is either returned
    // here or kept for the next take.
    return display_state_of_word(fullscreen_request.exchange(no_display_request_word));
}

void set_display_request(std::optional<display_state> s) {
    // Overwrites a request not yet taken; nullopt cancels it.
    fullscreen_request.store(s ? display_state_word(*s) : no_display_request_word);
}

bool smooth_wanted() {
    return fullscreen_linear.load() != 0;
}

void set_smooth_wanted(bool smooth) {
    fullscreen_linear.store(smooth ? 1 : 0);
}

void reset_display_state() {
    set_current_display_state(display_state::window);
    set_display_request(std::nullopt);
    set_smooth_wanted(false);
}

} // namespace vorlix
