// What the accessibility module (vorlix-access.so, loaded only when a screen reader is active)
// and the program give each other: the program's table of what the module may ask, and the
// module's one entry. Both sides are built from the same tree by the same compiler, so the
// table passes C++ types as they are; the module checks its version.
#pragma once

#include <cstdint>
#include <string>

#include "access/page_text.h"

namespace vorlix {

constexpr uint32_t access_module_version = 1;
// The module's entry: int vorlix_access_module_run(const access_host*). It runs the bridge on
// the calling thread, the accessibility thread, for good; it returns (not 0) only when the
// bridge cannot start.
constexpr char access_module_entry[] = "vorlix_access_module_run";
// Where the module lies beside the program: in the build tree, installed (bin/), and packaged
// as a game (games/, its module where Debian keeps a game's own libraries).
constexpr char access_module_beside[]    = "/vorlix-access.so";
constexpr char access_module_installed[] = "/../lib/vorlix/vorlix-access.so";
constexpr char access_module_packaged[]  = "/../lib/games/vorlix/vorlix-access.so";

// One key event as the screen reader's key listeners get it (the window hands it over).
struct access_key {
    bool pressed     = false;
    uint32_t keysym  = 0;  // X keysym
    uint32_t keycode = 0;  // the physical key (X keycode)
    uint32_t state   = 0;  // X modifier state mask at the event
    uint32_t time_ms = 0;  // X server time
    char text[24]    = {}; // UTF-8 of its character when it types one, else the keysym's name
};
// The news bits take_news returns.
constexpr uint32_t access_news_page  = 1; // a frame showed the page: its text may have changed
constexpr uint32_t access_news_keys  = 2; // key events wait in the queue
constexpr uint32_t access_news_focus = 4; // the window's focus changed
constexpr uint32_t access_news_title = 8; // the window's title changed

// The box a box process shows.
struct access_box_text {
    std::string title, text;
    bool yes_no = false; // Yes and No, else OK
};

// Everything here is called on the accessibility thread only.
struct access_host {
    uint32_t version = access_module_version;
    // In a box process the box, and nothing below is set; null in the program.
    const access_box_text* box = nullptr;
    // Called once the bridge has started and its loop runs (in a box process only).
    void (*started)() = nullptr;

    // Becomes readable when news waits; take_news then says what it is.
    int wake_fd                   = -1;
    uint32_t (*take_news)()       = nullptr;
    bool (*next_key)(access_key&) = nullptr; // the oldest key event handed over, if any
    bool (*window_focused)()      = nullptr;
    std::string (*window_title)() = nullptr;

    // Takes the shown page anew; true, with what changed, when its text differs from the text
    // taken before. text() is then the new one (its caret may have moved either way).
    bool (*refresh)(text_change& change)                                       = nullptr;
    const page_text& (*text)()                                                 = nullptr;
    text_range (*unit)(int32_t offset, text_boundary boundary, unit_side side) = nullptr;

    // Where things are now, on the screen (root window pixels) or in the window.
    pixel_box (*character_box)(int32_t offset, bool on_screen)    = nullptr;
    int32_t (*character_at)(int32_t x, int32_t y, bool on_screen) = nullptr;
    pixel_box (*terminal_box)(bool on_screen)                     = nullptr;
    pixel_box (*window_box)(bool on_screen)                       = nullptr;
};

using access_module_run = int (*)(const access_host* host);

} // namespace vorlix
