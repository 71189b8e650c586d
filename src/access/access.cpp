#include "access/access.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "access/access_module.h"
#include "access/bus_watch.h"
#include "core/display_state.h"
#include "core/shared_flags.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "render/placement.h"
#include "screen/fonts.h"
#include "screen/shown_page.h"

namespace vorlix {

namespace {

constexpr uint32_t key_ring_size = 64; // a burst of keys the bridge has not forwarded yet

// What the other threads hand the accessibility thread.
struct access_handover {
    // 1 once the module runs and takes news: set by the accessibility thread (release, after
    // wake_fd exists); read by the hooks (acquire).
    std::atomic<int32_t> taking{0};
    // Made by the accessibility thread before taking is set; then only written to (by the
    // hooks) and read from (by the accessibility thread).
    int wake_fd = -1;
    // access_news bits: set by the hooks (display and window threads, fetch_or), taken by the
    // accessibility thread (exchange); the hook that sets the first bit writes wake_fd.
    std::atomic<uint32_t> news{0};
    // The key events: a ring with one writer (window thread: the slots, then key_tail,
    // release) and one reader (accessibility thread: key_head, release). A full ring drops.
    access_key keys[key_ring_size];
    std::atomic<uint32_t> key_head{0};
    std::atomic<uint32_t> key_tail{0};
    // 1 while the window has the keyboard focus: written by the window thread, read by the
    // accessibility thread. A new window is given the focus, so it starts at 1.
    std::atomic<int32_t> focused{1};
    // The newest title not yet taken: the window thread exchanges a new one in (deleting one
    // never taken), the accessibility thread exchanges it out; whoever takes it owns it.
    std::atomic<std::string*> title{nullptr};
    // Set once by the window thread when the window exists; read by the accessibility thread.
    std::atomic<access_window_locator> locator{nullptr};
};
access_handover handover;

// The accessibility thread's own.
struct access_reader {
    std::string bus_address; // the session bus (set before the thread starts)
    page_snapshot page;      // the shown page as refresh last read it
    page_text text;          // its text, as the module last told it
    page_text next;          // the text being read
    std::string title;       // the window's title as last taken
};
access_reader reader;

void post_news(uint32_t bits) {
    if (handover.taking.load(std::memory_order_acquire) == 0) return;
    if (handover.news.fetch_or(bits, std::memory_order_acq_rel) == 0) {
        const uint64_t one = 1;
        // An eventfd write only fails when its count would overflow, which a wake never makes.
        [[maybe_unused]] const ssize_t written = write(handover.wake_fd, &one, sizeof one);
    }
}

// --- the table the module calls, on the accessibility thread

uint32_t take_news() {
    uint64_t count                         = 0;
    [[maybe_unused]] const ssize_t drained = read(handover.wake_fd, &count, sizeof count);
    return handover.news.exchange(0, std::memory_order_acq_rel);
}

bool next_key(access_key& key) {
    const uint32_t head = handover.key_head.load(std::memory_order_relaxed);
    if (head == handover.key_tail.load(std::memory_order_acquire)) return false;
    key = handover.keys[head % key_ring_size];
    handover.key_head.store(head + 1, std::memory_order_release);
    return true;
}

bool window_focused() {
    return handover.focused.load(std::memory_order_acquire) != 0;
}

std::string window_title() {
    if (std::string* newer = handover.title.exchange(nullptr, std::memory_order_acq_rel)) {
        reader.title = std::move(*newer);
        delete newer;
    }
    return reader.title;
}

bool refresh(text_change& change) {
    const image_record* page = display_image.load(std::memory_order_acquire);
    if (page == nullptr || !snapshot_page(page, 0, reader.page)) return false;
    page_text_of(reader.page, reader.next);
    const bool changed = change_between(reader.text.text, reader.next.text, change);
    std::swap(reader.text, reader.next);
    return changed;
}

const page_text& current_text() {
    return reader.text;
}

text_range unit(int32_t offset, text_boundary boundary, unit_side side) {
    return text_unit(reader.text.text, offset, boundary, side);
}

// Where the window is and where the picture lies in it, now.
struct window_geometry {
    access_window_place window;
    picture_placement picture{};
};
window_geometry geometry() {
    window_geometry g;
    const access_window_locator locate = handover.locator.load(std::memory_order_acquire);
    if (locate == nullptr || !locate(g.window)) g.window = {};
    const screen_font_tables& fonts = screen_fonts();
    const uint32_t font             = reader.page.font < font_handle_count ? reader.page.font : 16;
    const int32_t frame_width       = reader.text.columns * fonts.font_width[font];
    const int32_t frame_height      = reader.text.rows * fonts.font_height[font];
    if (frame_width > 0 && frame_height > 0 && g.window.width > 0 && g.window.height > 0) {
        g.picture = place_picture({current_display_state(), smooth_wanted()}, frame_width,
                                  frame_height, g.window.width, g.window.height, g.window.scale);
    }
    return g;
}

pixel_box moved(pixel_box box, const window_geometry& g, bool on_screen) {
    if (on_screen) {
        box.x += g.window.x;
        box.y += g.window.y;
    }
    return box;
}

pixel_box character_box_now(int32_t offset, bool on_screen) {
    const window_geometry g = geometry();
    return moved(character_box(reader.text, offset, g.picture), g, on_screen);
}

int32_t character_at_now(int32_t x, int32_t y, bool on_screen) {
    const window_geometry g = geometry();
    if (on_screen) {
        x -= g.window.x;
        y -= g.window.y;
    }
    return character_at(reader.text, g.picture, x, y);
}

pixel_box terminal_box(bool on_screen) {
    const window_geometry g = geometry();
    return moved({g.picture.left, g.picture.top, g.picture.width, g.picture.height}, g, on_screen);
}

pixel_box window_box(bool on_screen) {
    const window_geometry g = geometry();
    return moved({0, 0, g.window.width, g.window.height}, g, on_screen);
}

// Loads the module from beside the program and runs it; returns when it cannot run.
void run_module(const access_host& host) {
    std::string folder = platform_executable_path();
    folder             = folder.substr(0, folder.find_last_of('/'));
    std::string tried;
    void* module = nullptr;
    for (const char* place :
         {access_module_beside, access_module_installed, access_module_packaged}) {
        module = dlopen((folder + place).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
        tried += std::string(tried.empty() ? "" : "; ") + dlerror();
    }
    auto run = module == nullptr
                   ? nullptr
                   : reinterpret_cast<access_module_run>(dlsym(module, access_module_entry));
    if (run == nullptr) {
        std::fprintf(stderr, "vorlix: no screen reader support: %s\n",
                     module == nullptr ? tried.c_str() : dlerror());
        return;
    }
    if (run(&host) != 0) std::fprintf(stderr, "vorlix: the accessibility bridge did not start\n");
}

void accessibility_thread() {
    platform_set_thread_name("vorlix-access");
    if (!wait_for_screen_reader(reader.bus_address, true)) return;
    // The frame is the window: it is told once the window exists and has its first title, so
    // a screen reader never meets a frame without a name. Only the start waits here.
    while (handover.locator.load(std::memory_order_acquire) == nullptr) platform_sleep_ms(10);
    handover.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handover.wake_fd < 0) return;
    access_host host;
    host.wake_fd        = handover.wake_fd;
    host.take_news      = take_news;
    host.next_key       = next_key;
    host.window_focused = window_focused;
    host.window_title   = window_title;
    host.refresh        = refresh;
    host.text           = current_text;
    host.unit           = unit;
    host.character_box  = character_box_now;
    host.character_at   = character_at_now;
    host.terminal_box   = terminal_box;
    host.window_box     = window_box;
    // What the window and the page are now is read once the bridge runs; from here on every
    // change is news.
    handover.taking.store(1, std::memory_order_release);
    run_module(host);
    handover.taking.store(0, std::memory_order_release);
}

// The session bus to ask, or "" when there is none (or the bridge is switched off).
std::string bus_to_ask() {
    const char* address   = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* no_bridge = std::getenv("NO_AT_BRIDGE");
    if (address == nullptr || (no_bridge != nullptr && std::strcmp(no_bridge, "1") == 0)) return "";
    return address;
}

// --- the box process

// What a box process's accessibility thread reads: made before the thread starts. The box is
// told before main, maybe before this file's objects are made, so it lives apart from them.
struct box_reading {
    std::string bus_address;
    access_box_text box;
};
box_reading* box_to_read = nullptr;

// Becomes readable once the box's watch has its first answers: made by box_opening before the
// box thread starts; the box thread writes to it, box_opening waits on it.
int box_watch_settled = -1;

void box_watch_has_settled() {
    const uint64_t one                     = 1;
    [[maybe_unused]] const ssize_t written = write(box_watch_settled, &one, sizeof one);
}

void box_thread() {
    platform_set_thread_name("vorlix-access");
    // Watching on, so that a screen reader started while the box is open still reads it; the
    // thread goes with the box process.
    if (!wait_for_screen_reader(box_to_read->bus_address, true, box_watch_has_settled)) return;
    access_host host;
    host.box     = &box_to_read->box;
    host.started = box_watch_has_settled;
    run_module(host);
    box_watch_has_settled(); // the module did not start
}

void box_opening(const box_request& request) {
    const std::string bus = bus_to_ask();
    if (bus.empty()) return;
    box_to_read =
        new box_reading{bus, {request.title, request.text, request.buttons == box_buttons::yes_no}};
    box_watch_settled = eventfd(0, EFD_CLOEXEC);
    platform_start_thread(box_thread);
    // The box may be drawn by a forked child, which must not inherit the watch or the bridge in
    // the middle of its start (a lock held in Xlib or the allocator): the box waits until the
    // watch only sits in recv or the bridge's loop runs, two seconds at most.
    if (box_watch_settled >= 0) {
        pollfd settled{box_watch_settled, POLLIN, 0};
        [[maybe_unused]] const int ready = poll(&settled, 1, 2000);
    }
}

// Before the box process runs (at the default priority, before main): the box is told here.
[[gnu::constructor(150)]] void listen_for_boxes() {
    platform_set_box_opening(box_opening);
}

} // namespace

void access_start() {
    reader.bus_address = bus_to_ask();
    if (reader.bus_address.empty()) return;
    // Without the thread the program runs as it would without a screen reader.
    platform_start_thread(accessibility_thread);
}

void access_frame_shown() {
    post_news(access_news_page);
}

void access_key_event(const access_key& key) {
    if (handover.taking.load(std::memory_order_acquire) == 0) return;
    const uint32_t tail = handover.key_tail.load(std::memory_order_relaxed);
    if (tail - handover.key_head.load(std::memory_order_acquire) == key_ring_size) return;
    handover.keys[tail % key_ring_size] = key;
    handover.key_tail.store(tail + 1, std::memory_order_release);
    post_news(access_news_keys);
}

void access_window_focus(bool focused) {
    handover.focused.store(focused ? 1 : 0, std::memory_order_release);
    post_news(access_news_focus);
}

void access_window_title(const std::string& title) {
    delete handover.title.exchange(new std::string(title), std::memory_order_acq_rel);
    post_news(access_news_title);
}

void access_set_window_locator(access_window_locator locator) {
    handover.locator.store(locator, std::memory_order_release);
}

} // namespace vorlix
