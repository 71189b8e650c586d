// The window's display states in one place: the typed states, the words the threads share for
// them (which hold the states as the integers 0, 1, 2 and -1 for "no request"), the Alt+Enter
// cycle and the full-screen statement's methods. Every other unit uses the typed calls below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace vorlix {

// How the frame is shown. The values are the words' integers.
enum class display_state : int32_t {
    window      = 0, // in a window, at the window's scale
    stretched   = 1, // full screen, the frame stretched over it
    kept_aspect = 2, // full screen, black bars beside or above the frame
};
constexpr int32_t display_state_count = 3;

// A display state with its smoothing: smooth = linear filtering when stretched.
struct display_choice {
    display_state state;
    bool smooth;
};

// The shared words, touched only through the calls below.
// The current state. Written by the renderer (window thread); read by the Alt+Enter cycle
// (window thread), request_full_screen (program thread), the window host and tests.
extern std::atomic<int32_t> fullscreen_mode;
// The requested state, -1 = none. Written by request_full_screen (program thread) and the
// Alt+Enter cycle (window thread); taken by the renderer (exchange, window thread).
extern std::atomic<int32_t> fullscreen_request;
// Smooth: 1 = linear filtering when stretched. Written by request_full_screen and the Alt+Enter
// cycle; read by the renderer.
extern std::atomic<int32_t> fullscreen_linear;

constexpr int32_t no_display_request_word = -1;

constexpr int32_t display_state_word(display_state s) {
    return static_cast<int32_t>(s);
}
// The state a word holds; a word outside the states is none.
constexpr std::optional<display_state> display_state_of_word(int32_t word) {
    if (word < 0 || word >= display_state_count) return std::nullopt;
    return static_cast<display_state>(word);
}
constexpr bool is_full_screen(display_state s) {
    return s != display_state::window;
}

display_state current_display_state();
void set_current_display_state(display_state s);
// The pending request, if any, left in place.
std::optional<display_state> pending_display_request();
// The pending request, if any, taken (none is left).
std::optional<display_state> take_display_request();
void set_display_request(std::optional<display_state> s);
bool smooth_wanted();
void set_smooth_wanted(bool smooth);
// Window state, no request, not smooth: as at start.
void reset_display_state();

// The Alt+Enter cycle: each press moves to the next row, the last followed by the first.
constexpr display_choice alt_enter_cycle[] = {
    {display_state::window, false},     {display_state::stretched, false},
    {display_state::stretched, true},   {display_state::kept_aspect, false},
    {display_state::kept_aspect, true},
};

// The full-screen statement: row n is the state method n asks for.
struct full_screen_method {
    int32_t method;
    display_state state;
};
constexpr full_screen_method full_screen_methods[] = {
    {0, display_state::stretched}, // the program's own request at start
    {1, display_state::window},      {2, display_state::stretched},
    {3, display_state::kept_aspect}, {4, display_state::window},
};

namespace display_state_checks {
constexpr bool in_range(display_state s) {
    return display_state_of_word(display_state_word(s)).has_value();
}
// Every row a valid state, no row twice, the states in order (window first), and every state
// with both smoothings reachable except the window, which is never smooth.
constexpr bool cycle_well_formed() {
    constexpr size_t rows = std::size(alt_enter_cycle);
    if (rows != 2 * display_state_count - 1) return false;
    if (alt_enter_cycle[0].state != display_state::window || alt_enter_cycle[0].smooth)
        return false;
    for (size_t i = 0; i < rows; i++) {
        if (!in_range(alt_enter_cycle[i].state)) return false;
        if (alt_enter_cycle[i].state == display_state::window && alt_enter_cycle[i].smooth)
            return false;
        if (i > 0 && display_state_word(alt_enter_cycle[i].state) <
                         display_state_word(alt_enter_cycle[i - 1].state))
            return false;
        for (size_t j = 0; j < i; j++) {
            if (alt_enter_cycle[j].state == alt_enter_cycle[i].state &&
                alt_enter_cycle[j].smooth == alt_enter_cycle[i].smooth)
                return false;
        }
    }
    return true;
}
constexpr bool methods_numbered_by_row() {
    for (size_t row = 0; row < std::size(full_screen_methods); row++) {
        if (full_screen_methods[row].method != static_cast<int32_t>(row)) return false;
        if (!in_range(full_screen_methods[row].state)) return false;
    }
    return true;
}
} // namespace display_state_checks
static_assert(display_state_checks::cycle_well_formed(),
              "alt_enter_cycle: each state once per smoothing, in order, the window first");
static_assert(display_state_checks::methods_numbered_by_row(),
              "row n of full_screen_methods is method n, with a valid state");
static_assert(display_state_count == display_state_word(display_state::kept_aspect) + 1,
              "display_state_count covers the states");

// The row of the cycle a choice is on (the window row for a window, whatever its smoothing).
constexpr size_t alt_enter_position(display_choice c) {
    if (c.state == display_state::window) return 0;
    for (size_t i = 0; i < std::size(alt_enter_cycle); i++) {
        if (alt_enter_cycle[i].state == c.state && alt_enter_cycle[i].smooth == c.smooth) return i;
    }
    return 0;
}
constexpr display_choice alt_enter_next(display_choice c) {
    return alt_enter_cycle[(alt_enter_position(c) + 1) % std::size(alt_enter_cycle)];
}

// The state a method of the full-screen statement asks for; none for other methods.
constexpr std::optional<display_state> full_screen_method_state(int32_t method) {
    if (method < 0 || method >= static_cast<int32_t>(std::size(full_screen_methods)))
        return std::nullopt;
    return full_screen_methods[method].state;
}

} // namespace vorlix
